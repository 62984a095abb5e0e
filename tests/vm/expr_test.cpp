#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "include/engine_state.h"
#include "include/script_variable.h"
#include "shell/messages.h"
#include "vm/expr.h"
#include "vm/project_files.h"
#include "vm/vm_builders.h"

namespace {

// A variable table with a few variables made in memory.
class ExprTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProjectTables();
        Bytes kvt;
        PutU32(kvt, 0);
        PutU32(kvt, 555);
        PutU32(kvt, 1300);
        PutU32(kvt, 0);
        uint8_t* img = static_cast<uint8_t*>(std::malloc(kvt.size()));
        std::memcpy(img, kvt.data(), kvt.size());
        ASSERT_EQ(ParseVariableCount(img, kvt.size()), 0);
        Define(1000, kVarInt, {});
        AllocVarInts(1000, 42);
        Define(1001, kVarInt, {3, 4});
        AllocVarInts(1001, 0);
        for (int i = 0; i < 12; ++i) SetVarInt(1001, i, 100 + i);
        Define(1002, kVarReal, {});
        AllocVarReals(1002, 2.5);
        Define(1003, kVarString, {2});
        AllocVarStrings(1003, "abc", 3);
        Define(1200, kVarInt, {10});
        AllocVarInts(1200, 7);
        Define(50, kVarInt, {});
        AllocVarInts(50, 0);
        Define(52, kVarString, {});
        AllocVarStrings(52, "", 0);
        Define(70, kVarInt, {});
        AllocVarInts(70, 0);
        Define(127, kVarString, {256});
        AllocVarStrings(127, "", 0);
        g_bQuitRequested = 0;
        InstallExprOpcodes(1);
    }
    void TearDown() override
    {
        ResetProjectTables();
        g_bQuitRequested = 0;
        InstallExprOpcodes(1);
        g_bExprRefOnly = 0;
    }
    static void Define(int32_t id, uint8_t type, std::vector<uint32_t> dims)
    {
        ScriptVariable* v = VarRecord(id);
        v->mType = type;
        v->mDimCount = uint8_t(dims.size());
        for (size_t j = 0; j < dims.size(); ++j) v->mDims[j] = dims[j];
    }
    static int64_t Int(const Expr& e) { return EvalExprInt(e.mCode.data(), uint32_t(e.mCode.size())); }
    static double Real(const Expr& e) { return EvalExprReal(e.mCode.data(), uint32_t(e.mCode.size())); }
    static std::string Str(const Expr& e, int32_t kind = kExprIntText)
    {
        static char buf[kExprTextSize];
        std::memset(buf, 'x', sizeof buf);
        g_exprEval.mString[kind](buf, e.mCode.data(), uint32_t(e.mCode.size()));
        return buf;
    }
};

struct IntCase {
    const char* mName;
    Expr mExpr;
    int64_t mWant;
    int32_t mResult;   // RunExprCode result
};

