// Opening a channel's file image as Ogg Vorbis or RIFF WAVE, converting
// compressed WAVE data to PCM, and creating the channel's buffer.
#include <cstdlib>
#include <cstring>

#include "include/project_config.h"
#include "platform/acm.h"
#include "platform/mmio.h"
#include "sound/ogg_reader.h"
#include "sound/sound_channel.h"

namespace {

// Puts little-endian values together from bytes, so the address needs no alignment: 44 AC gives
// 44100.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    // The bytes are widened before shifting, since a top byte of 128 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A format record from the bytes of a "fmt " body (16 bytes at least; the
// size field counts only when the body holds it).
WAVEFORMATEX ParseFormat(const uint8_t* body, size_t bytes)
{
    WAVEFORMATEX f{};
    f.wFormatTag = Le16(body);
    f.nChannels = Le16(body + 2);
    f.nSamplesPerSec = Le32(body + 4);
    f.nAvgBytesPerSec = Le32(body + 8);
    f.nBlockAlign = Le16(body + 12);
    f.wBitsPerSample = bytes >= 16 ? Le16(body + 14) : 0;
    // The size field lies at bytes 16 and 17. A plain 16-byte body has none and counts as having
    // no extra data.
    f.cbSize = bytes >= 18 ? Le16(body + 16) : 0;
    return f;
}

// Everything OpenWavChannel holds while it works, freed on every road out.
struct WavWork {
    HMMIO mFile = nullptr;
    uint8_t* mFormatCopy = nullptr;
    HACMSTREAM mStream = nullptr;
    uint8_t* mSource = nullptr;
    uint8_t* mTarget = nullptr;
    // Owned here until the conversion has fully succeeded; then it passes to the channel and is
    // set to null, so that the destructor leaves it alone.
    uint8_t* mOutput = nullptr;
    ACMSTREAMHEADER mHeader{};
    // True only while the header is prepared on an open stream, which is when the destructor has
    // to undo it.
    bool mPrepared = false;

    ~WavWork()
    {
        // The order matters: the header is unprepared while its stream is still open, and both
        // come before the blocks that the header points to are freed.
        if (mPrepared) acmStreamUnprepareHeader(mStream, &mHeader, 0);
        if (mStream != nullptr) acmStreamClose(mStream, 0);
        std::free(mSource);
        std::free(mTarget);
        std::free(mOutput);
        std::free(mFormatCopy);
        if (mFile != nullptr) mmioClose(mFile, 0);
    }
};

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Converts the data chunk (the file positioned at its start) to PCM.
int32_t ConvertWavData(SoundChannel* ch, WavWork& w, size_t formatBytes, uint32_t dataSize, WAVEFORMATEX* pcm,
                       uint32_t* pcmBytes)
{
    // The copy is at least as large as the record, so its fields can be read before the extra data
    // is checked. Up to the swap at the end, a failure leaves the channel's image as it was.
    const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(w.mFormatCopy);
    // The conversion reads the format's own data after the record: it must
    // lie inside the copy.
    if (sizeof(WAVEFORMATEX) + source->cbSize > formatBytes) return -10200;
    WAVEFORMATEX target{};
    target.wFormatTag = WAVE_FORMAT_PCM;
    // Just the PCM tag is prescribed; the system picks the rate, channels and sample size that go
    // with the source format.
    if (acmFormatSuggest(nullptr, source, &target, sizeof target, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return -10200;
    // The flag admits converters that are too slow for real time, which is enough because the
    // whole sound is converted at load.
    int32_t r = MapAcmError(acmStreamOpen(&w.mStream, nullptr, source, &target, nullptr, 0, 0,
                                          ACM_STREAMOPENF_NONREALTIME));
    if (r < 0) return r;
    uint32_t targetSize = 0;
    // Asks how many PCM bytes the given number of source bytes can yield. The target block gets
    // 1024 bytes on top, and the header is told of them.
    r = MapAcmError(acmStreamSize(w.mStream, dataSize, &targetSize, ACM_STREAMSIZEF_SOURCE));
    if (r < 0) return r;
    w.mSource = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(dataSize) + 1024));
    w.mTarget = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(targetSize) + 1024));
    if (w.mSource == nullptr || w.mTarget == nullptr) return -10210;
    w.mHeader.cbStruct = sizeof(ACMSTREAMHEADER);
    w.mHeader.pbSrc = w.mSource;
    w.mHeader.cbSrcLength = dataSize;
    w.mHeader.pbDst = w.mTarget;
    w.mHeader.cbDstLength = targetSize + 1024;
    r = MapAcmError(acmStreamPrepareHeader(w.mStream, &w.mHeader, 0));
    if (r < 0) return r;
    w.mPrepared = true;
    const size_t outputBytes = static_cast<size_t>(targetSize) + 1024;
    w.mOutput = static_cast<uint8_t*>(std::calloc(outputBytes, 1));
    if (w.mOutput == nullptr) return -10220;
    // The source block holds the whole chunk: one read and one conversion.
    const int32_t got = mmioRead(w.mFile, reinterpret_cast<char*>(w.mSource), static_cast<int32_t>(dataSize));
    // Stays 0 when nothing could be read: the channel then gets an empty PCM block and the call
    // still succeeds.
    size_t converted = 0;
    if (got > 0) {
        w.mHeader.cbSrcLength = static_cast<uint32_t>(got);
        r = MapAcmError(acmStreamConvert(w.mStream, &w.mHeader, 0));
        if (r < 0) return r;
        converted = w.mHeader.cbDstLengthUsed;
        if (converted > outputBytes) converted = outputBytes;
        std::memcpy(w.mOutput, w.mTarget, converted);
    }
    // Cleared before the call, so that the destructor does not unprepare a second time if this one
    // reports an error. The stream handle is cleared ahead of its check for the same reason.
    w.mPrepared = false;
    r = MapAcmError(acmStreamUnprepareHeader(w.mStream, &w.mHeader, 0));
    if (r < 0) return r;
    r = MapAcmError(acmStreamClose(w.mStream, 0));
    w.mStream = nullptr;
    if (r < 0) return r;
    // The compressed image is given up here, after the last step that can fail. Pointers into the
    // old image are invalid from now on, so the caller takes the PCM address afresh.
    std::free(ch->mFileImage);
    ch->mFileImage = w.mOutput;
    ch->mFileSize = static_cast<int32_t>(converted);
    w.mOutput = nullptr;
    *pcm = target;
    *pcmBytes = static_cast<uint32_t>(converted);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The memory reader.

