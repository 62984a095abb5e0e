// Chunked reading of memory files.
#include "platform/mmio.h"

#include <cstring>

struct PlatMmioFile {
    const uint8_t* mData;
    int64_t mSize;
    int64_t mPos;
};

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

HMMIO mmioOpenA(const char* name, MMIOINFO* info, uint32_t flags)
{
    if (info == nullptr) return nullptr;
    info->wErrorRet = MMSYSERR_NOERROR;
    if (name != nullptr) {
        info->wErrorRet = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    if ((flags & (MMIO_WRITE | MMIO_READWRITE)) != 0) {
        info->wErrorRet = MMIOERR_ACCESSDENIED;
        return nullptr;
    }
    if (info->fccIOProc != FOURCC_MEM || info->pchBuffer == nullptr || info->cchBuffer <= 0) {
        info->wErrorRet = MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    PlatMmioFile* f = new PlatMmioFile;
    f->mData = reinterpret_cast<const uint8_t*>(info->pchBuffer);
    f->mSize = info->cchBuffer;
    f->mPos = 0;
    return f;
}

uint32_t mmioClose(HMMIO file, uint32_t)
{
    delete file;
    return MMSYSERR_NOERROR;
}

int32_t mmioRead(HMMIO file, char* buffer, int32_t bytes)
{
    if (file == nullptr || bytes < 0 || (buffer == nullptr && bytes > 0)) return -1;
    if (file->mPos >= file->mSize) return 0;
    int64_t n = file->mSize - file->mPos;
    if (n > bytes) n = bytes;
    std::memcpy(buffer, file->mData + file->mPos, static_cast<size_t>(n));
    file->mPos += n;
    return static_cast<int32_t>(n);
}

uint32_t mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags)
{
    if (file == nullptr || ck == nullptr) return MMIOERR_CANNOTREAD;
    int64_t end = file->mSize;
    if (parent != nullptr) {
        const int64_t parentEnd = static_cast<int64_t>(parent->dwDataOffset) + parent->cksize;
        if (parentEnd < end) end = parentEnd;
    }
    const FOURCC wantId = ck->ckid;
    const FOURCC wantType = ck->fccType;
    int64_t pos = file->mPos;
    for (;;) {
        if (pos < 0 || pos + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        const FOURCC id = ReadLe32(file->mData + pos);
        const uint32_t size = ReadLe32(file->mData + pos + 4);
        const bool form = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (form) {
            if (pos + 12 > end) return MMIOERR_CHUNKNOTFOUND;
            type = ReadLe32(file->mData + pos + 8);
        }
        bool match = false;
        if (flags & MMIO_FINDCHUNK) match = id == wantId;
        else if (flags & MMIO_FINDRIFF) match = id == FOURCC_RIFF && type == wantType;
        else if (flags & MMIO_FINDLIST) match = id == FOURCC_LIST && type == wantType;
        else match = true;
        if (match) {
            if (pos + 8 > 0xFFFFFFFFll) return MMIOERR_CHUNKNOTFOUND;
            ck->ckid = id;
            ck->cksize = size;
            ck->fccType = type;
            ck->dwDataOffset = static_cast<uint32_t>(pos + 8);
            ck->dwFlags = 0;
            file->mPos = pos + (form ? 12 : 8);
            return MMSYSERR_NOERROR;
        }
        pos += 8 + static_cast<int64_t>(size) + (size & 1u);
    }
}

uint32_t mmioAscend(HMMIO file, MMCKINFO* ck, uint32_t)
{
    if (file == nullptr || ck == nullptr) return MMIOERR_CANNOTSEEK;
    file->mPos = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1u);
    return MMSYSERR_NOERROR;
}
