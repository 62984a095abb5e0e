// Math, random, CRC-32, integer texts, the pseudo-3D depth and scale, the
// engine switches and the commands that only check their parameters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "include/command_args.h"
#include "include/command_handlers.h"
#include "include/expr_code.h"
#include "include/safe_math.h"
#include "include/script_variable.h"
#include "resources/checksums.h"
#include "shell/messages.h"
#include "vm/data_commands.h"
#include "vm/expr.h"

// Computes values for scripts: parameters are fetched, read through their expression kind, and the
// result goes into script variables or, for the switches, into this byte table. CmdMath picks one
// operation and hands ranges and integer texts to RandomInRange and EvalIntText. Random numbers
// come from one shared generator state, which SeedRandom restarts and NextRandom advances and
// refills. The text parser likewise works in a single static instance that EvalIntText resets on
// entry. The switches listed start at 1 and keep their state until CmdSetSwitches is given a new
// value.
uint8_t g_engineSwitches[kEngineSwitchCount] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

namespace {

// MT19937: 624 words of state, the standard twist and tempering.
constexpr int32_t kMtN = 624;
constexpr int32_t kMtM = 397;
uint32_t s_mt[kMtN];
// Below kMtN this is the next word to hand out, kMtN means the block is used up, and kMtN + 1
// makes the first draw seed itself.
int32_t s_mtIndex = kMtN + 1;   // not seeded yet

void Twist()
{
    // The block is rewritten in place, so later words build on words already renewed: word 227
    // uses (227 + 397) % 624 = word 0 of the new block.
    for (int32_t i = 0; i < kMtN; ++i) {
        uint32_t y = (s_mt[i] & 0x80000000u) | (s_mt[(i + 1) % kMtN] & 0x7FFFFFFFu);
        uint32_t v = s_mt[(i + kMtM) % kMtN] ^ (y >> 1);
        if (y & 1u) v ^= 0x9908B0DFu;
        s_mt[i] = v;
    }
    s_mtIndex = 0;
}

// ---------------------------------------------------------------------------
// The integer-expression parser over a text.

constexpr size_t kIntTextSize = 1024;   // the text holds at most 1,023 bytes
constexpr size_t kNumberSize = 128;     // a number holds at most 127 digits

// Recursive descent over a fixed text: Expression handles + and -, Term handles *, / and %, and
// Factor numbers and brackets, so 2+3*4 gives 14. Peek finds the token at mPos without moving;
// Take moves past it.
struct IntTextParser {
    char mText[kIntTextSize];
    size_t mPos = 0;
    // The current token: 0 end, 'n' a number (value in mNumber), else the byte.
    int32_t mTok = 0;
    int64_t mNumber = 0;
    size_t mTokEnd = 0;

    void Peek()
    {
        size_t p = mPos;
        while (mText[p] == ' ' || mText[p] == '\t') ++p;
        char c = mText[p];
        if (c == '\0' || c == '\n') {
            mTok = 0;
            mTokEnd = p;
            return;
        }
        if (c >= '0' && c <= '9') {
            char digits[kNumberSize];
            size_t n = 0;
            while (mText[p] >= '0' && mText[p] <= '9') {
                if (n < kNumberSize - 1) digits[n++] = mText[p];
                ++p;
            }
            digits[n] = '\0';
            // Unsigned arithmetic wraps modulo 2^64 instead of overflowing: 18446744073709551615
            // becomes -1.
            uint64_t v = 0;
            for (size_t i = 0; i < n; ++i) v = v * 10 + static_cast<uint64_t>(digits[i] - '0');
            mNumber = static_cast<int64_t>(v);
            mTok = 'n';
            mTokEnd = p;
            return;
        }
        mTok = static_cast<uint8_t>(c);
        mTokEnd = p + 1;
    }
    void Take() { mPos = mTokEnd; }