size_t OggMemRead(void* destination, size_t size, size_t count, void* source)
{
    SoundChannel* ch = static_cast<SoundChannel*>(source);
    // A result of 0 means the end of the data to the decoder. The test for size 0 also guards the
    // divisions below.
    if (size == 0 || ch->mReadPos < 0 || ch->mReadPos >= ch->mFileSize) return 0;
    const uint64_t left = static_cast<uint64_t>(ch->mFileSize - ch->mReadPos);
    // Comparing by division avoids an overflow of size times count. With 10 bytes left, size 4 and
    // count 3, the limit is 2 items, so all 10 bytes are copied and the position moves by 10, but
    // 2 whole items are reported.
    uint64_t n = count > left / size ? left : static_cast<uint64_t>(size) * count;
    std::memcpy(destination, ch->mFileImage + ch->mReadPos, static_cast<size_t>(n));
    ch->mReadPos += static_cast<int32_t>(n);
    return static_cast<size_t>(n / size);
}

int OggMemSeek(void* source, int64_t offset, int origin)
{
    SoundChannel* ch = static_cast<SoundChannel*>(source);
    int64_t target;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(ch->mReadPos) + offset; break;
    // Offset 0 gives the file size itself, which the check below must let through: libvorbisfile
    // seeks to the end to learn how long the data is.
    case SEEK_END: target = static_cast<int64_t>(ch->mFileSize) + offset; break;
    default: return -1;
    }
    // Only positions inside the image exist.
    if (target < 0 || target > ch->mFileSize) return -1;
    ch->mReadPos = static_cast<int32_t>(target);
    return 0;
}

// The image belongs to the channel, which frees it itself.
int OggMemClose(void*) { return 1; }

long OggMemTell(void* source) { return static_cast<SoundChannel*>(source)->mReadPos; }

// The entries are matched by position: read, seek, close, tell. Giving a seek function is what
// lets the decoder treat the image as seekable, which OpenOggChannel insists on.
const ov_callbacks g_oggMemCallbacks = {OggMemRead, OggMemSeek, OggMemClose, OggMemTell};

