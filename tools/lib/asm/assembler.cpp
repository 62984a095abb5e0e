#include "asm/assembler.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "asm/expr_compiler.h"
#include "asm/message_texts.h"
#include "asm/system_vars.h"
#include "include/command_args.h"
#include "include/expr_code.h"
#include "include/script_file.h"
#include "kvbin/command_defs.h"
#include "kvbin/text_cp932.h"

std::string AsmDiagnostic::Format() const
{
    // A message about a whole file has no line.
    const std::string message = mWarning ? "warning: " + mMessage : mMessage;
    if (mLine <= 0) return mFile + ": " + message;
    return mFile + ":" + std::to_string(mLine) + ": " + message;
}

namespace {

constexpr int32_t kFirstGameVarId = 1000;
constexpr int32_t kMaxInstrParams = 99;

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The line without its "//" comment (quotes respected).
std::string StripComment(const std::string& line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    // Each line copied whole, its carriage returns left out.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line(text, at, end - at);
        if (line.find('\r') != std::string::npos) line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (end < text.size() || !line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Splits at top-level commas (outside quotes, parentheses and brackets).
std::vector<std::string> SplitArgs(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            cur.push_back(c);
            if (c == '\\' && i + 1 < s.size()) cur.push_back(s[++i]);
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        else if (c == '(' || c == '[') ++depth;
        else if (c == ')' || c == ']') --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur.push_back(c);
    }
    if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
    return out;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// First word of a statement and the rest.
void SplitWord(const std::string& s, std::string& word, std::string& rest)
{
    size_t i = 0;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    word = s.substr(0, i);
    rest = Trim(s.substr(i));
}

// The width of a line's leading blanks (a tab runs to the next multiple of 4).
int32_t IndentOf(const std::string& line)
{
    int32_t width = 0;
    for (char c : line) {
        if (c == ' ') ++width;
        else if (c == '\t') width = (width / 4 + 1) * 4;
        else break;
    }
    return width;
}

bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The value of a decimal number written with digits only, or -1 when it is
// none or passes max (however many digits it has).
int32_t DigitsValue(const std::string& s, int32_t max)
{
    if (!AllDigits(s)) return -1;
    int64_t n = 0;
    for (char c : s) {
        n = n * 10 + (c - '0');
        if (n > max) return -1;
    }
    return static_cast<int32_t>(n);
}

// Finds a top-level assignment operator: position and length; the operator
// number of the assignment command (0 set ... 8 xor).
bool FindAssignment(const std::string& s, size_t& pos, size_t& len, uint8_t& op)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') { quoted = true; continue; }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (depth != 0 || c != '=') continue;
        if (i + 1 < s.size() && s[i + 1] == '=') return false;   // "=="
        char p = i > 0 ? s[i - 1] : 0;
        static const char kCompound[] = "+-*/%&|^";
        static const uint8_t kOps[] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (p == '!' || p == '<' || p == '>' || p == '=') return false;
        for (int k = 0; k < 8; ++k) {
            if (p == kCompound[k]) {
                pos = i - 1;
                len = 2;
                op = kOps[k];
                return true;
            }
        }
        pos = i;
        len = 1;
        op = 0;
        return true;
    }
    return false;
}

// The system variables as globals of every game, made once.
struct SystemVarTables {
    std::map<std::string, AsmVarInfo> mByName;
    std::vector<std::string> mNames;
    std::vector<KvVarDef> mDefs;
    int32_t mMaxId = 0;
};
const SystemVarTables& SystemVars()
{
    static const SystemVarTables tables = [] {
        SystemVarTables t;
        for (const SystemVarDef& s : StandardSystemVars()) {
            t.mByName[s.mName] = {s.mId, s.mType, static_cast<int32_t>(s.mDims.size())};
            KvVarDef d;
            d.mScope = kVarScopeGlobal;
            d.mId = static_cast<uint16_t>(s.mId);
            d.mType = s.mType;
            d.mDims = s.mDims;
            if (s.mType == kVarTypeString) EmitTextLiteral(d.mStrCode, "");
            t.mDefs.push_back(d);
            t.mMaxId = std::max(t.mMaxId, s.mId);
        }
        for (const auto& [n, v] : t.mByName) t.mNames.push_back(n);
        return t;
    }();
    return tables;
}

struct PendingTarget {
    size_t mInstr;
    size_t mParam;
};

struct BlockState {
    bool mLoop = false;
    int32_t mLine = 0;
    int32_t mIndent = 0;                // of the opening line
    size_t mOpener = 0;                 // instruction of 44 or 55
    bool mHasNext = false;              // a branch waits for its next-branch target
    size_t mNextInstr = 0;
    bool mHasElse = false;
};

struct LabelUse {
    std::string mName;                  // CP932
    int32_t mLine;
    std::string mFile;
};

class Assembler {
public:
    Assembler(AsmProgram& program, std::vector<AsmDiagnostic>& diags) : mProgram(program), mDiags(diags) {}

