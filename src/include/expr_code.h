// Expression code: postfix tokens {uint8 opcode, uint16 payload length, payload}.
#pragma once

#include <cstdint>

// Which evaluator entry turns a parameter's code into its value.
enum ExprKind : uint8_t {
    kExprInt = 1,         // integer arithmetic
    kExprReal = 2,        // real arithmetic
    kExprIntText = 3,     // text result, integer arithmetic
    kExprRealText = 4,    // text result, real arithmetic
};

// Opcode bytes.
enum ExprOpcode : uint8_t {
    kOpString = 'M',
    kOpInt8 = 'B',
    kOpInt16 = 'W',
    kOpInt32 = 'I',
    kOpInt64 = 'L',
    kOpReal = 'F',
    kOpScalarVar = 'H',
    kOpArrayVar = 'V',
    kOpIndexClose = ')',
    kOpVarRef = 'v',
    kOpComma = ',',
    kOpNegate = 'R',
    kOpToString = 's',
    kOpToNumber = 'i',
    kOpAdd = '+',
    kOpSub = '-',
    kOpMul = '*',
    kOpDiv = '/',
    kOpMod = '%',
    kOpBitAnd = 'A',
    kOpBitOr = 'O',
    kOpBitXor = '^',
    kOpLogicalAnd = '&',
    kOpLogicalOr = '|',
    kOpEqual = '=',
    kOpNotEqual = '!',
    kOpGreater = '>',
    kOpLess = '<',
    kOpGreaterEqual = 'Z',
    kOpLessEqual = 'S',
};

// Prefix characters of the variable opcodes that ask for a reference.
constexpr uint8_t kVarPrefixRef = 0x60;   // back quote
constexpr uint8_t kVarPrefixRef2 = '#';
