// Writers of the compiled project files of a game (folder "kvbin"): each
// returns the whole file image, little-endian, byte by byte.
//
// Every text handed to these writers is already code page 932.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tag and version written at the head of every project file. Only the
// variable-count file's version is tested by the engine (555).
constexpr int32_t kKvbinVersion = 555;

// "kvcfg.kbn"
struct KvProjectSettings {
    int32_t mWidth = 640;
    int32_t mHeight = 480;
    uint8_t mVisible = 1;
    uint8_t mImageOrder[8] = {1, 2, 3, 4, 6, 5, 0, 0};
    uint8_t mSoundOrder[4] = {1, 2, 0, 0};
    uint8_t mGameThread = 0;
    uint8_t mDebug = 0;
    uint8_t mSoundMode = 1;
    uint8_t mResizable = 0;
    uint8_t mFramed = 1;
    uint8_t mUnused60 = 0;
    uint8_t mLooseFirstUnpacked = 0;
    uint8_t mLooseFirstPacked = 0;
    std::string mTitle;          // CP932
    int32_t mVarValue = 0;       // the extra int32 of "kvt.kbn" (system variable 124)
};
std::vector<uint8_t> WriteProjectConfig(const KvProjectSettings& s);

// "kve.kbn"
struct KvMessage {
    int32_t mNumber;
    std::string mText;           // CP932 printf format
};
std::vector<uint8_t> WriteMessageFile(const std::vector<KvMessage>& messages);

// "kvc.kbn"
struct KvParamDef {
    std::string mName;
    uint8_t mKind;               // ArgKind
    uint8_t mCheck;              // ArgCheck
};
struct KvCommandDef {
    std::string mName;
    std::vector<KvParamDef> mParams;   // by parameter id
};
std::vector<uint8_t> WriteCommandFile(const std::vector<KvCommandDef>& commands,
                                      const std::vector<std::string>& errnoTexts,
                                      const uint8_t keyMap[256]);

// "kvt.kbn": the highest variable id (the engine makes count + 1 slots).
std::vector<uint8_t> WriteVariableCount(int32_t count, int32_t value12);

// "kvt_list.kbn"
struct KvScriptFileEntry {
    int32_t mIndex;
    std::string mName;           // the source path, CP932
    int32_t mValue = 0;
};
std::vector<uint8_t> WriteScriptFileList(const std::vector<KvScriptFileEntry>& files);

// "kvv.kbn"
enum KvVarScope : uint8_t { kVarScopeGlobal = 1, kVarScopeLocal = 2, kVarScopeGlobal3 = 3 };
enum KvVarType : uint8_t { kVarTypeInt = 1, kVarTypeReal = 2, kVarTypeString = 3 };
struct KvVarDef {
    uint8_t mScope = kVarScopeGlobal;
    uint8_t mGroup = 0;
    uint16_t mFile = 0;
    uint16_t mId = 0;
    uint8_t mType = kVarTypeInt;
    std::vector<int32_t> mDims;  // empty for a scalar, up to 8
    int64_t mInt = 0;
    double mReal = 0.0;
    std::vector<uint8_t> mStrCode;   // expression code whose text is the initial value
};
// Empty result when a record cannot be written (more than 65535 records,
// more than 8 dimensions, a string initial code of 65536 bytes or more).
std::vector<uint8_t> WriteVariableDefs(const std::vector<KvVarDef>& vars);

// "kvl.kbn": labels are sorted by unsigned hash (ties by name) and the 256
// bucket starts give, for each top byte, the first label whose top byte is
// at least that byte (the count when there is none).
struct KvLabel {
    std::string mName;           // CP932, at most 255 bytes
    int32_t mInstr = 0;
    uint16_t mFile = 0;
    uint8_t mBlockDepth = 0;
    uint8_t mLoopDepth = 0;
};
std::vector<uint8_t> WriteLabelFile(const std::vector<KvLabel>& labels);

// "kvt%05d.kbn"
struct KvParam {
    uint8_t mId = 0;
    uint8_t mExprKind = 1;
    uint8_t mOp = 0;
    uint8_t mUnused = 0;
    bool mIsTarget = false;      // a jump target: the length field holds mTarget, no code
    uint32_t mTarget = 0;
    std::vector<uint8_t> mCode;  // expression code (or raw bytes for a literal text piece)
};
struct KvInstr {
    uint8_t mCommand = 0;
    uint16_t mExtra = 0;
    int32_t mLine = 0;
    std::vector<KvParam> mParams;
};
std::vector<uint8_t> WriteScriptFile(const std::vector<KvInstr>& code);

// The name of a script file: "kvt%05d.kbn".
std::string ScriptFileName(int32_t index);