    bool Run(const std::vector<AsmSourceFile>& files)
    {
        mProgram.mFileList.clear();
        mProgram.mScripts.assign(files.size(), {});
        mProgram.mVars.clear();
        mProgram.mLabels.clear();
        mProgram.mResourceUses.clear();
        mLocals.assign(files.size(), {});
        mLocalLines.assign(files.size(), {});
        mFiles = &files;
        mProgram.mMaxVarId = std::max(mProgram.mMaxVarId, SystemVars().mMaxId);
        for (size_t f = 0; f < files.size(); ++f) {
            std::string name = files[f].mPath;
            std::replace(name.begin(), name.end(), '/', '\\');
            KvScriptFileEntry e;
            e.mIndex = static_cast<int32_t>(f);
            e.mName = Utf8ToCp932Lossy(name);
            mProgram.mFileList.push_back(e);
        }
        if (files.size() > 0xFFFF) {
            Error(files[0xFFFF].mPath, 0, "more than 65535 script files");
            return false;
        }
        for (size_t f = 0; f < files.size(); ++f) Declarations(files[f], static_cast<int32_t>(f));
        for (size_t f = 0; f < files.size(); ++f) Statements(files[f], static_cast<int32_t>(f));
        std::vector<std::string> labels;
        for (const auto& l : mLabelNames) labels.push_back(Cp932ToUtf8Lossy(l.first));
        std::map<std::string, std::string> labelHints;   // by word: the nearest label, measured once
        for (const LabelUse& u : mLabelUses) {
            if (mLabelNames.count(u.mName)) continue;
            const std::string word = Cp932ToUtf8Lossy(u.mName);
            auto known = labelHints.find(word);
            if (known == labelHints.end())
                known = labelHints.emplace(word, NearestName(word, labels, HintDistance(word))).first;
            const std::string& nearest = known->second;
            Error(u.mFile, u.mLine,
                  "no label \"" + Cp932ToUtf8Lossy(u.mName) + "\"" +
                      (nearest.empty() ? std::string() : " (the nearest label is \"" + nearest + "\")"));
        }
        if (mErrors == 0 && !mLabelNames.count("SYSTEM_START"))
            Error(files.empty() ? std::string("(no script)") : files[0].mPath, 1, "the game has no label \"SYSTEM_START\"");
        return mErrors == 0;
    }

private:
    AsmProgram& mProgram;
    std::vector<AsmDiagnostic>& mDiags;
    int32_t mErrors = 0;
    std::map<std::string, AsmVarInfo> mGlobals;   // the game's (the system variables: SystemVars)
    mutable std::vector<std::string> mGlobalNames;  // the game's and the system's, for hints
    mutable std::map<std::pair<int32_t, std::string>, std::string> mVariableHints;  // by file and word
    std::map<std::string, std::string> mCommandHints;   // by word: the nearest command name
    std::vector<std::map<std::string, AsmVarInfo>> mLocals;
    std::vector<std::map<std::string, int32_t>> mLocalLines;   // by file: a local's line
    int32_t mNextVarId = kFirstGameVarId;
    const std::vector<AsmSourceFile>* mFiles = nullptr;
    std::map<std::string, std::pair<std::string, int32_t>> mLabelNames;   // name: its file and line
    std::vector<LabelUse> mLabelUses;

    // Per file while its statements are compiled.
    std::string mFile;
    int32_t mFileIndex = 0;
    int32_t mLine = 0;
    int32_t mIndent = 0;                // of the statement's line
    std::vector<KvInstr>* mCode = nullptr;
    std::vector<BlockState> mBlocks;
    int32_t mBlockDepth = 0;
    int32_t mLoopDepth = 0;
    bool mByNumber = false;             // the statement names its command by number

    void Error(const std::string& file, int32_t line, const std::string& message)
    {
        mDiags.push_back({file, line, message});
        ++mErrors;
    }
    bool Fail(const std::string& message)
    {
        Error(mFile, mLine, message);
        return false;
    }
    void Warn(const std::string& message)
    {
        AsmDiagnostic d{mFile, mLine, message};
        d.mWarning = true;
        mDiags.push_back(d);
    }

    // What the message of a name that a statement of a file does not know
    // adds: where the name is a "local" variable of another file, that file;
    // else the nearest of the names that the statement sees (its own
    // locals, the globals and the system variables).
    // The same word in the same file gets the same hint: it is measured once
    // (every variable is declared before statements are compiled).
    std::string VariableHint(int32_t fileIndex, const std::string& word) const
    {
        auto known = mVariableHints.find({fileIndex, word});
        if (known != mVariableHints.end()) return known->second;
        std::string hint = MeasureVariableHint(fileIndex, word);
        mVariableHints.emplace(std::make_pair(fileIndex, word), hint);
        return hint;
    }
    std::string MeasureVariableHint(int32_t fileIndex, const std::string& word) const
    {
        for (size_t f = 0; f < mLocalLines.size(); ++f) {
            const auto at = mLocalLines[f].find(word);
            if (at == mLocalLines[f].end()) continue;
            return ": it is a \"local\" variable of " + (*mFiles)[f].mPath + " (line " + std::to_string(at->second) +
                   "), which only that file sees";
        }
        std::vector<std::string> locals;
        for (const auto& [n, v] : mLocals[fileIndex]) locals.push_back(n);
        // The globals and the system variables in one name order, as one
        // table (made once: every global is declared before statements).
        if (mGlobalNames.empty()) {
            std::vector<std::string> globals;
            for (const auto& [n, v] : mGlobals) globals.push_back(n);
            std::merge(globals.begin(), globals.end(), SystemVars().mNames.begin(), SystemVars().mNames.end(),
                       std::back_inserter(mGlobalNames));
        }
        const std::string nearest = NearestName(word, {&locals, &mGlobalNames}, HintDistance(word));
        return nearest.empty() ? std::string() : " (the nearest variable is \"" + nearest + "\")";
    }
    // Variables and labels are the author's own words: a name far from the
    // word would be no hint.
    static size_t HintDistance(const std::string& word) { return std::max<size_t>(2, word.size() / 3); }

    AsmVarLookup Lookup(int32_t fileIndex)
    {
        return [this, fileIndex](const std::string& name, AsmVarInfo& info) {
            if (name.size() > 1 && name[0] == '@') {
                const int32_t id = DigitsValue(name.substr(1), 0xFFFF);
                using Table = const std::map<std::string, AsmVarInfo>*;
                for (Table table : {Table(&mLocals[fileIndex]), Table(&mGlobals), Table(&SystemVars().mByName)}) {
                    for (const auto& [n, v] : *table) {
                        if (v.mId == id) { info = v; return true; }
                    }
                }
                return false;
            }
            auto l = mLocals[fileIndex].find(name);
            if (l != mLocals[fileIndex].end()) { info = l->second; return true; }
            auto g = mGlobals.find(name);
            if (g != mGlobals.end()) { info = g->second; return true; }
            auto s = SystemVars().mByName.find(name);
            if (s != SystemVars().mByName.end()) { info = s->second; return true; }
            return false;
        };
    }

