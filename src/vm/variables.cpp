// Numbered script variables: records, element storage, accessors and the
// element compound-assignment tables.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "include/safe_math.h"
#include "include/script_variable.h"
#include "shell/messages.h"

// Indexed directly by variable number; g_nVariables is the bound that VarRecord tests, so the two
// have to change together.
ScriptVariable** g_ppVariables = nullptr;
int32_t g_nVariables = 0;
IntElemOp g_intElemOps[kElemOpCount];
RealElemOp g_realElemOps[kElemOpCount];

ScriptVariable* VarRecord(int32_t id)
{
    // The table entry itself may also be null, so callers test the result and not just the id.
    if (id < 0 || id >= g_nVariables || !g_ppVariables) return nullptr;
    return g_ppVariables[id];
}

namespace {

// The record and the element position, or null when the element is outside
// the variable (the index is taken as a signed 32-bit number).
ScriptVariable* Element(int32_t id, int64_t index, int32_t* pos)
{
    ScriptVariable* v = VarRecord(id);
    if (!v) return nullptr;
    // The cast keeps the low 32 bits: 4294967299 picks element 3, and 4294967295 becomes -1 and is
    // refused by the range test.
    int32_t i = static_cast<int32_t>(index);
    if (i < 0 || i >= v->mCount) return nullptr;
    *pos = i;
    return v;
}

// Stores a text into a string element; the buffer grows and never shrinks.
int32_t StoreElementText(ScriptVariable* v, int32_t i, const char* bytes, size_t length)
{
    if (!v->mStrs || !v->mStrCaps) return -1;
    // Room is counted with the terminator. An element holding "hello" has capacity 6: "hi" needs 3
    // and reuses the buffer, "hello!" needs 7 and reallocates.
    if (length + 1 > v->mStrCaps[i] || !v->mStrs[i]) {
        // The result goes into a temporary first, because a failed realloc leaves the old block
        // alive; the element then keeps its old text and capacity.
        char* p = static_cast<char*>(std::realloc(v->mStrs[i], length + 1));
        if (!p) {
            ReportScriptErrorText(100010, 1);
            return -1;
        }
        v->mStrs[i] = p;
        v->mStrCaps[i] = static_cast<uint32_t>(length + 1);
    }
    if (length) std::memcpy(v->mStrs[i], bytes, length);
    v->mStrs[i][length] = '\0';
    return 0;
}

}  // namespace

int64_t GetVarInt(int32_t id, int64_t index)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v) return 0;
    // Ids below kFirstUserVariable get their value from the system reader, which is handed the
    // index as it came. Their record serves here just for the range test, and the type test below
    // covers user variables alone.
    if (id < kFirstUserVariable) return ReadSysVarInt(id, index);
    // Reading does not convert: a real variable read as an integer gives 0, although SetVarInt and
    // SetVarReal do convert when they store.
    return (v->mType == kVarInt && v->mInts) ? v->mInts[i] : 0;
}

double GetVarReal(int32_t id, int64_t index)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v) return 0.0;
    if (id < kFirstUserVariable) return ReadSysVarReal(id, index);
    return (v->mType == kVarReal && v->mReals) ? v->mReals[i] : 0.0;
}

// The pointer returned is the element's own buffer. A later store into that element can overwrite
// or move it, and a new element set frees it, so a caller that keeps the text has to copy it.
const char* GetVarString(int32_t id, int64_t index)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v || v->mType != kVarString || !v->mStrs) return nullptr;
    if (id < kFirstUserVariable) {
        // The produced text is kept in the system variable's own element.
        static char s_buffer[kVarTextSize];
        ReadSysVarString(id, s_buffer, index);
        // Bounds the strlen below even when the text fills the whole buffer.
        s_buffer[kVarTextSize - 1] = '\0';
        if (StoreElementText(v, i, s_buffer, std::strlen(s_buffer)) != 0) return nullptr;
    }
    return v->mStrs[i];
}

int32_t SetVarInt(int32_t id, int64_t index, int64_t value)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v) return -1;
    if (v->mType == kVarInt && v->mInts) {
        v->mInts[i] = value;
        return 0;
    }
    if (v->mType == kVarReal && v->mReals) {
        // Above 2^53 a double cannot hold each integer: 9007199254740993 is kept as
        // 9007199254740992.
        v->mReals[i] = static_cast<double>(value);
        return 0;
    }
    // Only a string variable is reported as a script error; a missing element or element set gives
    // a silent -1.
    if (v->mType == kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    return -1;
}

int32_t SetVarReal(int32_t id, int64_t index, double value)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v) return -1;
    if (v->mType == kVarReal && v->mReals) {
        v->mReals[i] = value;
        return 0;
    }
    if (v->mType == kVarInt && v->mInts) {
        // Converted by a helper because a plain cast of a double outside the int64_t range is
        // undefined in C++.
        v->mInts[i] = TruncToInt64(value);
        return 0;
    }
    if (v->mType == kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    return -1;
}