    // An operator is consumed only when something follows it.
    bool TakeOperator()
    {
        // The position is put back when the text ends after the operator, so a trailing one is
        // ignored: 5+ gives 5.
        size_t save = mPos;
        Take();
        Peek();
        if (mTok == 0) {
            mPos = save;
            Peek();
            return false;
        }
        return true;
    }

    int64_t Factor()
    {
        Peek();
        if (mTok == 'n') {
            Take();
            return mNumber;
        }
        if (mTok == '(') {
            Take();
            int64_t v = Expression();
            Peek();
            if (mTok == ')') Take();
            return v;
        }
        return 0;
    }

    int64_t Term()
    {
        int64_t v = Factor();
        for (;;) {
            Peek();
            int32_t op = mTok;
            if (op != '*' && op != '/' && op != '%') return v;
            if (!TakeOperator()) return v;
            int64_t r = Factor();
            // A zero divisor leaves the left value as it is: 7/0*2 gives 14.
            if (op == '*') v = WrapMul64(v, r);
            else if (r != 0) v = op == '/' ? SafeDiv64(v, r) : SafeMod64(v, r);
        }
    }

    int64_t Expression()
    {
        Peek();
        bool negate = false;
        // A leading sign covers the whole first term, so -7%4 is -(7%4) = -3.
        if (mTok == '+' || mTok == '-') {
            negate = mTok == '-';
            if (!TakeOperator()) return 0;
        }
        int64_t v = Term();
        if (negate) v = WrapNeg64(v);
        for (;;) {
            Peek();
            int32_t op = mTok;
            if (op != '+' && op != '-') return v;
            if (!TakeOperator()) return v;
            int64_t r = Term();
            v = op == '+' ? WrapAdd64(v, r) : WrapSub64(v, r);
        }
    }
};

// Command parameters.
const uint8_t* ParamCode(int32_t id) { return ArgPresent(id) ? g_argCode[ArgSlot(id)] : nullptr; }
int32_t ParamKind(int32_t id)
{
    int32_t k = g_argExprKind[ArgSlot(id)];
    return (k >= 1 && k <= 4) ? k : kExprInt;
}
double RealOf(int32_t id, bool alwaysReal)
{
    const uint8_t* c = ParamCode(id);
    if (!c) return 0.0;
    uint32_t len = static_cast<uint32_t>(g_argLen[ArgSlot(id)]);
    return alwaysReal ? g_exprEval.mRealAlways[ParamKind(id)](c, len) : g_exprEval.mReal[ParamKind(id)](c, len);
}
int64_t IntOf(int32_t id)
{
    const uint8_t* c = ParamCode(id);
    return c ? g_exprEval.mInt[ParamKind(id)](c, static_cast<uint32_t>(g_argLen[ArgSlot(id)])) : 0;
}

int32_t CheckArgsOnly(int32_t command) { return FetchCommandArgs(command) != 0 ? -1 : 0; }

}  // namespace