    static bool IsDeclaration(const std::string& stmt)
    {
        std::string w, rest;
        SplitWord(stmt, w, rest);
        if (w == "local" || w == "global") SplitWord(rest, w, rest);
        return (w == "int" || w == "real" || w == "string") && !rest.empty() && IsIdentStart(rest[0]);
    }

    void Declarations(const AsmSourceFile& file, int32_t fileIndex)
    {
        mFile = file.mPath;
        std::vector<std::string> lines = SplitLines(file.mText);
        for (size_t i = 0; i < lines.size(); ++i) {
            mLine = static_cast<int32_t>(i + 1);
            std::string stmt = Trim(StripComment(lines[i]));
            if (IsDeclaration(stmt)) Declare(stmt, fileIndex);
        }
    }

    void Declare(const std::string& stmt, int32_t fileIndex)
    {
        std::string w, rest;
        SplitWord(stmt, w, rest);
        uint8_t scope = kVarScopeGlobal;
        if (w == "local" || w == "global") {
            scope = w == "local" ? kVarScopeLocal : kVarScopeGlobal;
            SplitWord(rest, w, rest);
        }
        uint8_t type = w == "int" ? kVarTypeInt : w == "real" ? kVarTypeReal : kVarTypeString;
        // Group suffix.
        uint8_t group = 0;
        size_t g = rest.rfind(" group ");
        if (g != std::string::npos && AllDigits(Trim(rest.substr(g + 7)))) {
            const int32_t n = DigitsValue(Trim(rest.substr(g + 7)), 255);
            if (n < 0) { Fail("a variable group lies in 0 to 255"); return; }
            group = static_cast<uint8_t>(n);
            rest = Trim(rest.substr(0, g));
        }
        size_t p = 0;
        while (p < rest.size() && IsIdentChar(rest[p])) ++p;
        std::string name = rest.substr(0, p);
        std::string tail = Trim(rest.substr(p));
        std::vector<int32_t> dims;
        if (!tail.empty() && tail[0] == '[') {
            size_t close = tail.find(']');
            if (close == std::string::npos) { Fail("\"]\" expected"); return; }
            for (const std::string& d : SplitArgs(tail.substr(1, close - 1))) {
                CompiledExpr e;
                std::string err;
                if (!CompileExpression(d, nullptr, e, err)) { Fail(err); return; }
                if (!e.mLiteral || e.mText || e.mRealValue != 0.0 || e.mIntValue < 1 || e.mIntValue > 4000000) {
                    Fail("a dimension is an integer constant from 1 to 4000000");
                    return;
                }
                dims.push_back(static_cast<int32_t>(e.mIntValue));
            }
            if (dims.empty() || dims.size() > 8) { Fail("a variable has 1 to 8 dimensions"); return; }
            tail = Trim(tail.substr(close + 1));
        }
        KvVarDef d;
        d.mScope = scope;
        d.mGroup = group;
        d.mFile = static_cast<uint16_t>(scope == kVarScopeLocal ? fileIndex : 0);
        d.mType = type;
        d.mDims = dims;
        std::string init;
        if (!tail.empty()) {
            if (tail[0] != '=') { Fail("\"=\" expected after the variable name"); return; }
            init = Trim(tail.substr(1));
        }
        if (type == kVarTypeString) {
            CompiledExpr e;
            std::string err;
            if (init.empty()) init = "\"\"";
            if (!CompileExpression(init, nullptr, e, err)) { Fail(err); return; }
            if (!e.mText) { Fail("the initial value of a string variable is a text"); return; }
            d.mStrCode = e.mCode;
        } else if (!init.empty()) {
            CompiledExpr e;
            std::string err;
            if (!CompileExpression(init, nullptr, e, err)) { Fail(err); return; }
            if (!e.mLiteral || e.mText) { Fail("the initial value is a number constant"); return; }
            bool real = e.mReal;
            if (type == kVarTypeInt) {
                if (real) { Fail("the initial value of an integer variable is an integer"); return; }
                d.mInt = e.mIntValue;
            } else {
                d.mReal = real ? e.mRealValue : static_cast<double>(e.mIntValue);
            }
        }
        if (name.empty()) { Fail("a variable name is expected"); return; }
        auto& table = scope == kVarScopeLocal ? mLocals[fileIndex] : mGlobals;
        if (table.count(name) || (scope == kVarScopeLocal && mGlobals.count(name)) || SystemVars().mByName.count(name)) {
            Fail("the variable \"" + name + "\" is defined twice");
            return;
        }
        if (scope == kVarScopeGlobal) {
            for (const auto& l : mLocals)
                if (l.count(name)) { Fail("the variable \"" + name + "\" is defined twice"); return; }
        }
        if (mNextVarId > 0xFFFF) { Fail("too many variables"); return; }
        d.mId = static_cast<uint16_t>(mNextVarId++);
        table[name] = {d.mId, type, static_cast<int32_t>(dims.size())};
        mVariableHints.clear();
        if (scope == kVarScopeLocal) mLocalLines[fileIndex][name] = mLine;
        mProgram.mVars.push_back(d);
        mProgram.mMaxVarId = std::max<int32_t>(mProgram.mMaxVarId, d.mId);
    }

    KvInstr& Emit(uint8_t command)
    {
        KvInstr ins;
        ins.mCommand = command;
        ins.mLine = mLine;
        mCode->push_back(ins);
        return mCode->back();
    }
    size_t Here() const { return mCode->size(); }