int32_t SetVarString(int32_t id, int64_t index, const char* text)
{
    // A null text is stored as a text of length 0 and is not refused.
    return SetVarStringBytesChecked(id, index, text ? text : "", text ? std::strlen(text) : 0);
}

int32_t SetVarStringBytes(int32_t id, int64_t index, const char* bytes, size_t length)
{
    // The callers have tested the element; a record that is not a string
    // variable still gets nothing written.
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v || v->mType != kVarString) return 0;
    // The result is 0 whatever the store gives; a caller that needs the outcome uses
    // SetVarStringBytesChecked.
    StoreElementText(v, i, bytes, length);
    return 0;
}

int32_t SetVarStringBytesChecked(int32_t id, int64_t index, const char* bytes, size_t length)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    if (!v) return -1;
    if (v->mType != kVarString) {
        ReportScriptErrorText(101140, 1);
        return -1;
    }
    return StoreElementText(v, i, bytes, length);
}

int64_t CountVarElements(const ScriptVariable* v)
{
    // Starting from 1 makes a variable without dimensions a single element. Dimensions 3 and 4
    // give 12, and a dimension of 0 gives 0, which PrepareAlloc refuses.
    int64_t n = 1;
    for (int32_t j = 0; j < v->mDimCount && j < kMaxVarDims; ++j) {
        n *= v->mDims[j];
        // Tested after each factor, so the product stops growing as soon as it passes the limit.
        if (n > kMaxVarElements) return -1;
    }
    return n;
}

// mCount must still describe mStrs when this runs. It leaves mCount and mType alone, so the caller
// sets them next; the nulled pointers make a second call harmless.
void FreeVarElements(ScriptVariable* v)
{
    if (v->mStrs) {
        for (int64_t i = 0; i < v->mCount; ++i) std::free(v->mStrs[i]);
    }
    std::free(v->mStrs);
    std::free(v->mStrCaps);
    std::free(v->mInts);
    std::free(v->mReals);
    v->mStrs = nullptr;
    v->mStrCaps = nullptr;
    v->mInts = nullptr;
    v->mReals = nullptr;
}

namespace {

// Sets the type and the element count of a new element set, freeing the old one.
ScriptVariable* PrepareAlloc(int32_t id, uint8_t type, int64_t* count)
{
    ScriptVariable* v = VarRecord(id);
    if (!v) return nullptr;
    // The size is checked before anything is freed, so a refused size leaves the old elements and
    // their type in place.
    int64_t n = CountVarElements(v);
    if (n < 0) {
        ReportScriptError(101100, 1, static_cast<int64_t>(kMaxVarElements));
        return nullptr;
    }
    if (n == 0) {
        ReportScriptErrorText(101110, 1);
        return nullptr;
    }
    // The old elements are freed by the old count (mCount is still theirs).
    FreeVarElements(v);
    v->mType = type;
    v->mCount = n;
    *count = n;
    return v;
}

// At least one element is asked for, since malloc may answer a request for 0 bytes with null,
// which would look like a lack of memory.
size_t AllocBytes(int64_t count, size_t each) { return static_cast<size_t>(count > 0 ? count : 1) * each; }

// A new number element set of the variable's size, every element the value.
template <typename T>
int32_t AllocFilled(int32_t id, uint8_t type, T* ScriptVariable::*elements, T value)
{
    int64_t n;
    ScriptVariable* v = PrepareAlloc(id, type, &n);
    if (!v) return -1;
    T* e = static_cast<T*>(std::malloc(AllocBytes(n, sizeof(T))));
    // The member pointer selects mInts or mReals, and T ties it to the matching element size.
    v->*elements = e;
    if (!e) {
        // With a count of 0, Element refuses each index, so the missing array is not reached.
        v->mCount = 0;
        ReportScriptErrorText(100010, 1);
        return -1;
    }
    for (int64_t i = 0; i < n; ++i) e[i] = value;
    return 0;
}

}  // namespace

int32_t AllocVarInts(int32_t id, int64_t value) { return AllocFilled(id, kVarInt, &ScriptVariable::mInts, value); }

int32_t AllocVarReals(int32_t id, double value) { return AllocFilled(id, kVarReal, &ScriptVariable::mReals, value); }

