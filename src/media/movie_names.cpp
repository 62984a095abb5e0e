/*
 * Prepares what movie commands are given: it puts file names into one spelling, tests whether a
 * file opens, reads its MPEG kind from the first bytes, and turns arguments into position and
 * size. Names are rewritten in place, so callers pass a writable copy. The geometry helpers read
 * the arguments of the running command, so they must run after those were fetched.
 */
#include "media/movie_names.h"

#include <string>

#include "include/command_args.h"
#include "include/game_window.h"
#include "include/sjis.h"
#include "platform/file.h"
#include "resources/packs.h"
#include "shell/startup.h"

void NormalizeMovieName(char* name)
{
    LowerCaseSjis(name);
    for (size_t i = 0; name[i] != '\0'; ++i) {
        // A lead byte right before the terminator is not skipped, so the index cannot step past
        // the end.
        if (IsSjisLead(static_cast<uint8_t>(name[i])) && name[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (name[i] == '/') name[i] = '\\';
    }
}

bool MovieFileOpens(const char* name)
{
    PlatFile* f = PlatFileOpen(name, PlatOpenMode::Read);
    if (f == nullptr) return false;
    PlatFileClose(f);
    return true;
}

int64_t MpegKindOfFile(const char* name)
{
    std::string path = std::string(g_szDataDir) + name;
    NormalizeMovieName(path.data());
    PlatFile* f = PlatFileOpen(path.c_str(), PlatOpenMode::Read);
    if (f == nullptr) return 0;
    uint8_t head[5] = {};
    const int64_t got = PlatFileRead(f, head, sizeof head);
    PlatFileClose(f);
    if (got != static_cast<int64_t>(sizeof head)) return 255;
    if (head[0] != 0x00 || head[1] != 0x00 || head[2] != 0x01 || head[3] != 0xBA) return 255;
    // Pack header marker bits: 0010 on top means MPEG-1 (0x21 & 0xF0 = 0x20), 01 means MPEG-2
    // (0x44 & 0xC0 = 0x40).
    if ((head[4] & 0xF0) == 0x20) return 1;
    if ((head[4] & 0xC0) == 0x40) return 2;
    return 255;
}

int32_t MovieGameWidth() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mGameWidth : 0; }
int32_t MovieGameHeight() { return g_apWindows[0] != nullptr ? g_apWindows[0]->mGameHeight : 0; }

int32_t ScaleMovieSide(int32_t side, int32_t display, int32_t game)
{
    // The product is taken in 64 bits; 320 * 1280 / 640 gives 640.
    return game != 0 ? static_cast<int32_t>(static_cast<int64_t>(side) * display / game) : side;
}

int32_t ApplyMovieArgOp(int32_t id, int32_t current)
{
    return static_cast<int32_t>(ApplyArgOp(g_argOp[ArgSlot(id)], current, ArgInt(id)));
}

void FetchMovieGeometry(int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    int32_t* const sides[4] = {x, y, width, height};
    for (int32_t i = 0; i < 4; ++i)
        if (ArgPresent(2 + i)) *sides[i] = ApplyMovieArgOp(2 + i, *sides[i]);
    if (!ArgPresent(0)) return;
    const int32_t defaults[4] = {0, 0, MovieGameWidth(), MovieGameHeight()};
    for (int32_t i = 0; i < 4; ++i)
        if (!ArgPresent(2 + i)) *sides[i] = defaults[i];
}