    static KvParam Target(uint8_t id)
    {
        KvParam p;
        p.mId = id;
        p.mIsTarget = true;
        return p;
    }

    bool Expr(const std::string& src, CompiledExpr& e)
    {
        std::string err;
        const int32_t fileIndex = mFileIndex;
        const AsmVarHint hint = [this, fileIndex](const std::string& word) { return VariableHint(fileIndex, word); };
        if (!CompileExpression(src, Lookup(mFileIndex), e, err, hint)) return Fail(err);
        return true;
    }

    static uint8_t KindFor(uint8_t argKind, const CompiledExpr& e)
    {
        if (argKind == kArgString || (argKind == kArgCode && e.mText)) return e.mReal ? kExprRealText : kExprIntText;
        return e.mReal ? kExprReal : kExprInt;
    }

    bool LabelLiteral(const std::string& name, KvParam& p)
    {
        if (name.empty()) return Fail("a label name is expected");
        std::string cp;
        if (!Utf8ToCp932(name, cp)) return Fail("the label name holds a character that code page 932 cannot hold");
        p.mExprKind = kExprIntText;
        if (!EmitTextLiteral(p.mCode, cp)) return Fail("the label name cannot be written");
        mLabelUses.push_back({cp, mLine, mFile});
        return true;
    }

    void Statements(const AsmSourceFile& file, int32_t fileIndex)
    {
        mFile = file.mPath;
        mFileIndex = fileIndex;
        mCode = &mProgram.mScripts[fileIndex];
        mBlocks.clear();
        mBlockDepth = mLoopDepth = 0;
        std::vector<std::string> lines = SplitLines(file.mText);
        for (size_t i = 0; i < lines.size(); ++i) {
            mLine = static_cast<int32_t>(i + 1);
            mIndent = IndentOf(lines[i]);
            std::string stmt = Trim(StripComment(lines[i]));
            if (stmt.empty() || IsDeclaration(stmt)) continue;
            Statement(stmt);
        }
        for (const BlockState& b : mBlocks) ReportLeftOpen(b);
    }

    void ReportLeftOpen(const BlockState& b)
    {
        Error(mFile, b.mLine, b.mLoop ? "\"loop\" without \"endloop\"" : "\"if\" without \"endif\"");
    }

    // A closer or branch of one kind (loop or if) met while a block of the
    // other kind is the innermost: when the statement stands no deeper than
    // that block's opening line and a block of its own kind is open further
    // out, the blocks inside that one were left open (a lost "endif" or
    // "endloop"). The block closed is the innermost of the statement's kind
    // that opens no deeper than the statement (else the innermost of its
    // kind). The blocks left open are reported at their own lines, in line
    // order, and dropped, so the statement still closes its block and
    // nothing after it fails again. Otherwise nothing changes.
    void DropBlocksLeftOpen(bool loop)
    {
        if (mBlocks.empty() || mBlocks.back().mLoop == loop || mIndent > mBlocks.back().mIndent) return;
        size_t target = mBlocks.size();
        for (size_t i = mBlocks.size(); i-- > 0;) {
            if (mBlocks[i].mLoop != loop) continue;
            if (target == mBlocks.size()) target = i;
            if (mBlocks[i].mIndent <= mIndent) {
                target = i;
                break;
            }
        }
        if (target == mBlocks.size()) return;
        for (size_t i = target + 1; i < mBlocks.size(); ++i) {
            ReportLeftOpen(mBlocks[i]);
            if (mBlocks[i].mLoop) --mLoopDepth;
            else --mBlockDepth;
        }
        mBlocks.resize(target + 1);
    }

    void Statement(const std::string& stmt)
    {
        if (stmt[0] == '*') {
            DefineLabel(Trim(stmt.substr(1)));
            return;
        }
        std::string word, rest;
        SplitWord(stmt, word, rest);
        if (word == "if") { If(rest); return; }
        if (word == "elif") { Elif(rest); return; }
        if (word == "else") { Else(rest); return; }
        if (word == "endif") { EndIf(rest); return; }
        if (word == "loop") { Loop(rest); return; }
        if (word == "endloop") { EndLoop(rest); return; }
        if (word == "goto") { Goto(rest); return; }
        if (word == "gosub") { Gosub(rest); return; }
        int32_t command = AllDigits(word) ? DigitsValue(word, kKvCommandCount - 1) : FindCommandByName(word);
        if (AllDigits(word) && command < 0) { Fail("command numbers run from 0 to 120"); return; }
        size_t pos = 0, len = 0;
        uint8_t op = 0;
        bool assignment = FindAssignment(stmt, pos, len, op);
        if (command >= 0 && !AllDigits(word) && assignment) {
            // A variable that shares a command's name: "name = ...", "name[...] ...".
            std::string after = stmt.substr(word.size());
            size_t k = after.find_first_not_of(" \t");
            bool varFirst = k != std::string::npos &&
                            (after[k] == '[' || word.size() + k == pos);
            if (!varFirst) assignment = false;
        }
        if (command < 0 && assignment) {
            // "layr name = ..." is a misspelt command, not an assignment: a
            // target is one name, perhaps with indexes, before the operator.
            const std::string target = Trim(stmt.substr(0, pos));
            const size_t k = target.find_first_not_of(" \t", word.size());
            if (word.size() < target.size() && k != std::string::npos && target[k] != '[' &&
                word.find('[') == std::string::npos)
                assignment = false;
        }
        if (command < 0 || (assignment && !AllDigits(word))) {
            if (MalformedCompound(stmt)) return;
            if (assignment) {
                Assign(Trim(stmt.substr(0, pos)), op, Trim(stmt.substr(pos + len)));
                return;
            }
            auto known = mCommandHints.find(word);
            if (known == mCommandHints.end()) known = mCommandHints.emplace(word, NearestCommandName(word)).first;
            const std::string& nearest = known->second;
            Fail("unknown command \"" + word + "\"" +
                 (nearest.empty() ? std::string() : " (the nearest command is \"" + nearest + "\")"));
            return;
        }
        mByNumber = AllDigits(word);
        Command(command, rest);
    }

