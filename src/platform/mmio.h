// Chunked file reading (the multimedia I/O calls) on files held in memory.
#pragma once

#include <cstdint>

using FOURCC = uint32_t;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

constexpr uint32_t MMIO_READ = 0x00000000;
constexpr uint32_t MMIO_WRITE = 0x00000001;
constexpr uint32_t MMIO_READWRITE = 0x00000002;
constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr uint32_t MMIO_FINDRIFF = 0x0020;
constexpr uint32_t MMIO_FINDLIST = 0x0040;

constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMIOERR_FILENOTFOUND = 257;
constexpr uint32_t MMIOERR_OUTOFMEMORY = 258;
constexpr uint32_t MMIOERR_CANNOTOPEN = 259;
constexpr uint32_t MMIOERR_CANNOTREAD = 261;
constexpr uint32_t MMIOERR_CANNOTSEEK = 263;
constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;
constexpr uint32_t MMIOERR_PATHNOTFOUND = 267;
constexpr uint32_t MMIOERR_ACCESSDENIED = 268;
constexpr uint32_t MMIOERR_SHARINGVIOLATION = 269;
constexpr uint32_t MMIOERR_NETWORKERROR = 270;
constexpr uint32_t MMIOERR_TOOMANYOPENFILES = 271;
constexpr uint32_t MMIOERR_INVALIDFILE = 272;

struct PlatMmioFile;
using HMMIO = PlatMmioFile*;

// What an open is asked to do. Only memory files exist here: fccIOProc
// FOURCC_MEM with pchBuffer and cchBuffer giving the file's bytes (not copied;
// they must outlive the handle). wErrorRet receives the result of the open.
struct MMIOINFO {
    uint32_t dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    uint32_t wErrorRet;
    int32_t cchBuffer;
    char* pchBuffer;
    uint32_t adwInfo[3];
};

struct MMCKINFO {
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;       // form type of "RIFF" and "LIST" chunks
    uint32_t dwDataOffset;  // of the chunk's data (of the form type for "RIFF" and "LIST")
    uint32_t dwFlags;
};

// Opens a memory file for reading; null (and info->wErrorRet set) when the
// description is not one of a readable memory file. A name is never opened.
HMMIO mmioOpenA(const char* name, MMIOINFO* info, uint32_t flags);
uint32_t mmioClose(HMMIO file, uint32_t flags);
// Reads up to bytes bytes at the current position; the bytes read, -1 on a bad call.
int32_t mmioRead(HMMIO file, char* buffer, int32_t bytes);
// Enters the chunk at the current position (flags 0), or searches forward for
// ck->ckid (MMIO_FINDCHUNK), a "RIFF" chunk of form ck->fccType (MMIO_FINDRIFF)
// or a "LIST" of that form (MMIO_FINDLIST). With a parent the search stays
// inside the parent's data. Leaves the position at the chunk's data (after
// the form type). MMIOERR_CHUNKNOTFOUND when no such chunk lies ahead.
uint32_t mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags);
// Moves past the end of the chunk entered last with ck (padded to even).
uint32_t mmioAscend(HMMIO file, MMCKINFO* ck, uint32_t flags);
