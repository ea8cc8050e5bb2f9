// The register word: the one thing that differs between the two boards.
//
// On the board a register is a plain volatile word at its reference-manual
// address. On the simulated board it is a 4-byte standard-layout proxy whose
// reads and writes go to the peripheral model that owns the block; the model
// sees every access in program order, with `|=` and `&=` as a read followed by
// a write, exactly as the bus sees them.
#pragma once

#include <cstdint>

#if defined(ORYX_BOARD_SIM)

namespace sim {
uint32_t BusRead32(const void* reg);
void BusWrite32(void* reg, uint32_t value);
uint8_t BusRead8(const void* reg);
void BusWrite8(void* reg, uint8_t value);
}  // namespace sim

class RegWord {
public:
    RegWord() = default;
    RegWord(const RegWord&) = delete;
    // Copying one register into another must not compile: read into a value first.
    RegWord& operator=(const RegWord&) = delete;

    operator uint32_t() const { return sim::BusRead32(this); }
    RegWord& operator=(uint32_t value)
    {
        sim::BusWrite32(this, value);
        return *this;
    }
    RegWord& operator|=(uint32_t bits)
    {
        sim::BusWrite32(this, sim::BusRead32(this) | bits);
        return *this;
    }
    RegWord& operator&=(uint32_t bits)
    {
        sim::BusWrite32(this, sim::BusRead32(this) & bits);
        return *this;
    }
    RegWord& operator^=(uint32_t bits)
    {
        sim::BusWrite32(this, sim::BusRead32(this) ^ bits);
        return *this;
    }

    // The backing word; peripheral models may keep plain register contents here.
    uint32_t raw;
};

using reg32_t = RegWord;

// Byte access to a register (the SPI data register packs one frame per byte write).
inline void Reg_Write8(reg32_t& reg, uint8_t value)
{
    sim::BusWrite8(&reg, value);
}
inline uint8_t Reg_Read8(const reg32_t& reg)
{
    return sim::BusRead8(&reg);
}

#else

using reg32_t = volatile uint32_t;

inline void Reg_Write8(reg32_t& reg, uint8_t value)
{
    *reinterpret_cast<volatile uint8_t*>(&reg) = value;
}
inline uint8_t Reg_Read8(const reg32_t& reg)
{
    return *reinterpret_cast<const volatile uint8_t*>(&reg);
}

#endif

static_assert(sizeof(reg32_t) == 4, "a register word is 32 bits on both boards");