    // "x + = 1": an operator parted from its "=" by blanks, after a target.
    // Reported as such rather than as an unknown command.
    bool MalformedCompound(const std::string& stmt)
    {
        size_t pos = 0, len = 0;
        uint8_t op = 0;
        if (!FindAssignment(stmt, pos, len, op) || op != 0) return false;
        size_t k = pos;
        while (k > 0 && (stmt[k - 1] == ' ' || stmt[k - 1] == '\t')) --k;
        if (k == pos || k == 0) return false;
        static const std::string kOperators = "+-*/%&|^";
        const char c = stmt[k - 1];
        if (kOperators.find(c) == std::string::npos) return false;
        const std::string target = Trim(stmt.substr(0, k - 1));
        if (target.empty()) return false;
        const std::string written = std::string(1, c) + "=";
        Fail("malformed assignment: \"" + std::string(1, c) + " =\" is written \"" + written + "\" without a blank (" +
             target + " " + written + " " + Trim(stmt.substr(pos + 1)) + ")");
        return true;
    }

    void DefineLabel(const std::string& name)
    {
        if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
            Fail("a label name is one word");
            return;
        }
        std::string cp;
        if (!Utf8ToCp932(name, cp) || cp.size() > 255) {
            Fail("the label name cannot be written (code page 932, at most 255 bytes)");
            return;
        }
        const auto [first, added] = mLabelNames.emplace(cp, std::make_pair(mFile, mLine));
        if (!added) {
            Fail("the label \"" + name + "\" is defined twice (first at " + first->second.first + ":" +
                 std::to_string(first->second.second) + ")");
            return;
        }
        KvLabel l;
        l.mName = cp;
        l.mInstr = static_cast<int32_t>(Here());
        l.mFile = static_cast<uint16_t>(mFileIndex);
        l.mBlockDepth = static_cast<uint8_t>(mBlockDepth);
        l.mLoopDepth = static_cast<uint8_t>(mLoopDepth);
        mProgram.mLabels.push_back(l);
    }

    bool Condition(const std::string& src, uint8_t id, KvParam& p)
    {
        if (src.empty()) return Fail("a condition is expected");
        CompiledExpr e;
        if (!Expr(src, e)) return false;
        p.mId = id;
        p.mExprKind = KindFor(kArgCode, e);
        p.mCode = e.mCode;
        return true;
    }

    // An opener whose condition or count fails (reported) still opens its
    // block, so that its closer and branches are not reported again.
    void If(const std::string& cond)
    {
        KvParam c;
        Condition(cond, 0, c);
        BlockState b;
        b.mLine = mLine;
        b.mIndent = mIndent;
        b.mOpener = Here();
        b.mHasNext = true;
        b.mNextInstr = Here();
        KvInstr& ins = Emit(44);
        ins.mParams = {c, Target(1), Target(2)};
        mBlocks.push_back(b);
        ++mBlockDepth;
    }

    BlockState* OpenIf(const char* what)
    {
        DropBlocksLeftOpen(false);
        if (mBlocks.empty() || mBlocks.back().mLoop) {
            Fail(std::string("\"") + what + "\" without \"if\"");
            return nullptr;
        }
        if (mBlocks.back().mHasElse) {
            Fail(std::string("\"") + what + "\" after \"else\"");
            return nullptr;
        }
        return &mBlocks.back();
    }

    void Branch(BlockState& b, const std::string& cond)
    {
        KvParam c;
        if (!cond.empty() && !Condition(cond, 0, c)) return;
        Emit(45);                                   // the branch before ends here
        size_t at = Here();
        if (b.mHasNext) (*mCode)[b.mNextInstr].mParams[1].mTarget = static_cast<uint32_t>(at);
        KvInstr& ins = Emit(11);
        if (!cond.empty()) {
            ins.mParams = {c, Target(1)};
            b.mHasNext = true;
            b.mNextInstr = at;
        } else {
            b.mHasNext = false;
            b.mHasElse = true;
        }
    }

    void Elif(const std::string& cond)
    {
        if (cond.empty()) { Fail("a condition is expected"); return; }
        if (BlockState* b = OpenIf("elif")) Branch(*b, cond);
    }

    void Else(const std::string& rest)
    {
        if (!rest.empty()) { Fail("\"else\" takes nothing (use \"elif\")"); return; }
        if (BlockState* b = OpenIf("else")) Branch(*b, "");
    }

    void EndIf(const std::string& rest)
    {
        if (!rest.empty()) { Fail("\"endif\" takes nothing"); return; }
        DropBlocksLeftOpen(false);
        if (mBlocks.empty() || mBlocks.back().mLoop) { Fail("\"endif\" without \"if\""); return; }
        BlockState b = mBlocks.back();
        mBlocks.pop_back();
        size_t at = Here();
        Emit(48);
        (*mCode)[b.mOpener].mParams[2].mTarget = static_cast<uint32_t>(at);
        if (b.mHasNext) (*mCode)[b.mNextInstr].mParams[1].mTarget = static_cast<uint32_t>(at);
        --mBlockDepth;
    }

    void Loop(const std::string& count)
    {
        KvParam c;
        Condition(count.empty() ? std::string("-1") : count, 0, c);
        BlockState b;
        b.mLoop = true;
        b.mLine = mLine;
        b.mIndent = mIndent;
        b.mOpener = Here();
        KvInstr& ins = Emit(55);
        ins.mParams = {c, Target(1)};
        mBlocks.push_back(b);
        ++mLoopDepth;
    }