// ---------------------------------------------------------------------------

int32_t OpenChannelDecoder(SoundChannel* ch)
{
    // Sound mode 0 and an unset decoder kind both return 0 without opening anything, so 0 alone
    // does not prove that the channel has a buffer.
    if (g_nSoundMode == 0) return 0;
    if (ch->mDecoderKind == 1) return OpenOggChannel(ch);
    if (ch->mDecoderKind == 2) return OpenWavChannel(ch);
    return 0;
}

// Opens the decoder just long enough to check the stream and read its format and length, then
// closes it again. The channel is the data source, so mReadPos must start at 0. Once the open has
// succeeded, every way out has to clear the decoder.
int32_t OpenOggChannel(SoundChannel* ch)
{
    ch->mReadPos = 0;
    OggVorbis_File vf;
    if (ov_open_callbacks(ch, &vf, nullptr, 0, g_oggMemCallbacks) < 0) return -1030;
    if (ov_seekable(&vf) == 0) {
        ov_clear(&vf);
        return -1040;
    }
    // Chained streams may differ in rate and channels, but the channel's buffer has one fixed
    // format.
    if (ov_streams(&vf) != 1) {
        ov_clear(&vf);
        return -1045;
    }
    vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr) {
        ov_clear(&vf);
        return -1050;
    }
    ch->mLengthMs = static_cast<int64_t>(ov_time_total(&vf, -1) * 1000.0);
    // The loop end starts out as the end of the sound; a later request can change it.
    ch->mLoopEndMs = static_cast<int32_t>(static_cast<uint32_t>(ch->mLengthMs));
    ch->mDataKind = 1;
    // The info record belongs to the decoder, so its values are copied out before the decoder is
    // cleared.
    const int32_t c = info->channels;
    const int32_t r = static_cast<int32_t>(info->rate);
    ov_clear(&vf);
    // The decoder's output is taken as 16-bit samples: stereo at 44100 gives frames of 4 bytes and
    // 176400 bytes per second.
    return CreateChannelBuffer(ch, c, r, c * r * 2, c * 2, 16);
}