TEST_F(ExprTest, IntegerTable)
{
    const IntCase cases[] = {
        {"7/2", Expr().I(7).I(2).Op('/'), 3, 0},
        {"-7/2", Expr().I(-7).I(2).Op('/'), -3, 0},
        {"7/0", Expr().I(7).I(0).Op('/'), 0, 0},
        {"7%-2", Expr().I(7).I(-2).Op('%'), 1, 0},
        {"-7%2", Expr().I(-7).I(2).Op('%'), -1, 0},
        {"7%0", Expr().I(7).I(0).Op('%'), 0, 0},
        {"MIN/-1", Expr().I(INT64_MIN).I(-1).Op('/'), INT64_MIN, 0},
        {"MIN%-1", Expr().I(INT64_MIN).I(-1).Op('%'), 0, 0},
        {"MAX+1 wraps", Expr().I(INT64_MAX).I(1).Op('+'), INT64_MIN, 0},
        {"MIN*-1 wraps", Expr().I(INT64_MIN).I(-1).Op('*'), INT64_MIN, 0},
        {"negate MIN", Expr().I(INT64_MIN).Op('R'), INT64_MIN, 0},
        {"int8 literal", Expr().I8(-5), -5, 0},
        {"and", Expr().I(12).I(10).Op('A'), 8, 0},
        {"or", Expr().I(12).I(10).Op('O'), 14, 0},
        {"xor", Expr().I(12).I(10).Op('^'), 6, 0},
        {"logical and", Expr().I(3).I(0).Op('&'), 0, 0},
        {"logical or", Expr().I(3).I(0).Op('|'), 1, 0},
        {"greater", Expr().I(3).I(2).Op('>'), 1, 0},
        {"less equal", Expr().I(3).I(3).Op('S'), 1, 0},
        {"greater equal", Expr().I(2).I(3).Op('Z'), 0, 0},
        {"text equal", Expr().S("ab").S("ab").Op('='), 1, 0},
        {"text not equal", Expr().S("ab").S("ac").Op('!'), 1, 0},
        {"real literal truncated", Expr().R(-7.9), -7, 0},
        {"hex text", Expr().S("0x1F").Op('i'), 31, 0},
        {"hex text with tail", Expr().S("0x1Fzz").Op('i'), 31, 0},
        {"hex 16 digits", Expr().S("0xFFFFFFFFFFFFFFFF").Op('i'), -1, 0},
        {"real text in integer", Expr().S("-3.5").Op('i'), -3, 0},
        {"empty text", Expr().S("").Op('i'), 0, 0},
        {"scalar variable", Expr().H(1000), 42, 0},
        {"array element 2,3", Expr().V(1001).I(2).Op(',').I(3).Op(')'), 111, 0},
        {"array partial index", Expr().V(1001).I(1).Op(')'), 104, 0},
        {"reference prefix", Expr().V(1200, 0x60).I(5).Op(')'), (int64_t(1200) << 32) + 5, 0},
        {"reference prefix #", Expr().H(1000, '#'), int64_t(1000) << 32, 0},
        {"indirect read", Expr().V(50).V(1200, 0x60).I(3).Op(')').Op(')'), 7, 0},
        {"indirect two indexes", Expr().V(50).V(1001, 0x60).I(0).Op(')').I(5).Op(')'), 105, 0},
        {"indirect full indexes", Expr().V(50).V(1001, 0x60).I(0).Op(')').I(2).I(1).Op(')'), 109, 0},
        {"indirect type", Expr().V(70).H(1002, 0x60).Op(')'), kVarReal, 0},
        {"indirect type of a system id", Expr().V(70).I(int64_t(10) << 32).Op(')'), 0, 0},
        // failures
        {"hex without digits", Expr().S("0xzz").Op('i'), 0, -1},
        {"hex 17 digits", Expr().S("0x11111111111111111").Op('i'), 0, -1},
        {"not a number", Expr().S("12a").Op('i'), 0, -1},
        {"text plus number", Expr().S("a").I(1).Op('+'), 0, -1},
        {"text equals number", Expr().S("a").I(1).Op('='), 0, -1},
        {"index equal to size", Expr().V(1200).I(10).Op(')'), 0, -1},
        {"negative index", Expr().V(1200).I(-1).Op(')'), 0, -1},
        {"text index", Expr().V(1200).S("1").Op(')'), 0, -1},
        {"undefined id", Expr().H(1299 + 5), 0, -1},
        {"id beyond table below 1000", Expr().H(999).I(0).Op('+'), 0, 0},
        {"indirect id beyond table", Expr().V(50).I(int64_t(5000) << 32).Op(')'), 0, -1},
        {"indirect wrong count", Expr().V(50).V(1001, 0x60).I(0).Op(')').I(1).I(1).I(1).Op(')'), 0, -1},
        {"bad opcode", Expr().Op('@'), 0, -1},
        {"operator without operands", Expr().Op('+'), 0, -1},
        {"close without open", Expr().Op(')'), 0, -1},
        {"nine indexes", Expr().V(1001).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(0).Op(')'), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        int64_t got = Int(c.mExpr);
        EXPECT_EQ(g_exprLastResult, c.mResult);
        if (c.mResult == 0) { EXPECT_EQ(got, c.mWant); }
    }
}

TEST_F(ExprTest, IdBelowThousandOutsideTableIsReported)
{
    // The table has 1301 ids; shrink it to test an id below 1000 beyond it.
    int32_t saved = g_nVariables;
    g_nVariables = 100;
    Int(Expr().H(500));
    EXPECT_EQ(g_exprLastResult, -1);
    g_nVariables = saved;
}

TEST_F(ExprTest, TruncatedTokenFailsWithoutReadingBeyond)
{
    Expr e = Expr().I(5);
    e.mCode.resize(e.mCode.size() - 3);   // payload shorter than its header says
    Int(e);
    EXPECT_EQ(g_exprLastResult, -1);
    Bytes shortVar{kOpScalarVar, 1, 0, '$'};
    EvalExprInt(shortVar.data(), uint32_t(shortVar.size()));
    EXPECT_EQ(g_exprLastResult, -1);
}

TEST_F(ExprTest, RealArithmetic)
{
    EXPECT_DOUBLE_EQ(Real(Expr().R(7.5).R(2.0).Op('/')), 3.75);
    EXPECT_DOUBLE_EQ(Real(Expr().R(7.5).R(0.0).Op('/')), 0.0);
    EXPECT_DOUBLE_EQ(Real(Expr().R(7.5).I(2).Op('%')), 7.5);   // integer-only operators keep the left
    EXPECT_DOUBLE_EQ(Real(Expr().H(1002).H(1000).Op('+')), 44.5);
    // The integer entry of a real kind truncates toward zero.
    // Beyond the integer range it saturates, and NaN gives 0.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* mWhat;
        Expr mCode;
        int64_t mWant;
    } kToInt[] = {
        {"7.5", Expr().R(7.5), 7},
        {"-7.5", Expr().R(-7.5), -7},
        {"overflow to +inf", Expr().R(1e300).R(1e300).Op('*'), INT64_MAX},
        {"overflow to -inf", Expr().R(-1e300).R(1e300).Op('*'), INT64_MIN},
        {"inf - inf", Expr().R(inf).R(inf).Op('-'), 0},
        {"NaN", Expr().R(std::numeric_limits<double>::quiet_NaN()), 0},
        {"2^63", Expr().R(9223372036854775808.0), INT64_MAX},
        {"-2^63", Expr().R(-9223372036854775808.0), INT64_MIN},
        {"just below 2^63", Expr().R(9223372036854774784.0), 9223372036854774784},
        {"-1e19", Expr().R(-1e19), INT64_MIN},
    };
    for (const auto& c : kToInt)
        EXPECT_EQ(g_exprEval.mInt[kExprReal](c.mCode.mCode.data(), uint32_t(c.mCode.mCode.size())), c.mWant)
            << c.mWhat;
    // Inside an index list arithmetic is integer.
    SetVarInt(1200, 3, 33);
    EXPECT_DOUBLE_EQ(Real(Expr().V(1200).I(7).I(2).Op('/').Op(')')), 33.0);
}