    void EndLoop(const std::string& rest)
    {
        if (!rest.empty()) { Fail("\"endloop\" takes nothing"); return; }
        DropBlocksLeftOpen(true);
        if (mBlocks.empty() || !mBlocks.back().mLoop) { Fail("\"endloop\" without \"loop\""); return; }
        BlockState b = mBlocks.back();
        mBlocks.pop_back();
        size_t at = Here();
        Emit(58);
        (*mCode)[b.mOpener].mParams[1].mTarget = static_cast<uint32_t>(at);
        --mLoopDepth;
    }

    void Goto(const std::string& rest)
    {
        KvParam p;
        if (!LabelLiteral(rest, p)) return;
        Emit(42).mParams = {p};
    }

    void Gosub(const std::string& rest)
    {
        std::vector<std::string> args = SplitArgs(rest);
        if (args.empty()) { Fail("a label name is expected"); return; }
        // A label name is one word: what follows a blank or "=" is an
        // argument that lost its comma ("gosub SAY s1 = 1").
        const size_t end = args[0].find_first_of(" \t=");
        if (end != std::string::npos) {
            const std::string label = Trim(args[0].substr(0, end));
            const std::string argument = Trim(args[0].substr(end));
            if (label.empty()) { Fail("a label name is expected"); return; }
            if (argument[0] == '=') {
                Fail("a comma is missing between the label \"" + label + "\" and its argument (a label computed "
                     "while the game runs is called with call label = ...)");
                return;
            }
            Fail("a comma is missing between the label \"" + label + "\" and the argument \"" + argument +
                 "\" (write gosub " + label + ", " + argument + ")");
            return;
        }
        KvParam p;
        if (!LabelLiteral(args[0], p)) return;
        std::vector<KvParam> params = {p};
        args.erase(args.begin());
        if (!Arguments(43, args, params, true)) return;
        KvInstr& ins = Emit(43);
        ins.mParams = params;
        ins.mExtra = ExtraWord(43, params);
    }

    static uint16_t ExtraWord(int32_t command, const std::vector<KvParam>& params)
    {
        int32_t ints = 0, reals = 0, strs = 0;
        for (const KvParam& p : params) {
            int32_t id = p.mId;
            if (command == 79) ++id;   // results are ids 0-15, 16-31, 32-47
            if (id >= 1 && id <= 16) ints = std::max(ints, id);
            else if (id >= 17 && id <= 32) reals = std::max(reals, id - 16);
            else if (id >= 33 && id <= 48) strs = std::max(strs, id - 32);
        }
        return MakeExtraWord(ints, reals, strs);
    }

    // Compiles "name = expr" / "id += expr" / positional arguments.
    bool Arguments(int32_t command, const std::vector<std::string>& args, std::vector<KvParam>& params, bool namedOnly)
    {
        const KvCommandDef& def = StandardCommandDefs()[command];
        std::set<int32_t> used;
        for (const KvParam& p : params) used.insert(p.mId);
        int32_t positional = 0;
        bool named = false;
        for (const std::string& arg : args) {
            if (arg.empty()) return Fail("an empty parameter");
            size_t i = 0;
            while (i < arg.size() && IsIdentChar(arg[i])) ++i;
            size_t j = i;
            while (j < arg.size() && (arg[j] == ' ' || arg[j] == '\t')) ++j;
            uint8_t op = 0;
            bool isNamed = false;
            size_t valueAt = 0;
            if (i > 0 && j < arg.size()) {
                static const char* const kOps[] = {"+=", "-=", "*=", "/=", "="};
                for (int k = 0; k < 5; ++k) {
                    size_t n = std::char_traits<char>::length(kOps[k]);
                    if (arg.compare(j, n, kOps[k]) == 0 && (j + n >= arg.size() || arg[j + n] != '=')) {
                        op = static_cast<uint8_t>(k == 4 ? kArgOpSet : k + 1);
                        isNamed = true;
                        valueAt = j + n;
                        break;
                    }
                }
            }
            int32_t id;
            std::string value;
            std::string idText;   // the id as written
            if (isNamed) {
                std::string key = arg.substr(0, i);
                if (AllDigits(key)) {
                    id = DigitsValue(key, kMaxParamIds);   // beyond: no such id (below)
                    if (id < 0) id = kMaxParamIds;
                    idText = key;
                } else {
                    id = FindParamByName(command, key);
                }
                if (id < 0) {
                    const std::string nearest = NearestParamName(command, key);
                    return Fail("command \"" + def.mName + "\" has no parameter \"" + key + "\"" +
                                (nearest.empty() ? std::string() : " (the nearest parameter is \"" + nearest + "\")"));
                }
                value = Trim(arg.substr(valueAt));
                named = true;
            } else {
                if (namedOnly || named) return Fail("parameters by position come before those by name");
                id = positional++;
                value = arg;
            }
            if (id >= static_cast<int32_t>(def.mParams.size()) || id >= kMaxParamIds)
                return Fail("command \"" + def.mName + "\" has no parameter id " +
                            (idText.empty() ? std::to_string(id) : idText));
            if (!used.insert(id).second) return Fail("parameter \"" + def.mParams[id].mName + "\" is given twice");
            KvParam p;
            p.mId = static_cast<uint8_t>(id);
            p.mOp = op;
            if (!ParamValue(command, def.mParams[id], value, p)) return false;
            params.push_back(p);
        }
        if (params.size() > static_cast<size_t>(kMaxInstrParams)) return Fail("more than 99 parameters");
        return true;
    }

