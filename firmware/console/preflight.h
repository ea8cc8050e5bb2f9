// The two bus-off procedures that unlock powered commands: H (preflight) and Z (zero).
#pragma once

#include <cstdint>

// Runs the preflight and sets *preflight_valid to 1 only if it passed. Always
// discards the zero calibration first.
void Preflight_Run(uint8_t* preflight_valid);

// Runs the zero calibration; the offsets are valid afterwards only if it passed.
void Zero_Run(void);
