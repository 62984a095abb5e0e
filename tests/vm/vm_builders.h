// Small byte builders for script-machine fixtures made in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/expr_code.h"

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& b, uint8_t v) { b.push_back(v); }
// Numbers are stored low byte first, whatever the byte order of the host: 1010 becomes F2 03.
inline void PutU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void PutU32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
inline void PutU64(Bytes& b, uint64_t v) { for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i))); }
// Without the zero the text has no end mark, so its length must be known some other way.
inline void PutText(Bytes& b, const std::string& s, bool zero = true)
{
    b.insert(b.end(), s.begin(), s.end());
    if (zero) b.push_back(0);
}

// Expression code.
struct Expr {
    Bytes mCode;
    // Appends one token: the op byte, the payload size in two bytes, then the payload. I8(5) gives
    // kOpInt8, 01 00, 05. The size is cut to 16 bits, so a payload must stay below 65536 bytes.
    // Returning the object lets calls be chained.
    Expr& Tok(uint8_t op, const Bytes& payload = {})
    {
        mCode.push_back(op);
        PutU16(mCode, uint16_t(payload.size()));
        mCode.insert(mCode.end(), payload.begin(), payload.end());
        return *this;
    }
    Expr& I(int64_t v)
    {
        Bytes p;
        PutU64(p, uint64_t(v));
        return Tok(kOpInt64, p);
    }
    Expr& I8(int8_t v) { return Tok(kOpInt8, Bytes{uint8_t(v)}); }
    Expr& R(double d)
    {
        // Copies the bit pattern of the double; a cast would convert the value.
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Bytes p;
        PutU64(p, bits);
        return Tok(kOpReal, p);
    }
    // A quoted literal: the payload starts with the quote character.
    Expr& S(const std::string& s, char quote = '"')
    {
        Bytes p;
        p.push_back(uint8_t(quote));
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(uint8_t(quote));
        return Tok(kOpString, p);
    }
    // The payload is the prefix and the id: 1000 with '$' gives 24 E8 03.
    Expr& Var(uint8_t op, uint16_t id, uint8_t prefix = '$')
    {
        Bytes p{prefix};
        PutU16(p, id);
        return Tok(op, p);
    }
    Expr& H(uint16_t id, uint8_t prefix = '$') { return Var(kOpScalarVar, id, prefix); }
    Expr& V(uint16_t id, uint8_t prefix = '$') { return Var(kOpArrayVar, id, prefix); }
    Expr& Ref(uint16_t id) { return Var(kOpVarRef, id); }
    // A token without payload still carries its size, 00 00.
    Expr& Op(uint8_t op) { return Tok(op); }
};
