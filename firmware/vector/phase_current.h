// Phase currents in ADC counts (1 count = 12.207 mA) and their conversion to mA.
#pragma once

#include <cstdint>

// zero - raw: the sensing is inverted, so a reading below the offset is a positive
// current.
int32_t Vector_PhaseCurrent(uint16_t raw, uint16_t zero);

// counts x 12207 / 1000, truncated toward zero: 41 counts read as 500 mA.
int32_t Vector_CountsToMilliamp(int32_t counts);
