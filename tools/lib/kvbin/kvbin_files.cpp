#include "kvbin/kvbin_files.h"

#include <algorithm>
#include <cstdio>

#include "kvbin/byte_writer.h"
#include "kvbin/kvbin_shared.h"

namespace {

void Head(ByteWriter& w, const char tag[4])
{
    w.Bytes(tag, 4);
    w.I32(kKvbinVersion);
}

}  // namespace

std::vector<uint8_t> WriteProjectConfig(const KvProjectSettings& s)
{
    ByteWriter w;
    Head(w, "KVCF");
    w.Zeros(8);
    w.I32(s.mWidth);
    w.I32(s.mHeight);
    w.I32(s.mVisible);
    w.Bytes(s.mImageOrder, 8);
    w.Bytes(s.mSoundOrder, 4);
    w.I32(s.mGameThread);
    w.I32(s.mDebug);
    w.I32(s.mSoundMode);
    w.I32(s.mResizable);
    w.I32(s.mFramed);
    w.I32(s.mUnused60);
    w.I32(s.mLooseFirstUnpacked);
    w.I32(s.mLooseFirstPacked);
    w.I32(0);
    size_t n = std::min<size_t>(s.mTitle.size(), 0xFFFF);
    w.U16(static_cast<uint32_t>(n));
    w.Bytes(s.mTitle.data(), n);
    return w.mBytes;
}

std::vector<uint8_t> WriteMessageFile(const std::vector<KvMessage>& messages)
{
    ByteWriter w;
    Head(w, "KVE\0");
    w.I32(static_cast<int32_t>(messages.size()));
    w.I32(0);
    for (const KvMessage& m : messages) {
        w.I32(m.mNumber);
        w.CText(m.mText);
    }
    return w.mBytes;
}

std::vector<uint8_t> WriteCommandFile(const std::vector<KvCommandDef>& commands,
                                      const std::vector<std::string>& errnoTexts,
                                      const uint8_t keyMap[256])
{
    ByteWriter w;
    Head(w, "KVC\0");
    w.I32(static_cast<int32_t>(commands.size()));
    w.I32(0);
    for (const KvCommandDef& c : commands) {
        w.CText(c.mName);
        w.U8(static_cast<uint32_t>(c.mParams.size()));
        for (const KvParamDef& p : c.mParams) {
            w.CText(p.mName);
            w.U8(p.mKind);
            w.U8(p.mCheck);
        }
    }
    for (size_t i = 0; i < 37; ++i) w.CText(i < errnoTexts.size() ? errnoTexts[i] : std::string());
    w.Bytes(keyMap, 256);
    return w.mBytes;
}

std::vector<uint8_t> WriteVariableCount(int32_t count, int32_t value12)
{
    ByteWriter w;
    Head(w, "KVT\0");
    w.I32(count);
    w.I32(value12);
    return w.mBytes;
}

std::vector<uint8_t> WriteScriptFileList(const std::vector<KvScriptFileEntry>& files)
{
    ByteWriter w;
    Head(w, "KVTL");
    w.I32(static_cast<int32_t>(files.size()));
    for (const KvScriptFileEntry& f : files) {
        w.I32(f.mIndex);
        w.I32(static_cast<int32_t>(f.mName.size()));
        w.Text(f.mName);
        w.Zeros(16);
        w.I32(f.mValue);
    }
    return w.mBytes;
}

std::vector<uint8_t> WriteVariableDefs(const std::vector<KvVarDef>& vars)
{
    if (vars.size() > 0xFFFF) return {};
    ByteWriter w;
    Head(w, "KVV\0");
    w.U16(static_cast<uint32_t>(vars.size()));
    for (const KvVarDef& v : vars) {
        if (v.mDims.size() > 8 || v.mStrCode.size() > 0xFFFF) return {};
        w.U8(v.mScope);
        w.U8(v.mGroup);
        w.U16(v.mFile);
        w.U16(v.mId);
        w.U8(v.mType);
        w.U8(static_cast<uint32_t>(v.mDims.size()));
        for (int32_t d : v.mDims) w.I32(d);
        if (v.mType == kVarTypeReal) {
            w.F64(v.mReal);
        } else if (v.mType == kVarTypeString) {
            w.U16(static_cast<uint32_t>(v.mStrCode.size()));
            w.Bytes(v.mStrCode);
        } else {
            w.I64(v.mInt);
        }
    }
    return w.mBytes;
}

std::vector<uint8_t> WriteLabelFile(const std::vector<KvLabel>& labels)
{
    struct Sorted {
        uint32_t mHash;
        const KvLabel* mLabel;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(labels.size());
    // A name is written with at most 255 bytes (its length is one byte) and
    // hashed as written.
    for (const KvLabel& l : labels) sorted.push_back({KvbinNameHash(l.mName.data(), std::min<size_t>(l.mName.size(), 255)), &l});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.mHash != b.mHash) return a.mHash < b.mHash;
        return a.mLabel->mName < b.mLabel->mName;
    });

    ByteWriter w;
    Head(w, "KVL\0");
    w.I32(static_cast<int32_t>(sorted.size()));
    size_t k = 0;
    for (uint32_t top = 0; top < 256; ++top) {
        while (k < sorted.size() && (sorted[k].mHash >> 24) < top) ++k;
        w.I32(static_cast<int32_t>(k));
    }
    for (const Sorted& s : sorted) {
        const std::string& name = s.mLabel->mName;
        size_t n = std::min<size_t>(name.size(), 255);
        w.U8(static_cast<uint32_t>(n));
        w.Bytes(name.data(), n);
        w.U32(s.mHash);
        w.I32(s.mLabel->mInstr);
        w.U16(s.mLabel->mFile);
        w.U8(s.mLabel->mBlockDepth);
        w.U8(s.mLabel->mLoopDepth);
    }
    return w.mBytes;
}

std::vector<uint8_t> WriteScriptFile(const std::vector<KvInstr>& code)
{
    ByteWriter ins, par, expr, lines;
    for (const KvInstr& i : code) {
        ins.U8(i.mCommand);
        ins.U8(static_cast<uint32_t>(i.mParams.size()));
        ins.U16(i.mExtra);
        lines.I32(i.mLine);
        for (const KvParam& p : i.mParams) {
            par.U8(p.mId);
            par.U8(p.mUnused);
            par.U8(p.mExprKind);
            par.U8(p.mOp);
            if (p.mIsTarget) {
                par.U32(p.mTarget);
                par.U32(0);
            } else {
                par.U32(static_cast<uint32_t>(p.mCode.size()));
                par.U32(static_cast<uint32_t>(expr.Size()));
                expr.Bytes(p.mCode);
            }
        }
    }
    ByteWriter w;
    Head(w, "KVTS");
    w.I32(static_cast<int32_t>(code.size()));
    w.U32(static_cast<uint32_t>(ins.Size()));
    w.U32(static_cast<uint32_t>(par.Size()));
    w.U32(static_cast<uint32_t>(expr.Size()));
    w.U32(static_cast<uint32_t>(lines.Size()));
    w.U32(0);
    for (ByteWriter* section : {&ins, &par, &expr, &lines}) {
        KvbinScrambleSection(section->mBytes.data(), section->mBytes.size());
        w.Bytes(section->mBytes);
    }
    return w.mBytes;
}

std::string ScriptFileName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "kvt%05d.kbn", index);
    return name;
}