TEST_F(ExprTest, Texts)
{
    EXPECT_EQ(Str(Expr().S("a\\nb\\tc\\\\d\\qe")), "a\nb\tc\\dqe");
    // A backslash before the quote does not escape it.
    EXPECT_EQ(Str(Expr().Tok(kOpString, Bytes{'"', 'a', '\\', '"', 'b', '"'})), "a");
    // A two-byte character whose trail byte is the quote stays whole.
    EXPECT_EQ(Str(Expr().Tok(kOpString, Bytes{'\'', 0x83, '\'', 'x', '\''}), kExprIntText), std::string("\x83'x"));
    // A literal without its closing quote ends at its token.
    Expr open = Expr().Tok(kOpString, Bytes{'"', 'a', 'b'}).S("c").Op('+');
    EXPECT_EQ(Str(open), "abc");
    EXPECT_EQ(Str(Expr().S("ab").S("cd").Op('+')), "abcd");
    EXPECT_EQ(Str(Expr().I(-12).Op('s')), "-12");
    EXPECT_EQ(Str(Expr().R(1.5).Op('s'), kExprRealText), "1.500000");
    EXPECT_EQ(Str(Expr().V(1003).I(1).Op(')')), "abc");
    EXPECT_EQ(Str(Expr().V(127).I(65).Op(')')), "A");
}

