#include "single/single_file_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "images/bmp_header.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out->resize(static_cast<size_t>(size));
    in.seekg(0);
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

}  // namespace

bool ConvertPreviewBitmap(const std::vector<uint8_t>& bmp, std::vector<uint8_t>* out, std::string* error)
{
    BmpHeader h;
    if (!ReadBmpHeader(bmp, &h, error)) return false;
    if (h.mBits != 24 || h.mCompression != 0) {
        *error = "the preview must be an uncompressed 24-bit BMP";
        return false;
    }
    if (!BmpRowsInFile(h, bmp.size(), error)) return false;
    const int32_t height = h.mHeight;
    const uint32_t rowBytes = static_cast<uint32_t>(h.mWidth) * 3;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    out->assign(54, 0);
    (*out)[0] = 'B';
    (*out)[1] = 'M';
    Put32(&(*out)[2], 54 + imageBytes);
    Put32(&(*out)[10], 54);
    Put32(&(*out)[14], 40);
    Put32(&(*out)[18], static_cast<uint32_t>(h.mWidth));
    Put32(&(*out)[22], static_cast<uint32_t>(height));
    (*out)[26] = 1;
    (*out)[28] = 24;
    Put32(&(*out)[34], imageBytes);
    // Bottom-up rows without padding.
    for (int32_t i = 0; i < height; ++i) {
        const int32_t fileRow = h.mTopDown ? height - 1 - i : i;
        const uint8_t* row = &bmp[h.mDataOffset + static_cast<size_t>(fileRow) * h.mStride];
        out->insert(out->end(), row, row + rowBytes);
    }
    return true;
}

bool BuildSingleFile(const std::vector<uint8_t>& runtime, const std::vector<uint8_t>& pack,
                     const std::vector<uint8_t>& preview, std::vector<uint8_t>* out, std::string* error)
{
    // The slot: the tag, the plain runtime's value 4, the end mark; exactly
    // one in the runtime (an executable that carries data already has none).
    const uint8_t* tag = reinterpret_cast<const uint8_t*>(kPlatOverlaySlotTag);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(kPlatOverlaySlotEnd);
    size_t slot = 0;
    int32_t slots = 0;
    for (auto it = runtime.begin();
         (it = std::search(it, runtime.end(), tag, tag + kPlatOverlaySlotTagBytes)) != runtime.end(); ++it) {
        const size_t at = static_cast<size_t>(it - runtime.begin()) + kPlatOverlaySlotTagBytes;
        if (runtime.size() - at >= 4 + kPlatOverlaySlotEndBytes && Get32(&runtime[at]) == 4 &&
            std::equal(end, end + kPlatOverlaySlotEndBytes, runtime.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            slot = at;
            ++slots;
        }
    }
    if (slots != 1) {
        *error = "the runtime has no single \"KV_RES\" slot of a runtime without data";
        return false;
    }
    if (runtime.size() > UINT32_MAX ||
        preview.size() > UINT32_MAX - 16) {
        *error = "the runtime or the preview is too large";
        return false;
    }
    *out = runtime;
    Put32(&(*out)[slot], static_cast<uint32_t>(runtime.size()));
    out->insert(out->end(), {'K', 'V', 'E', 'R'});
    Append32(*out, static_cast<uint32_t>(16 + preview.size()));
    Append32(*out, static_cast<uint32_t>(preview.size()));
    Append32(*out, 0);
    out->insert(out->end(), preview.begin(), preview.end());
    out->insert(out->end(), pack.begin(), pack.end());
    return true;
}

bool WriteSingleFile(const std::string& runtimePath, const std::string& gameDir, const std::string& previewBmpPath,
                     const std::string& outputPath, std::string* error, std::vector<std::string>* leftOut)
{
    std::vector<uint8_t> runtime, pack, preview;
    if (!ReadFile(runtimePath, &runtime)) {
        *error = runtimePath + ": cannot be read";
        return false;
    }
    std::vector<fs::path> packs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(gameDir, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".kpf") packs.push_back(e.path());
    }
    if (ec || packs.size() != 1) {
        *error = gameDir + ": a game folder with exactly one pack (.kpf) is needed";
        return false;
    }
    if (!ReadFile(packs[0].string(), &pack)) {
        *error = packs[0].string() + ": cannot be read";
        return false;
    }
    // A pack without the project files (a --loose build) makes a single file
    // that can only say "not a game".
    std::vector<std::string> names;
    if (!ReadPackNames(pack, &names)) {
        *error = packs[0].string() + ": not a pack";
        return false;
    }
    if (std::find(names.begin(), names.end(), "kvbin\\kvcfg.kbn") == names.end()) {
        *error = packs[0].string() + ": the pack holds no project files (kvbin\\kvcfg.kbn), so its single file " +
                 "would not be a game; build the game without --loose";
        return false;
    }
    if (!previewBmpPath.empty()) {
        std::vector<uint8_t> bmp;
        if (!ReadFile(previewBmpPath, &bmp)) {
            *error = previewBmpPath + ": cannot be read";
            return false;
        }
        if (!ConvertPreviewBitmap(bmp, &preview, error)) {
            *error = previewBmpPath + ": " + *error;
            return false;
        }
    }
    std::vector<uint8_t> single;
    if (!BuildSingleFile(runtime, pack, preview, &single, error)) return false;
    fs::remove(outputPath, ec);
    if (!WriteBytesToFile(outputPath, single)) {
        *error = outputPath + ": cannot be written";
        return false;
    }
    chmod(outputPath.c_str(), 0755);
    if (leftOut != nullptr) *leftOut = LeftOutOfSingleFile(gameDir, packs[0].filename().string());
    return true;
}

std::vector<std::string> LeftOutOfSingleFile(const std::string& gameDir, const std::string& packName)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(gameDir, ec)) {
        const std::string name = e.path().filename().string();
        // The runtime's own link is what the single file replaces.
        if (name == packName || name == "kavren") continue;
        if (e.is_directory(ec)) {
            size_t files = 0;
            for (auto it = fs::recursive_directory_iterator(e.path(), ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file(ec)) ++files;
            if (files > 0) out.push_back(name + "/ (" + std::to_string(files) + (files == 1 ? " file)" : " files)"));
        } else {
            out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string LeftOutWarning(const std::vector<std::string>& leftOut)
{
    std::string list;
    for (const std::string& e : leftOut) list += (list.empty() ? "" : ", ") + e;
    return "the single file carries only the pack; left out of it: " + list +
           ". A game that opens plain files (movies) needs them beside the single file, at the same paths; "
           "the user settings files (kvcfg.dat, kvsfs.dat) are read from there too";
}
