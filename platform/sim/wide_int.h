// 128-bit products of virtual time and clock rates: ticks (up to 2^64) times a frequency
// (up to 2^28) must not overflow.
#pragma once

__extension__ typedef unsigned __int128 Uint128;