TEST_F(ExprTest, JoinAtTheLimitLeavesTheLeftText)
{
    std::string a(3000, 'a'), b(3000, 'b');
    EXPECT_EQ(Str(Expr().S(a).S(b).Op('+')), a);
    std::string c(2047, 'c'), d(2048, 'd');
    EXPECT_EQ(Str(Expr().S(c).S(d).Op('+')), c + d);       // 4095 bytes joined
    std::string e(2048, 'e');
    EXPECT_EQ(Str(Expr().S(e).S(d).Op('+')), e);           // 4096 bytes: left stays
}

TEST_F(ExprTest, LongTextsAreCutToTheSlot)
{
    std::string big(6000, 'z');
    std::string got = Str(Expr().S(big));
    EXPECT_EQ(got.size(), 4095u);
    SetVarString(1003, 0, big.c_str());
    EXPECT_EQ(Str(Expr().V(1003).I(0).Op(')')).size(), 4095u);
}

TEST_F(ExprTest, FailedOrNumericTextEvaluationLeavesEmptyText)
{
    EXPECT_EQ(Str(Expr().Op('@')), "");
    EXPECT_EQ(Str(Expr().I(5)), "");
}

TEST_F(ExprTest, LimitsAreReported)
{
    Expr deep;
    for (int i = 0; i < kExprStackSize + 1; ++i) deep.I8(1);
    Int(deep);
    EXPECT_EQ(g_exprLastResult, -1);
    Expr many;
    for (int i = 0; i < kExprTextSlots; ++i) many.S("x");
    g_bQuitRequested = 0;
    g_bStoppedByError = 0;
    Str(many);
    EXPECT_EQ(g_exprLastResult, -1);
    // Out of room for its texts, the evaluation stops the game as an error does (status 1).
    EXPECT_EQ(g_bQuitRequested.load(), 1);
    EXPECT_EQ(g_bStoppedByError.load(), 1);
    g_bQuitRequested = 0;
    g_bStoppedByError = 0;
}

TEST_F(ExprTest, LastReferenceAndIndexList)
{
    Int(Expr().Ref(1001));
    EXPECT_EQ(g_exprVarId, 1001);
    EXPECT_EQ(g_exprVarFlag, 1);
    Int(Expr().V(1001).I(2).I(3).Op(')'));
    EXPECT_EQ(g_exprVarId, 1001);
    EXPECT_EQ(g_exprVarIndex, 11);
    EXPECT_EQ(g_exprVarFlag, 0);
    EXPECT_EQ(g_exprIndexCount, 2);
    // Reference-only: the index list is kept for the definition commands.
    g_bExprRefOnly = 1;
    Int(Expr().V(1250).I(4).I(5).I(6).Op(')'));
    g_bExprRefOnly = 0;
    EXPECT_EQ(g_exprLastResult, 0);
    EXPECT_EQ(g_exprVarId, 1250);
    ASSERT_EQ(g_exprIndexCount, 3);
    EXPECT_EQ(g_exprIndexValues[2], 6);
}

TEST_F(ExprTest, VariablesSwitchedOff)
{
    InstallExprOpcodes(0);
    g_bExprUsedVariable = 0;
    EXPECT_EQ(Str(Expr().S("a").H(1000).Op('+')), "");
    EXPECT_EQ(g_exprLastResult, -1);
    EXPECT_EQ(g_bExprUsedVariable, 1);
    g_bExprUsedVariable = 0;
    EXPECT_EQ(Str(Expr().S("LABEL")), "LABEL");
    EXPECT_EQ(g_bExprUsedVariable, 0);
    InstallExprOpcodes(1);
    EXPECT_EQ(Int(Expr().H(1000)), 42);
}

}  // namespace