// Walks the image as a RIFF file to learn its format. PCM data is then used where it lies in the
// image, and any other format is converted and the image replaced by the result. Either way
// mPcmData points into mFileImage and must not outlive it.
int32_t OpenWavChannel(SoundChannel* ch)
{
    WavWork w;
    MMIOINFO info{};
    // Makes the multimedia file functions read the channel's image in memory, so no file name is
    // given.
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(ch->mFileImage);
    info.cchBuffer = ch->mFileSize;
    w.mFile = mmioOpenA(nullptr, &info, MMIO_READ);
    if (w.mFile == nullptr) return -10030;
    switch (info.wErrorRet) {
    case MMIOERR_ACCESSDENIED: return -10031;
    case MMIOERR_INVALIDFILE: return -10032;
    case MMIOERR_NETWORKERROR: return -10033;
    case MMIOERR_PATHNOTFOUND: return -10034;
    case MMIOERR_SHARINGVIOLATION: return -10035;
    case MMIOERR_TOOMANYOPENFILES: return -10036;
    default: break;
    }
    MMCKINFO riff{};
    if (mmioDescend(w.mFile, &riff, nullptr, 0) != 0 || riff.ckid != FOURCC_RIFF) return -10040;
    if (riff.fccType != kWave) return -10050;
    MMCKINFO fmt{};
    fmt.ckid = kFmt;
    if (mmioDescend(w.mFile, &fmt, &riff, MMIO_FINDCHUNK) != 0) return -10060;
    // The body as far as the image holds it, in a zeroed block of 18 bytes
    // at least, read as a format record followed by its own data.
    const int64_t inImage = static_cast<int64_t>(ch->mFileSize) - fmt.dwDataOffset;
    size_t body = fmt.cksize;
    // A chunk may claim more than is there: 50 bytes declared at offset 20 of a 40-byte image
    // leave 20. A start beyond the image leaves 0.
    if (inImage < static_cast<int64_t>(body)) body = inImage > 0 ? static_cast<size_t>(inImage) : 0;
    const size_t copyBytes = body > sizeof(WAVEFORMATEX) ? body : sizeof(WAVEFORMATEX);
    w.mFormatCopy = static_cast<uint8_t*>(std::calloc(copyBytes, 1));
    if (w.mFormatCopy == nullptr) return -10060;
    mmioRead(w.mFile, reinterpret_cast<char*>(w.mFormatCopy), static_cast<int32_t>(body));
    // The block is zeroed and holds at least 18 bytes, so the full record can be parsed even from
    // a shorter body; fields that are missing read as 0.
    const WAVEFORMATEX parsed = ParseFormat(w.mFormatCopy, sizeof(WAVEFORMATEX));
    std::memcpy(w.mFormatCopy, &parsed, sizeof parsed);
    // The search for the data chunk goes on from the end of this one, so data placed before the
    // format is not found.
    mmioAscend(w.mFile, &fmt, 0);
    MMCKINFO data{};
    data.ckid = kData;
    if (mmioDescend(w.mFile, &data, &riff, MMIO_FINDCHUNK) != 0) return -10080;

    WAVEFORMATEX format{};
    const uint8_t* pcm = nullptr;
    uint32_t pcmSize = 0;
    if (parsed.wFormatTag == WAVE_FORMAT_PCM) {
        mmioClose(w.mFile, 0);
        w.mFile = nullptr;
        // The second walk works on the raw bytes because the PCM is needed as an address inside
        // the image. It also cuts the data to whole frames.
        if (FindRiffChunks(ch->mFileImage, static_cast<size_t>(ch->mFileSize), &format, &pcm, &pcmSize) == 0)
            return -10090;
        ch->mDataKind = 0;
    } else {
        // Only the bytes the image holds are converted.
        const int64_t dataInImage = static_cast<int64_t>(ch->mFileSize) - data.dwDataOffset;
        uint32_t dataSize = data.cksize;
        if (dataInImage < static_cast<int64_t>(dataSize))
            dataSize = dataInImage > 0 ? static_cast<uint32_t>(dataInImage) : 0;
        const int32_t r = ConvertWavData(ch, w, copyBytes, dataSize, &format, &pcmSize);
        if (r < 0) return r;
        // Read after the conversion, which has put the PCM block in place of the old image.
        pcm = ch->mFileImage;
        ch->mDataKind = 2;
    }
    // The length rests on frame size and rate, not on the header's average: 352800 bytes at 4 x
    // 44100 per second give 2000 ms. A rate of 0 gives length 0 instead of a division by zero.
    const int64_t perSecond = static_cast<int64_t>(format.nBlockAlign) * format.nSamplesPerSec;
    ch->mLengthMs = perSecond == 0 ? 0
                                   : static_cast<int64_t>(static_cast<double>(pcmSize) /
                                                          static_cast<double>(perSecond) * 1000.0);
    ch->mLoopEndMs = static_cast<int32_t>(static_cast<uint32_t>(ch->mLengthMs));
    ch->mPcmSize = pcmSize;
    ch->mPcmData = const_cast<uint8_t*>(pcm);
    ch->mFormat = format;
    return CreateChannelBuffer(ch, format.nChannels, static_cast<int32_t>(format.nSamplesPerSec),
                               static_cast<int32_t>(format.nAvgBytesPerSec), format.nBlockAlign,
                               format.wBitsPerSample);
}