int32_t AllocVarStrings(int32_t id, const char* text, size_t length)
{
    int64_t n;
    ScriptVariable* v = PrepareAlloc(id, kVarString, &n);
    if (!v) return -1;
    // Zeroed pointers matter here: if the second allocation fails, FreeVarElements walks the
    // elements and free ignores the null ones.
    v->mStrs = static_cast<char**>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(char*)));
    v->mStrCaps = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(uint32_t)));
    if (!v->mStrs || !v->mStrCaps) {
        FreeVarElements(v);
        v->mCount = 0;
        ReportScriptErrorText(100010, 1);
        return -1;
    }
    for (int64_t i = 0; i < n; ++i) {
        char* p = static_cast<char*>(std::malloc(length + 1));
        if (!p) {
            v->mCount = i;   // only the elements made so far are freed later
            ReportScriptErrorText(100010, 1);
            return -1;
        }
        // Each element gets its own copy, so that later stores can resize one without touching the
        // others.
        if (length) std::memcpy(p, text, length);
        p[length] = '\0';
        v->mStrs[i] = p;
        v->mStrCaps[i] = static_cast<uint32_t>(length + 1);
    }
    return 0;
}

namespace {

// A number element of a variable of the given type, or null.
template <typename T>
T* NumberElement(int32_t id, int64_t index, uint8_t type, T* ScriptVariable::*elements)
{
    int32_t i;
    ScriptVariable* v = Element(id, index, &i);
    // The type has to match exactly, so an integer operation on a real variable does nothing and
    // no value is converted.
    if (!v || v->mType != type || !(v->*elements)) return nullptr;
    return &(v->*elements)[i];
}
int64_t* IntElement(int32_t id, int64_t index) { return NumberElement(id, index, kVarInt, &ScriptVariable::mInts); }
double* RealElement(int32_t id, int64_t index) { return NumberElement(id, index, kVarReal, &ScriptVariable::mReals); }

// kOp is the slot number in the table, fixed at compile time, so each instance keeps one branch of
// the switch; default is slot 8, exclusive or.
template <int32_t kOp>
void IntElemOpT(int32_t id, int64_t index, int64_t value)
{
    int64_t* e = IntElement(id, index);
    if (!e) return;
    switch (kOp) {
    case 0: *e = value; break;
    case 1: *e = WrapAdd64(*e, value); break;
    case 2: *e = WrapSub64(*e, value); break;
    case 3: *e = WrapMul64(*e, value); break;
    // A zero divisor leaves the element as it was, here and in the remainder. INT64_MIN / -1 has
    // no 64-bit result, hence the helper.
    case 4: if (value != 0) *e = SafeDiv64(*e, value); break;
    case 5: if (value != 0) *e = SafeMod64(*e, value); break;
    case 6: *e &= value; break;
    case 7: *e |= value; break;
    default: *e ^= value; break;
    }
}

template <int32_t kOp>
void RealElemOpT(int32_t id, int64_t index, double value)
{
    double* e = RealElement(id, index);
    if (!e) return;
    bool noDivisor = value == 0.0 || std::isnan(value);
    // The remainder and the bit operations work on whole numbers and write the result back as a
    // double.
    int64_t a = TruncToInt64(*e), b = TruncToInt64(value);
    switch (kOp) {
    case 0: *e = value; break;
    case 1: *e += value; break;
    case 2: *e -= value; break;
    case 3: *e *= value; break;
    case 4: if (!noDivisor) *e /= value; break;
    // 0.5 passes the noDivisor test but truncates to 0, so b is tested too. With 7.9 and 2.5 the
    // result is 7 % 2 = 1.0.
    case 5: if (!noDivisor && b != 0) *e = static_cast<double>(SafeMod64(a, b)); break;
    case 6: *e = static_cast<double>(a & b); break;
    case 7: *e = static_cast<double>(a | b); break;
    default: *e = static_cast<double>(a ^ b); break;
    }
}

}  // namespace

// Both tables use the same numbering, so an operator's number selects its integer and its real
// form alike. Running it again writes the same entries.
void InstallElementAssignOps()
{
    g_intElemOps[0] = IntElemOpT<0>;
    g_intElemOps[1] = IntElemOpT<1>;
    g_intElemOps[2] = IntElemOpT<2>;
    g_intElemOps[3] = IntElemOpT<3>;
    g_intElemOps[4] = IntElemOpT<4>;
    g_intElemOps[5] = IntElemOpT<5>;
    g_intElemOps[6] = IntElemOpT<6>;
    g_intElemOps[7] = IntElemOpT<7>;
    g_intElemOps[8] = IntElemOpT<8>;
    g_realElemOps[0] = RealElemOpT<0>;
    g_realElemOps[1] = RealElemOpT<1>;
    g_realElemOps[2] = RealElemOpT<2>;
    g_realElemOps[3] = RealElemOpT<3>;
    g_realElemOps[4] = RealElemOpT<4>;
    g_realElemOps[5] = RealElemOpT<5>;
    g_realElemOps[6] = RealElemOpT<6>;
    g_realElemOps[7] = RealElemOpT<7>;
    g_realElemOps[8] = RealElemOpT<8>;
}

namespace {
// Fills the tables during static initialisation, before main. Initialisers in other source files
// have no fixed order against this one and cannot count on the tables.
struct ElemOpsInit {
    ElemOpsInit() { InstallElementAssignOps(); }
} s_elemOpsInit;
}  // namespace