void SeedRandom(uint32_t seed)
{
    s_mt[0] = seed;
    for (int32_t i = 1; i < kMtN; ++i)
        s_mt[i] = 1812433253u * (s_mt[i - 1] ^ (s_mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
    s_mtIndex = kMtN;
}

uint32_t NextRandom()
{
    // The order of the two tests matters: default seeding sets the index to kMtN, which the second
    // test then sees.
    if (s_mtIndex > kMtN) SeedRandom(5489u);
    if (s_mtIndex >= kMtN) Twist();
    uint32_t y = s_mt[s_mtIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Both ends are included and may come in either order. For 5 and 2, lo is 2 and the width 4; a
// draw of 10 gives 10 % 4 = 2 and the result 4.
int64_t RandomInRange(int64_t a, int64_t b)
{
    int64_t lo = a < b ? a : b;
    int64_t hi = a < b ? b : a;
    // The width in unsigned arithmetic: never overflows; the whole 64-bit
    // range wraps to 0 and takes the random number as it is.
    uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    uint64_t r = NextRandom();
    if (width != 0) r %= width;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + r);
}

int64_t EvalIntText(const char* text)
{
    static IntTextParser s_parser;
    IntTextParser& p = s_parser;
    // The copy is bounded by its buffer.
    size_t n = 0;
    // A null text counts as empty and evaluates to 0; text beyond 1,023 bytes is cut off.
    if (text)
        while (n < kIntTextSize - 1 && text[n]) ++n;
    if (n) std::memcpy(p.mText, text, n);
    p.mText[n] = '\0';
    p.mPos = 0;
    return p.Expression();
}

// Command 60.
int32_t CmdMath()
{
    if (FetchCommandArgs(60) != 0) return -1;
    // Without an output element nothing is computed or stored.
    if (!ArgPresent(0)) return 0;
    int32_t outId = g_argVarId[ArgSlot(0)];
    int64_t outIndex = g_argVarIndex[ArgSlot(0)];
    auto real = [&](double v) { SetVarReal(outId, outIndex, v); return 0; };
    auto integer = [&](int64_t v) { SetVarInt(outId, outIndex, v); return 0; };
    // The first selector present decides, in the order tested here: with ids 4 and 7 both given,
    // the sine is stored. Ids 1 and 2 carry numbers and id 3 a text.
    if (ArgPresent(4)) return real(std::sin(RealOf(1, true)));
    if (ArgPresent(7)) return real(std::cos(RealOf(1, true)));
    if (ArgPresent(10)) return real(std::tan(RealOf(1, false)));
    if (ArgPresent(5)) return real(std::asin(RealOf(1, false)));
    if (ArgPresent(8)) return real(std::acos(RealOf(1, false)));
    if (ArgPresent(6)) return real(std::sinh(RealOf(1, false)));
    if (ArgPresent(9)) return real(std::cosh(RealOf(1, false)));
    if (ArgPresent(13)) return real(std::tanh(RealOf(1, false)));
    if (ArgPresent(11)) return real(std::atan(RealOf(1, false)));
    if (ArgPresent(12)) {
        // The first value is read into a local because C++ leaves the order of evaluating call
        // arguments open.
        double y = RealOf(1, false);
        return real(std::atan2(y, RealOf(2, false)));
    }
    if (ArgPresent(14)) return real(RealOf(1, false));
    if (ArgPresent(15)) {
        // The absolute value keeps the parameter's type; a missing parameter or another kind
        // leaves the output variable untouched.
        if (!ParamCode(1)) return 0;
        int32_t kind = g_argExprKind[ArgSlot(1)];
        if (kind == kExprInt) {
            int64_t v = IntOf(1);
            return integer(v < 0 ? WrapNeg64(v) : v);
        }
        if (kind == kExprReal) return real(std::fabs(RealOf(1, true)));
        return 0;
    }
    if (ArgPresent(16)) return real(std::exp(RealOf(1, false)));
    if (ArgPresent(17)) return real(std::log(RealOf(1, false)));
    if (ArgPresent(18)) return real(std::log10(RealOf(1, false)));
    if (ArgPresent(19)) {
        double x = RealOf(1, false);
        return real(std::pow(x, RealOf(2, false)));
    }
    if (ArgPresent(20)) {
        int64_t a = IntOf(1);
        int64_t b = IntOf(2);
        return integer(RandomInRange(a, b));
    }
    if (ArgPresent(21)) {
        const char* t = ArgStr(3);
        return integer(static_cast<int64_t>(Crc32(t, std::strlen(t))));
    }
    if (ArgPresent(22)) return integer(EvalIntText(ArgStr(3)));
    return 0;
}

// Command 61: position and scale of an object in a pseudo-3D view. A is an
// integer variable and B a real one; an element of another type reads as 0.
int32_t CmdDepthScale()
{
    if (FetchCommandArgs(61) != 0) return -1;
    if (!ArgPresent(0) || !ArgPresent(1)) return 0;
    int32_t aId = g_argVarId[ArgSlot(0)];
    int32_t bId = g_argVarId[ArgSlot(1)];
    auto A = [&](int64_t k) { return GetVarInt(aId, k); };
    auto B = [&](int64_t k) { return GetVarReal(bId, k); };
    // Depth becomes scale as a power of two: +100 doubles, -100 halves and 0 gives 1.
    auto P = [](double x) { return std::pow(2.0, x / 100.0); };
    double s = B(5) + B(30);
    double X, Y, S1, S2;
    // With A(7) set, the depth scaling is skipped: B(13) = 320, B(18) = 50 and B(16) = 200 give X
    // = 320 - 100 = 220.
    if (A(7) != 0) {
        X = B(13) - B(18) * B(16) / 100.0;
        Y = B(14) - B(19) * B(17) / 100.0;
        S1 = B(16);
        S2 = B(17);
    } else {
        double p = P(B(27) - B(8) + s);
        double q = P(B(27) - B(15) + s);
        double kx = B(20) / 100.0;
        double ky = B(21) / 100.0;
        X = ((B(6) - B(9)) - (B(3) + B(28)) * kx) * p + B(11) * kx + static_cast<double>(A(5)) * 0.5;
        Y = ((B(7) - B(10)) - (B(4) + B(29)) * ky) * p + B(12) * ky + static_cast<double>(A(6)) * 0.5;
        if (A(1) != A(2)) {
            X += B(9) * p;
            Y += B(10) * p;
            if (A(4) == 0) {
                X += (B(13) * kx - B(18)) * q;
                Y += (B(14) * ky - B(19)) * q;
            } else {
                // This q replaces the earlier one for the rest of the branch, so it also affects
                // the sizes S1 and S2.
                q = P(B(27) - B(24) + s);
                X += ((B(13) + B(22)) * kx - B(18) - B(25)) * q;
                Y += ((B(14) + B(23)) * ky - B(19) - B(26)) * q;
            }
        }
        // When A(1) and A(2) differ, the full B(18) was subtracted above, and this gives back the
        // part beyond the size percentage: with B(18) = 40, B(16) = 50 and q = 1, -40 + 20 leaves
        // -20.
        X += B(18) * (100.0 - B(16)) * q / 100.0;
        Y += B(19) * (100.0 - B(17)) * q / 100.0;
        S1 = B(16) * q;
        S2 = B(17) * q;
    }
    SetVarReal(bId, 31, X);
    SetVarReal(bId, 32, Y);
    SetVarReal(bId, 33, S1);
    SetVarReal(bId, 34, S2);
    return 0;
}

// Command 14: parameter id k (3 to 123) sets switch k - 2.
int32_t CmdSetSwitches()
{
    if (FetchCommandArgs(14) != 0) return -1;
    // Id 3 sets switch 1 and id 123 switch 121; absent ones keep their state. Only the low byte is
    // stored, so 256 becomes 0.
    for (int32_t k = 3; k <= 123; ++k)
        if (ArgPresent(k)) g_engineSwitches[k - 2] = static_cast<uint8_t>(ArgInt(k));
    return 0;
}

// The values are dropped: a failed fetch gives -1 and anything else 0, with no variable or switch
// written here.
int32_t CmdCheckArgs15() { return CheckArgsOnly(15); }
int32_t CmdCheckArgs66() { return CheckArgsOnly(66); }
int32_t CmdCheckArgs67() { return CheckArgsOnly(67); }
int32_t CmdCheckArgs68() { return CheckArgsOnly(68); }
int32_t CmdCheckArgs76() { return CheckArgsOnly(76); }
int32_t CmdCheckArgs99() { return CheckArgsOnly(99); }
int32_t CmdCheckArgs101() { return CheckArgsOnly(101); }
