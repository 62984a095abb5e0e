// Builders of compiled project and script files, in memory.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/script_file.h"
#include "resources/checksums.h"
#include "resources/packs.h"
#include "vm/vm_builders.h"

// A malloc'd copy (the loaders take their images over).
inline uint8_t* ToMalloc(const Bytes& b)
{
    // malloc(0) may return null, so an empty image gets one byte and the loader still receives a
    // real pointer.
    uint8_t* p = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
}

// Becomes a 12-byte record; the bytes of mCode go to the expression section, and the record keeps
// their length and offset.
struct ParamSpec {
    uint8_t mId;
    uint8_t mKind;   // ExprKind
    uint8_t mOp;
    Bytes mCode;
};
// Becomes a 4-byte instruction, while mLine goes to the separate line section, one 32-bit number
// per instruction.
struct InstrSpec {
    uint8_t mCommand;
    std::vector<ParamSpec> mParams;
    uint16_t mExtra = 0;
    int32_t mLine = 0;
};

// "kvbin\kvt%05d.kbn": header, then the four sections, each scrambled.
inline Bytes BuildScriptFile(const std::vector<InstrSpec>& instrs, bool scramble = true)
{
    // The sections are collected separately because the header, written first, needs their final
    // sizes.
    Bytes code, params, expr, lines;
    for (const auto& in : instrs) {
        PutU8(code, in.mCommand);
        PutU8(code, uint8_t(in.mParams.size()));
        PutU16(code, in.mExtra);
        for (const auto& p : in.mParams) {
            PutU8(params, p.mId);
            PutU8(params, 0);
            PutU8(params, p.mKind);
            PutU8(params, p.mOp);
            PutU32(params, uint32_t(p.mCode.size()));
            // The offset must be taken before this parameter's code is appended: with 5 bytes
            // already there, the next code starts at 5.
            PutU32(params, uint32_t(expr.size()));
            expr.insert(expr.end(), p.mCode.begin(), p.mCode.end());
        }
        PutU32(lines, uint32_t(in.mLine));
    }
    if (scramble) {
        // Each section is scrambled on its own, so the key starts again at its first byte.
        // Scrambling the joined sections would shift the key wherever a section's length is not a
        // multiple of 4.
        ScrambleSection(code.data(), code.size(), g_abScriptKey);
        ScrambleSection(params.data(), params.size(), g_abScriptKey);
        ScrambleSection(expr.data(), expr.size(), g_abScriptKey);
        ScrambleSection(lines.data(), lines.size(), g_abScriptKey);
    }
    Bytes f;
    // The header is 32 bytes. The four sizes stand in the same order as the sections behind it,
    // since a section's place follows from the sizes before it.
    PutText(f, "KVT0", false);
    PutU32(f, 1);
    PutU32(f, uint32_t(instrs.size()));
    PutU32(f, uint32_t(code.size()));
    PutU32(f, uint32_t(params.size()));
    PutU32(f, uint32_t(expr.size()));
    PutU32(f, uint32_t(lines.size()));
    PutU32(f, 0);
    f.insert(f.end(), code.begin(), code.end());
    f.insert(f.end(), params.begin(), params.end());
    f.insert(f.end(), expr.begin(), expr.end());
    f.insert(f.end(), lines.begin(), lines.end());
    return f;
}

struct LabelSpec {
    std::string mName;
    int32_t mIp;
    uint16_t mFile;
    uint8_t mBlock = 0;
    uint8_t mLoop = 0;
    int64_t mHash = -1;   // -1: the name's MurmurHash2
};

// "kvbin\kvl.kbn": labels sorted by unsigned hash with their bucket starts.
inline Bytes BuildLabelFile(std::vector<LabelSpec> labels)
{
    for (auto& l : labels) {
        // mHash is 64 bits wide, so every 32-bit hash, including those from 0x80000000 up, stays
        // distinct from the -1 that asks for the real one.
        if (l.mHash < 0) l.mHash = MurmurHash2(l.mName.data(), l.mName.size(), 0);
    }
    // Labels with equal hashes keep the order the caller gave, which lets a test put a decoy in
    // front.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const LabelSpec& a, const LabelSpec& b) { return uint32_t(a.mHash) < uint32_t(b.mHash); });
    Bytes f;
    PutText(f, "KVL0", false);
    PutU32(f, 1);
    PutU32(f, uint32_t(labels.size()));
    for (int b = 0; b < 256; ++b) {
        // The start is the index of the first label whose top hash byte is at least b, or the
        // label count when there is none. With top bytes 05, 7F and 7F, buckets 00 to 05 start at
        // 0, 06 to 7F at 1, and 80 onwards at 3.
        uint32_t start = 0;
        while (start < labels.size() && (uint32_t(labels[start].mHash) >> 24) < uint32_t(b)) ++start;
        PutU32(f, start);
    }
    for (const auto& l : labels) {
        // The length takes one byte, so a name can have at most 255 characters.
        PutU8(f, uint8_t(l.mName.size()));
        PutText(f, l.mName, false);
        PutU32(f, uint32_t(l.mHash));
        PutU32(f, uint32_t(l.mIp));
        PutU16(f, l.mFile);
        PutU8(f, l.mBlock);
        PutU8(f, l.mLoop);
    }
    return f;
}