    bool ParamValue(int32_t command, const KvParamDef& def, const std::string& value, KvParam& p)
    {
        CompiledExpr e;
        if (!Expr(value, e)) return false;
        if (command == 108) {
            // A literal text piece: its bytes are the code, not evaluated.
            if (!e.mLiteral || !e.mText) return Fail("\"text\" takes a text literal");
            p.mExprKind = kExprIntText;
            p.mCode.assign(e.mTextValue.begin(), e.mTextValue.end());
            return true;
        }
        if (def.mKind == kArgString && !e.mText) return Fail("parameter \"" + def.mName + "\" takes a text (use str())");
        // A task started at a label written as a literal: the label must exist.
        if (command == 95 && def.mName == "label" && e.mLiteral && e.mText)
            mLabelUses.push_back({e.mTextValue, mLine, mFile});
        // Image and sound files named by a literal are checked against the
        // game's files when the game folder is built.
        if (e.mLiteral && e.mText && ((command == 1 && def.mName == "image") || (command == 89 && def.mName == "file")))
            mProgram.mResourceUses.push_back({command == 89, e.mTextValue, mFile, mLine});
        if (def.mKind == kArgNumber && e.mText && !e.mVarRef)
            return Fail("parameter \"" + def.mName + "\" takes a number (use num())");
        p.mExprKind = KindFor(def.mKind, e);
        p.mCode = e.mCode;
        return true;
    }

    void Command(int32_t command, const std::string& rest)
    {
        // Openers and branches need the targets that if / loop compute; a
        // close or loop end without its opener can still be written by number.
        bool closer = command == 48 || command == 58;
        if (command == 44 || command == 11 || command == 55 || (closer && !mByNumber)) {
            Fail("use if / elif / else / endif and loop / endloop for blocks and loops");
            return;
        }
        std::vector<KvParam> params;
        std::vector<std::string> args = SplitArgs(rest);
        if (command == 81) {
            // The text-block end carries its two marks in its first parameter
            // record: bytes 0-3 and the length field.
            int64_t marks[2] = {0, 0};
            if (args.size() > 2) { Fail("\"text_end\" takes at most two marks"); return; }
            for (size_t k = 0; k < args.size(); ++k) {
                CompiledExpr e;
                if (!Expr(args[k], e)) return;
                if (!e.mLiteral || e.mText || e.mReal) { Fail("a text mark is an integer constant"); return; }
                marks[k] = e.mIntValue;
            }
            KvParam p;
            uint32_t m0 = static_cast<uint32_t>(marks[0]);
            p.mId = static_cast<uint8_t>(m0);
            p.mUnused = static_cast<uint8_t>(m0 >> 8);
            p.mExprKind = static_cast<uint8_t>(m0 >> 16);
            p.mOp = static_cast<uint8_t>(m0 >> 24);
            p.mIsTarget = true;
            p.mTarget = static_cast<uint32_t>(marks[1]);
            Emit(81).mParams = {p};
            return;
        }
        if (!Arguments(command, args, params, false)) return;
        if (command == 2) WarnSelectorValues(args, params);
        if (command == 42 || command == 43) {
            bool hasLabel = std::any_of(params.begin(), params.end(), [](const KvParam& p) { return p.mId == 0; });
            if (!hasLabel) { Fail("the label parameter (id 0) is required"); return; }
            if (command == 42 && params.size() != 1) { Fail("\"jump\" takes only its label"); return; }
            // The label must be the first record.
            std::stable_sort(params.begin(), params.end(), [](const KvParam& a, const KvParam& b) {
                return (a.mId == 0) > (b.mId == 0);
            });
        }
        KvInstr& ins = Emit(static_cast<uint8_t>(command));
        ins.mParams = params;
        if (command == 43 || command == 79) ins.mExtra = ExtraWord(command, params);
    }

    // The operation parameters of cg_edit that only select their operation:
    // all but the resampling modes, rotate and text_style, whose own value
    // counts. Given another constant than 1 without "value", the author most
    // likely meant the value as the operation's amount ("blur = 6").
    static bool OnlySelectsCgOperation(int32_t id)
    {
        return id == 24 || (id >= 30 && id <= 62) || id >= 64;
    }
    void WarnSelectorValues(const std::vector<std::string>& args, const std::vector<KvParam>& params)
    {
        constexpr uint8_t kValueId = 9;
        for (const KvParam& p : params)
            if (p.mId == kValueId) return;
        const KvCommandDef& def = StandardCommandDefs()[2];
        for (size_t k = 0; k < params.size() && k < args.size(); ++k) {
            const KvParam& p = params[k];
            if (!OnlySelectsCgOperation(p.mId) || p.mId >= def.mParams.size()) continue;
            const size_t eq = args[k].find('=');
            if (eq == std::string::npos) continue;
            CompiledExpr e;
            std::string err;
            if (!CompileExpression(Trim(args[k].substr(eq + 1)), nullptr, e, err) || !e.mLiteral || e.mText ||
                e.mReal || e.mIntValue == 1)
                continue;
            const std::string& name = def.mParams[p.mId].mName;
            const std::string given = std::to_string(e.mIntValue);
            Warn("\"" + name + " = " + given + "\" only selects the operation: its value is not used, and the " +
                 "operation's amount is the parameter \"value\" (write " + name + " = 1, value = " + given + ")");
        }
    }

    void Assign(const std::string& target, uint8_t op, const std::string& value)
    {
        CompiledExpr t, v;
        if (!Expr(target, t) || !Expr(value, v)) return;
        if (!t.mVarRef) { Fail("the left side of an assignment is a variable"); return; }
        if (t.mVarType == kVarTypeString) {
            if (!v.mText) { Fail("a string variable takes a text (use str())"); return; }
            if (op > 1) { Fail("a string variable takes only = and +="); return; }
        } else if (v.mText) {
            Fail("a number variable takes a number (use num())");
            return;
        }
        KvParam tp;
        tp.mId = 0;
        tp.mOp = op;
        tp.mExprKind = kExprInt;
        tp.mCode = t.mCode;
        KvParam vp;
        vp.mId = 1;
        vp.mExprKind = t.mVarType == kVarTypeReal ? static_cast<uint8_t>(kExprReal) : KindFor(t.mVarType == kVarTypeString ? kArgString : kArgNumber, v);
        vp.mCode = v.mCode;
        Emit(53).mParams = {tp, vp};
    }
};