namespace {

// The quick forms of integer code (the chain form made at load time and the
// literal-and-variable walk) give what the general walk gives, edge values of
// the wrapping and the non-trapping division included.
TEST_F(ExprTest, QuickFormsGiveWhatTheGeneralWalkGives)
{
    const int64_t kValues[] = {0, 1, -1, 7, -7, 3, INT64_MIN, INT64_MAX};
    const uint8_t kOps[] = {kOpAdd,        kOpSub,       kOpMul,   kOpDiv,     kOpMod,  kOpBitAnd,
                            kOpBitOr,      kOpBitXor,    kOpLogicalAnd, kOpLogicalOr, kOpEqual, kOpNotEqual,
                            kOpGreater,    kOpLess,      kOpGreaterEqual, kOpLessEqual};
    for (int64_t a : kValues)
        for (uint8_t op : kOps)
            for (int64_t b : kValues)
                for (bool negate : {false, true}) {
                    SCOPED_TRACE(std::to_string(a) + " " + static_cast<char>(op) + " " + std::to_string(b));
                    auto build = [&](bool variable) {
                        Expr e;
                        if (variable) e.H(1000); else e.I(a);
                        e.I(b).Op(op).I(-2).Op(kOpMul);
                        if (negate) e.Op(kOpNegate);
                        return e;
                    };
                    // The general walk: a reference-only evaluation keeps the quick forms out.
                    Expr lit = build(false);
                    g_bExprRefOnly = 1;
                    const int64_t expected = EvalExprInt(lit.mCode.data(), static_cast<uint32_t>(lit.mCode.size()));
                    g_bExprRefOnly = 0;
                    ASSERT_EQ(g_exprLastResult, 0);

                    SetVarInt(1000, 0, a);
                    Expr var = build(true);
                    const uint32_t n = static_cast<uint32_t>(var.mCode.size());
                    EXPECT_EQ(EvalExprInt(var.mCode.data(), n), expected);
                    EXPECT_EQ(g_exprVarId, 1000);
                    QuickExpr q;
                    ASSERT_TRUE(CompileQuickExpr(var.mCode.data(), n, &q));
                    g_exprVarId = 0;
                    int64_t quick = 0;
                    ASSERT_TRUE(EvalQuickExpr(q, &quick));
                    EXPECT_EQ(quick, expected);
                    EXPECT_EQ(g_exprVarId, 1000);
                    EXPECT_EQ(g_exprLastResult, 0);
                }
    SetVarInt(1000, 0, 42);
    // Code of another form has no chain form; a variable that is not an
    // integer variable, or variables switched off, leave it to the walk.
    Expr two;
    two.I(1).I(2).I(3).Op(kOpAdd).Op(kOpAdd);
    QuickExpr q;
    EXPECT_FALSE(CompileQuickExpr(two.mCode.data(), static_cast<uint32_t>(two.mCode.size()), &q));
    Expr real;
    real.H(1002).I(1).Op(kOpAdd);
    ASSERT_TRUE(CompileQuickExpr(real.mCode.data(), static_cast<uint32_t>(real.mCode.size()), &q));
    int64_t v = 0;
    EXPECT_FALSE(EvalQuickExpr(q, &v));
    EXPECT_EQ(EvalExprInt(real.mCode.data(), static_cast<uint32_t>(real.mCode.size())), 3);
    Expr plain;
    plain.H(1000).I(1).Op(kOpAdd);
    ASSERT_TRUE(CompileQuickExpr(plain.mCode.data(), static_cast<uint32_t>(plain.mCode.size()), &q));
    InstallExprOpcodes(0);
    EXPECT_FALSE(EvalQuickExpr(q, &v));
    EvalExprInt(plain.mCode.data(), static_cast<uint32_t>(plain.mCode.size()));
    EXPECT_NE(g_exprLastResult, 0);   // switched off: the walk fails silently
    InstallExprOpcodes(1);
    EXPECT_TRUE(EvalQuickExpr(q, &v));
    EXPECT_EQ(v, 43);
}

}  // namespace
