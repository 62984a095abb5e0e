// Audio format conversion (the Audio Compression Manager calls): IMA ADPCM,
// Microsoft ADPCM, A-law and mu-law WAVE data to 16-bit PCM.
#pragma once

#include <cstdint>

#include "platform/audio.h"
#include "platform/mmio.h"

constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;

constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NOMEM = 7;
constexpr uint32_t MMSYSERR_INVALFLAG = 10;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t ACMERR_NOTPOSSIBLE = 512;
constexpr uint32_t ACMERR_BUSY = 513;
constexpr uint32_t ACMERR_UNPREPARED = 514;

constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct PlatAcmDriver;
struct PlatAcmStream;
using HACMDRIVER = PlatAcmDriver*;
using HACMSTREAM = PlatAcmStream*;

struct ACMSTREAMHEADER {
    uint32_t cbStruct;
    uint32_t fdwStatus;
    uint64_t dwUser;
    uint8_t* pbSrc;
    uint32_t cbSrcLength;
    uint32_t cbSrcLengthUsed;
    uint64_t dwSrcUser;
    uint8_t* pbDst;
    uint32_t cbDstLength;
    uint32_t cbDstLengthUsed;
    uint64_t dwDstUser;
    uint32_t dwReservedDriver[10];
};

// Source formats are a WAVEFORMATEX followed in memory by its cbSize bytes of
// format-specific data; the caller makes sure they are there.

// Suggests the 16-bit PCM format at the source's rate and channels (the only
// suggestion there is). ACMERR_NOTPOSSIBLE for a format that cannot be
// converted, MMSYSERR_INVALPARAM for a bad call.
uint32_t acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* target, uint32_t targetBytes,
                          uint32_t flags);
uint32_t acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source, const WAVEFORMATEX* target,
                       void* filter, uint64_t callback, uint64_t instance, uint32_t flags);
// The bytes of output for bytes of input (ACM_STREAMSIZEF_SOURCE) or the other way round.
uint32_t acmStreamSize(HACMSTREAM stream, uint32_t bytes, uint32_t* result, uint32_t flags);
uint32_t acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
// Converts the whole blocks of the source that fit the target.
uint32_t acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
uint32_t acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
uint32_t acmStreamClose(HACMSTREAM stream, uint32_t flags);
