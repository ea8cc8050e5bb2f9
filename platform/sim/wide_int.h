// 128-bit products of virtual time and clock rates: ticks (up to 2^64) times a frequency
// (up to 2^28) must not overflow. Most products fit in 64 bits (a few seconds of ticks
// times a clock): MulDiv takes the 64-bit path then, with the same exact result.
#pragma once

#include <cstdint>

__extension__ typedef unsigned __int128 Uint128;

namespace sim {

// a * b / c, rounded down. The product is taken once: its overflow picks the way.
inline uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t product = 0U;
    if (!__builtin_mul_overflow(a, b, &product)) {
        return product / c;
    }
    return static_cast<uint64_t>(static_cast<Uint128>(a) * b / c);
}

// a * b / c, rounded up.
inline uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t product = 0U;
    uint64_t rounded = 0U;
    if (!__builtin_mul_overflow(a, b, &product) &&
        !__builtin_add_overflow(product, c - 1U, &rounded)) {
        return rounded / c;
    }
    return static_cast<uint64_t>((static_cast<Uint128>(a) * b + c - 1U) / c);
}

}  // namespace sim