bool ParseFlag(const std::string& v, uint8_t& out, int32_t max)
{
    const int32_t n = DigitsValue(v, max);
    if (n < 0) return false;
    out = static_cast<uint8_t>(n);
    return true;
}

}  // namespace

bool ParseProjectSettings(const std::string& text, const std::string& fileName, KvProjectSettings& s,
                          std::vector<AsmDiagnostic>& diags)
{
    size_t before = diags.size();
    std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        int32_t line = static_cast<int32_t>(i + 1);
        std::string stmt = Trim(StripComment(lines[i]));
        if (stmt.empty()) continue;
        size_t eq = stmt.find('=');
        if (eq == std::string::npos) {
            diags.push_back({fileName, line, "\"key = value\" expected"});
            continue;
        }
        std::string key = Trim(stmt.substr(0, eq));
        std::string value = Trim(stmt.substr(eq + 1));
        auto bad = [&](const std::string& why) { diags.push_back({fileName, line, key + ": " + why}); };
        if (key == "title") {
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
                bad("a quoted text is expected (title = \"...\")");
                continue;
            }
            std::string t = value.substr(1, value.size() - 2);
            std::string cp;
            if (!Utf8ToCp932(t, cp)) bad("a character that code page 932 cannot hold");
            else if (cp.size() > 128) bad("at most 128 bytes");
            else s.mTitle = cp;
        } else if (key == "width" || key == "height" || key == "kvt_value") {
            bool neg = !value.empty() && value[0] == '-';
            if (!AllDigits(neg ? value.substr(1) : value) || value.size() > 10) { bad("a number is expected"); continue; }
            const int64_t wide = std::stoll(value);
            if (wide < INT32_MIN || wide > INT32_MAX) { bad("a number is expected"); continue; }
            const int32_t n = static_cast<int32_t>(wide);
            if (key == "width") s.mWidth = n;
            else if (key == "height") s.mHeight = n;
            else s.mVarValue = n;
        } else if (key == "image_order" || key == "sound_order") {
            bool image = key == "image_order";
            static const char* const kImage[] = {"png", "bmp", "jpg", "gif", "psb", "webp"};
            static const char* const kSound[] = {"ogg", "wav"};
            uint8_t codes[8] = {};
            size_t n = 0, cap = image ? 8 : 4;
            bool ok = true;
            for (const std::string& part : SplitArgs(value)) {
                uint8_t code = 0;
                size_t count = image ? 6 : 2;
                for (size_t k = 0; k < count; ++k)
                    if (part == (image ? kImage[k] : kSound[k])) code = static_cast<uint8_t>(k + 1);
                if (!code || n >= cap) { ok = false; break; }
                codes[n++] = code;
            }
            if (!ok) { bad("a list of known extensions is expected"); continue; }
            if (image) std::copy(codes, codes + 8, s.mImageOrder);
            else std::copy(codes, codes + 4, s.mSoundOrder);
        } else {
            struct Flag { const char* mKey; uint8_t* mField; int32_t mMax; };
            Flag flags[] = {
                {"visible", &s.mVisible, 1}, {"game_thread", &s.mGameThread, 1}, {"debug", &s.mDebug, 1},
                {"sound", &s.mSoundMode, 2}, {"resizable", &s.mResizable, 1}, {"framed", &s.mFramed, 1},
                {"loose_first_unpacked", &s.mLooseFirstUnpacked, 1}, {"loose_first_packed", &s.mLooseFirstPacked, 1},
            };
            bool known = false;
            for (Flag& f : flags) {
                if (key != f.mKey) continue;
                known = true;
                if (!ParseFlag(value, *f.mField, f.mMax)) bad("0 to " + std::to_string(f.mMax) + " expected");
            }
            if (!known) diags.push_back({fileName, line, "unknown setting \"" + key + "\""});
        }
    }
    if (diags.size() == before) {
        bool sized = s.mWidth != 0 || s.mHeight != 0;
        if (sized && (s.mWidth < 128 || s.mWidth > 8192 || s.mHeight < 16 || s.mHeight > 8192))
            diags.push_back({fileName, 1, "the game size is 128 to 8192 by 16 to 8192 (or 0 by 0 for the desktop)"});
    }
    return diags.size() == before;
}

bool AssembleScripts(const std::vector<AsmSourceFile>& files, AsmProgram& program, std::vector<AsmDiagnostic>& diags)
{
    Assembler a(program, diags);
    return a.Run(files);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildKvbinFiles(const AsmProgram& program)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("kvcfg.kbn", WriteProjectConfig(program.mSettings));
    files.emplace_back("kve.kbn", WriteMessageFile(StandardMessages()));
    files.emplace_back("kvc.kbn", WriteStandardCommandFile());
    files.emplace_back("kvt.kbn", WriteVariableCount(program.mMaxVarId, program.mSettings.mVarValue));
    files.emplace_back("kvt_list.kbn", WriteScriptFileList(program.mFileList));
    std::vector<KvVarDef> vars = SystemVars().mDefs;
    vars.insert(vars.end(), program.mVars.begin(), program.mVars.end());
    files.emplace_back("kvv.kbn", WriteVariableDefs(vars));
    files.emplace_back("kvl.kbn", WriteLabelFile(program.mLabels));
    for (size_t i = 0; i < program.mScripts.size(); ++i)
        files.emplace_back(ScriptFileName(static_cast<int32_t>(i)), WriteScriptFile(program.mScripts[i]));
    return files;
}