struct CmdSpec {
    std::string mName;
    struct Param {
        std::string mName;
        uint8_t mKind;
        uint8_t mCheck;
    };
    std::vector<Param> mParams;
};

// "kvbin\kvc.kbn".
inline Bytes BuildCommandFile(const std::vector<CmdSpec>& cmds, uint8_t keyMapBase = 0)
{
    Bytes f;
    PutText(f, "KVC0", false);
    PutU32(f, 1);
    PutU32(f, uint32_t(cmds.size()));
    PutU32(f, 0);
    for (const auto& c : cmds) {
        PutText(f, c.mName);
        PutU8(f, uint8_t(c.mParams.size()));
        for (const auto& p : c.mParams) {
            PutText(f, p.mName);
            PutU8(f, p.mKind);
            PutU8(f, p.mCheck);
        }
    }
    for (int e = 0; e < 37; ++e) PutText(f, "errno " + std::to_string(e));
    // The cast keeps the low byte, so a base other than 0 wraps round at the end of the map.
    for (int k = 0; k < 256; ++k) PutU8(f, uint8_t(keyMapBase + k));
    return f;
}

// "kvbin\kvt.kbn".
inline Bytes BuildVariableCountFile(int32_t count, int32_t version = 555, int32_t value = 0)
{
    Bytes f;
    PutText(f, "KVT0", false);
    PutU32(f, uint32_t(version));
    PutU32(f, uint32_t(count));
    PutU32(f, uint32_t(value));
    return f;
}

// "kvbin\kvt_list.kbn".
inline Bytes BuildListFile(const std::vector<std::pair<int32_t, std::string>>& files, int32_t count = -1)
{
    Bytes f;
    PutText(f, "KVTL", false);
    PutU32(f, 1);
    // A count of 0 or more replaces the true number, for a header that promises more records than
    // follow.
    PutU32(f, uint32_t(count < 0 ? int32_t(files.size()) : count));
    // Values run from 100 in the order of writing, whatever index a record carries.
    int32_t value = 100;
    for (const auto& [index, name] : files) {
        PutU32(f, uint32_t(index));
        PutU32(f, uint32_t(name.size()));
        PutText(f, name, false);
        for (int i = 0; i < 16; ++i) PutU8(f, 0);
        PutU32(f, uint32_t(value++));
    }
    return f;
}

// mType decides which one of mInt, mReal and mCode is written; the other two are ignored.
struct VarDefSpec {
    uint8_t mScope;
    uint16_t mFile;
    uint16_t mId;
    uint8_t mType;
    std::vector<uint32_t> mDims;
    int64_t mInt = 0;
    double mReal = 0.0;
    Bytes mCode;
    uint8_t mGroup = 0;
};

// "kvbin\kvv.kbn".
inline Bytes BuildVarDefFile(const std::vector<VarDefSpec>& defs)
{
    Bytes f;
    PutText(f, "KVV0", false);
    PutU32(f, 1);
    PutU16(f, uint16_t(defs.size()));
    for (const auto& d : defs) {
        PutU8(f, d.mScope);
        PutU8(f, d.mGroup);
        PutU16(f, d.mFile);
        PutU16(f, d.mId);
        PutU8(f, d.mType);
        PutU8(f, uint8_t(d.mDims.size()));
        for (uint32_t x : d.mDims) PutU32(f, x);
        if (d.mType == 1) PutU64(f, uint64_t(d.mInt));
        else if (d.mType == 2) {
            // The real's bit pattern is copied, not converted: a cast to an integer would turn 1.5
            // into 1.
            uint64_t bits;
            std::memcpy(&bits, &d.mReal, 8);
            PutU64(f, bits);
        } else {
            // Types other than 1 and 2 come here, so a test can also write a complete record of an
            // unknown type.
            PutU16(f, uint16_t(d.mCode.size()));
            f.insert(f.end(), d.mCode.begin(), d.mCode.end());
        }
    }
    return f;
}
