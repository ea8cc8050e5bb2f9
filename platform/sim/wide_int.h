// 128-bit products of virtual time and clock rates: ticks (up to 2^64) times a frequency
// (up to 2^28) must not overflow. Most products fit in 64 bits (a few seconds of ticks
// times a clock): MulDiv takes the 64-bit path then, with the same exact result.
#pragma once

#include <cstdint>

__extension__ typedef unsigned __int128 Uint128;

namespace sim {

// a * b / c, rounded down.
inline uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c)
{
    if (b == 0U || a <= UINT64_MAX / b) {
        return a * b / c;
    }
    return static_cast<uint64_t>(static_cast<Uint128>(a) * b / c);
}

// a * b / c, rounded up.
inline uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c)
{
    if (b == 0U || a <= (UINT64_MAX - c) / b) {
        return (a * b + c - 1U) / c;
    }
    return static_cast<uint64_t>((static_cast<Uint128>(a) * b + c - 1U) / c);
}

}  // namespace sim