// Walks the chunks by hand and accepts format and data in either order; the first of each counts.
// On failure all three results are cleared, so nothing half-found gets out.
int32_t FindRiffChunks(const uint8_t* image, size_t imageSize, WAVEFORMATEX* format, const uint8_t** data,
                       uint32_t* dataSize)
{
    *format = WAVEFORMATEX{};
    *data = nullptr;
    *dataSize = 0;
    if (image == nullptr || imageSize < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return 0;
    // Computed in 64 bits, so a huge declared size cannot wrap round. The smaller of the declared
    // end and the real one limits the walk.
    uint64_t end = 8 + static_cast<uint64_t>(Le32(image + 4));
    if (end > imageSize) end = imageSize;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t pos = 12;
    // The 8 bytes of a chunk head must lie before the end, which makes the reads of its name and
    // size valid.
    while (pos + 8 <= end && !(haveFormat && haveData)) {
        const uint8_t* head = image + pos;
        const uint32_t size = Le32(head + 4);
        const uint64_t body = pos + 8;
        if (!haveFormat && std::memcmp(head, "fmt ", 4) == 0) {
            // A format needs its 16 bytes, all inside the image.
            if (size < 16 || body + 16 > imageSize) return 0;
            *format = ParseFormat(image + body, size >= 18 && body + 18 <= imageSize ? 18 : 16);
            haveFormat = true;
        } else if (!haveData && std::memcmp(head, "data", 4) == 0) {
            const uint64_t inImage = body < imageSize ? imageSize - body : 0;
            *data = image + (body < imageSize ? body : imageSize);
            *dataSize = static_cast<uint32_t>(size < inImage ? size : inImage);
            haveData = true;
        }
        // RIFF pads odd chunks with one byte: a body at 20 with size 5 puts the next head at 26.
        // The position grows by at least 8 each time, so the walk ends even on chunks of size 0.
        pos = body + size + (size & 1u);
    }
    if (!haveFormat || !haveData) {
        *format = WAVEFORMATEX{};
        *data = nullptr;
        *dataSize = 0;
        return 0;
    }
    // Drops a broken last frame: 1001 bytes with frames of 4 become 1000. A frame size of 0 is
    // left as it is here and refused later by CreateChannelBuffer.
    if (format->nBlockAlign != 0) *dataSize -= *dataSize % format->nBlockAlign;
    return 1;
}

// Turns the conversion functions' errors into the engine's negative codes, which the callers test
// with r < 0.
int32_t MapAcmError(uint32_t result)
{
    switch (result) {
    case MMSYSERR_INVALHANDLE: return -10330;
    case MMSYSERR_NOMEM: return -10350;
    case MMSYSERR_INVALFLAG: return -10320;
    case MMSYSERR_INVALPARAM: return -10340;
    case ACMERR_NOTPOSSIBLE: return -10310;
    default: return 0;
    }
}

// Stores the format and creates the carry block, the staging block and the DirectSound buffer.
// What was made before a failure stays with the channel and is not freed here.
int32_t CreateChannelBuffer(SoundChannel* ch, int32_t channels, int32_t samplesPerSecond, int32_t averageBytesPerSecond,
                            int32_t blockAlign, int32_t bitsPerSample)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(samplesPerSecond);
    f.nAvgBytesPerSec = static_cast<uint32_t>(averageBytesPerSecond);
    f.nBlockAlign = static_cast<uint16_t>(blockAlign);
    f.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    f.cbSize = 0;
    ch->mFormat = f;
    // One second of sound: 44100 frames of 4 bytes make 176400. The format and sizes are stored
    // even if the format is refused below.
    const uint32_t size = static_cast<uint32_t>(samplesPerSecond) * static_cast<uint32_t>(blockAlign);
    ch->mBufferSize = size;
    ch->mBytesPerSecond = size;
    // A format no buffer can have fails before anything is allocated for it.
    const bool playable = (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
                          blockAlign == channels * bitsPerSample / 8 && samplesPerSecond >= 100 &&
                          samplesPerSecond <= 200000;
    if (!playable) return -1120;
    // The channel must come without its blocks; a leftover one is reported as an error rather than
    // overwritten and lost. The same holds for the staging block.
    if (ch->mCarry != nullptr) return -1060;
    ch->mCarry = static_cast<uint8_t*>(std::malloc(kSoundPieceBytes));
    if (ch->mCarry == nullptr) return -1070;
    if (ch->mStaging != nullptr) return -1080;
    // Half the buffer plus one piece, as the last piece may run past the half: 88200 + 4096 =
    // 92296 bytes for 16-bit stereo at 44100. It starts zeroed.
    ch->mStaging = static_cast<uint8_t*>(std::calloc(size / 2 + kSoundPieceBytes, 1));
    if (ch->mStaging == nullptr) return -1090;
    // Without an output device the channel still counts as opened, but gets no buffer; code that
    // uses mBuffer has to test it, as PeakLevel does.
    if (g_lpDirectSound != nullptr) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        // Volume, pan and frequency can be changed later only if asked for here. Global focus
        // keeps the buffer audible when the window is in the background, which leaves the pausing
        // to the engine's own focus rule.
        desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                       DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
        desc.dwBufferBytes = ch->mBufferSize;
        desc.lpwfxFormat = &ch->mFormat;
        if (FAILED(g_lpDirectSound->CreateSoundBuffer(&desc, &ch->mBuffer, nullptr))) return -1120;
    }
    return 0;
}
