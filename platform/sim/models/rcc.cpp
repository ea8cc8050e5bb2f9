#include "models/rcc.h"

#include <cstddef>
#include <cstdio>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/hal.h"

namespace sim {

namespace {

constexpr uint32_t kHsiHz = 16'000'000U;
constexpr uint32_t kCrystalHz = 8'000'000U;  // the board's crystal
constexpr Ticks kHseStartup = MsToTicks(1);
constexpr Ticks kHseBypassStartup = UsToTicks(1);
constexpr Ticks kHsiStartup = UsToTicks(3);
constexpr Ticks kPllLock = UsToTicks(50);
// The switch completes a few cycles of the running clock after SW is written.
constexpr uint64_t kSwitchCycles = 4U;
// A switch into range 1 boost mode to a clock above this goes through AHB /2 for at least
// 1 us, so the supply sees the load in two steps.
constexpr uint32_t kHclkStepLimitHz = 80'000'000U;
constexpr Ticks kHalfSpeedHold = UsToTicks(1);

constexpr uint32_t kCr = offsetof(RCC_TypeDef, CR);
constexpr uint32_t kCfgr = offsetof(RCC_TypeDef, CFGR);
constexpr uint32_t kPllcfgr = offsetof(RCC_TypeDef, PLLCFGR);
constexpr uint32_t kCifr = offsetof(RCC_TypeDef, CIFR);
constexpr uint32_t kCicr = offsetof(RCC_TypeDef, CICR);
constexpr uint32_t kCcipr = offsetof(RCC_TypeDef, CCIPR);
constexpr uint32_t kReadyBits = RCC_CR_HSIRDY | RCC_CR_HSERDY | RCC_CR_PLLRDY;
// The PLL's settings, which may change only while it is off; its output enables may change
// at any time.
constexpr uint32_t kPllSettings =
    RCC_PLLCFGR_PLLSRC_Msk | RCC_PLLCFGR_PLLM_Msk | RCC_PLLCFGR_PLLN_Msk | RCC_PLLCFGR_PLLP_Msk |
    RCC_PLLCFGR_PLLQ_Msk | RCC_PLLCFGR_PLLR_Msk | RCC_PLLCFGR_PLLPDIV_Msk;

// Right shifts indexed by the HPRE code. Codes 0 to 7 leave the clock undivided, 8 gives /2 and 11
// gives /16; there is no /32, so code 12 jumps to a shift of 6, which is /64.
constexpr uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// Right shifts indexed by the PPRE code: 0 to 3 undivided, 4 gives /2, 7 gives /16.
constexpr uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

uint32_t Field(uint32_t value, uint32_t mask, uint32_t pos)
{
    return (value & mask) >> pos;
}

}  // namespace

// Keeps a reference to the caller's pointer, not a copy of it, so callbacks see the faults in
// force when they run. The pointer variable must outlive the model.
RccModel::RccModel(BoardFaults* const& faults) : StorageModel(sizeof(RCC_TypeDef)), faults_(faults)
{
    SetResetValue(kCr, RCC_CR_HSION | RCC_CR_HSIRDY);
    SetResetValue(kCfgr, RCC_CFGR_SW_HSI | RCC_CFGR_SWS_HSI);
    SetResetValue(kPllcfgr, 16U << RCC_PLLCFGR_PLLN_Pos);
    SetResetValue(offsetof(RCC_TypeDef, AHB1ENR), 0x100U);  // the flash interface is clocked
}

void RccModel::Reset()
{
    StorageModel::Reset();
    ++hse_generation_;
    ++pll_generation_;
    ++switch_generation_;
    boost_switched_ = false;
    boost_switched_at_ = 0;
    Update();
}

// CR's ready bits and CFGR's SWS change through timed events with no write from the program, so
// these are the registers a start-up loop waits on.
bool RccModel::IsPollable(uint32_t offset) const
{
    return offset == kCr || offset == kCfgr;
}

bool RccModel::Enabled(uint32_t enable_offset, uint32_t bit) const
{
    return (Word(enable_offset) & bit) != 0U;
}

void RccModel::SetClockListener(std::function<void()> listener)
{
    listener_ = std::move(listener);
}

void RccModel::SetClockFailureListener(std::function<void(bool detected)> listener)
{
    failure_listener_ = std::move(listener);
}

void RccModel::SetBoostModeProbe(std::function<bool()> boost)
{
    boost_ = std::move(boost);
}

void RccModel::CrystalStopped()
{
    ++hse_generation_;  // a start under way never ends
    const uint32_t cr = Word(kCr);
    if ((cr & RCC_CR_HSERDY) == 0U) {
        return;  // not running: nothing is lost
    }
    const bool clocks_system = InUse(RCC_CFGR_SWS_HSE, RCC_PLLCFGR_PLLSRC_HSE);
    const bool pll_on_crystal = (Word(kPllcfgr) & RCC_PLLCFGR_PLLSRC_Msk) == RCC_PLLCFGR_PLLSRC_HSE;
    const bool pll_in_use = (Word(kCfgr) & RCC_CFGR_SWS_Msk) == RCC_CFGR_SWS_PLL;
    Word(kCr) &= ~RCC_CR_HSERDY;
    if (pll_on_crystal) {
        ++pll_generation_;  // the PLL has lost its input
        Word(kCr) &= ~RCC_CR_PLLRDY;
    }
    const bool detected = (cr & RCC_CR_CSSON) != 0U;
    if (detected) {
        // The hardware stops the crystal, and the PLL it fed if that clocked the system,
        // and runs the system on HSI16 (SW and SWS both read HSI16 then).
        Word(kCr) &= ~RCC_CR_HSEON;
        if (clocks_system) {
            if (pll_on_crystal && pll_in_use) {
                Word(kCr) &= ~RCC_CR_PLLON;
            }
            ++switch_generation_;
            Word(kCr) |= RCC_CR_HSION | RCC_CR_HSIRDY;
            Word(kCfgr) = (Word(kCfgr) & ~(RCC_CFGR_SW_Msk | RCC_CFGR_SWS_Msk)) | RCC_CFGR_SW_HSI |
                          RCC_CFGR_SWS_HSI;
        }
        Word(kCifr) |= RCC_CIFR_CSSF;
    }
    Update();
    if (failure_listener_ && (detected || clocks_system)) {
        failure_listener_(detected);
    }
}

void RccModel::Write(uint32_t offset, uint32_t value)
{
    const bool ahb_divided = Field(Word(kCfgr), RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos) >= 8U;
    if (offset == kCr) {
        WriteCr(value);
    } else if (offset == kCfgr) {
        WriteCfgr(value);
    } else if (offset == kPllcfgr) {
        WritePllcfgr(value);
    } else if (offset == kCicr) {
        // CSSC clears CSSF; CICR reads 0.
        if ((value & RCC_CICR_CSSC) != 0U) {
            Word(kCifr) &= ~RCC_CIFR_CSSF;
        }
    } else if (offset != kCifr) {  // CIFR is read-only
        StorageModel::Write(offset, value);
    }
    if (offset == kPllcfgr || offset == kCcipr || offset == kCr || offset == kCfgr) {
        Update();
    }
    const bool on_pll = (Word(kCfgr) & RCC_CFGR_SWS_Msk) == RCC_CFGR_SWS_PLL;
    if (offset == kCfgr && boost_switched_ && on_pll && ahb_divided &&
        Field(Word(kCfgr), RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos) < 8U &&
        Now() - boost_switched_at_ < kHalfSpeedHold) {
        BreakRule(RCC_BASE + kCfgr, "RCC CFGR",
                  "AHB prescaler back to /1 less than 1 us after the switch into range 1 boost "
                  "mode: not supported (the manual requires AHB /2 for at least 1 us after the "
                  "switch)");
    }
}

void RccModel::WritePllcfgr(uint32_t value)
{
    const uint32_t changed = (Word(kPllcfgr) ^ value) & kPllSettings;
    if (changed != 0U && (Word(kCr) & (RCC_CR_PLLON | RCC_CR_PLLRDY)) != 0U) {
        char rule[176];
        std::snprintf(rule, sizeof(rule),
                      "PLL settings 0x%08x changed while the PLL is on (PLLON = 1 or PLLRDY = "
                      "1): not allowed (the manual: clear PLLON, wait for PLLRDY = 0, then "
                      "change them)",
                      static_cast<unsigned>(changed));
        BreakRule(RCC_BASE + kPllcfgr, "RCC PLLCFGR", rule);
    }
    StorageModel::Write(kPllcfgr, value);
    // The R output clocks the system while it is selected: it stays on.
    if ((Word(kCfgr) & RCC_CFGR_SWS_Msk) == RCC_CFGR_SWS_PLL) {
        Word(kPllcfgr) |= RCC_PLLCFGR_PLLREN;
    }
}

// Judges by SWS, the clock in use, not by SW, the clock asked for: an oscillator that is merely
// requested can still be stopped.
bool RccModel::InUse(uint32_t sws_code, uint32_t pll_source) const
{
    const uint32_t sws = Word(kCfgr) & RCC_CFGR_SWS_Msk;
    return sws == sws_code ||
           (sws == RCC_CFGR_SWS_PLL && (Word(kPllcfgr) & RCC_PLLCFGR_PLLSRC_Msk) == pll_source);
}

void RccModel::WriteCr(uint32_t value)
{
    const uint32_t before = Word(kCr);
    uint32_t cr = (value & ~kReadyBits) | (before & kReadyBits);

    // An oscillator that clocks the system, directly or through the PLL, cannot stop.
    if (InUse(RCC_CFGR_SWS_HSI, RCC_PLLCFGR_PLLSRC_HSI)) {
        cr |= RCC_CR_HSION;
    }
    if (InUse(RCC_CFGR_SWS_HSE, RCC_PLLCFGR_PLLSRC_HSE)) {
        cr |= RCC_CR_HSEON;
    }
    if ((Word(kCfgr) & RCC_CFGR_SWS_Msk) == RCC_CFGR_SWS_PLL) {
        cr |= RCC_CR_PLLON;
    }
    // HSEBYP is writable only while the oscillator is off; CSSON only sets.
    if ((before & RCC_CR_HSEON) != 0U) {
        cr = (cr & ~RCC_CR_HSEBYP) | (before & RCC_CR_HSEBYP);
    }
    cr |= before & RCC_CR_CSSON;
    Word(kCr) = cr;

    const uint32_t rising = cr & ~before;
    const uint32_t falling = before & ~cr;
    if ((falling & RCC_CR_HSION) != 0U) {
        Word(kCr) &= ~RCC_CR_HSIRDY;
    }
    if ((rising & RCC_CR_HSION) != 0U) {
        ScheduleModelEvent(*this, Now() + kHsiStartup, [this] {
            if ((Word(kCr) & RCC_CR_HSION) != 0U) {
                Word(kCr) |= RCC_CR_HSIRDY;
                StartPllLock();
                TrySwitchSystemClock();
                Update();
            }
        });
    }
    if ((falling & RCC_CR_HSEON) != 0U) {
        ++hse_generation_;
        Word(kCr) &= ~RCC_CR_HSERDY;
    }
    if ((rising & RCC_CR_HSEON) != 0U) {
        StartHse();
    }
    if ((falling & RCC_CR_PLLON) != 0U) {
        ++pll_generation_;
        Word(kCr) &= ~RCC_CR_PLLRDY;
    }
    if ((rising & RCC_CR_PLLON) != 0U) {
        StartPllLock();
    }
}

void RccModel::StartHse()
{
    const uint64_t generation = ++hse_generation_;
    const bool bypass = (Word(kCr) & RCC_CR_HSEBYP) != 0U;
    ScheduleModelEvent(
        *this, Now() + (bypass ? kHseBypassStartup : kHseStartup), [this, generation] {
            // A failed or stopped crystal never starts; the faults are looked at when it
            // would have.
            if (generation != hse_generation_ || faults_->hse_fail || faults_->hse_loss) {
                return;
            }
            Word(kCr) |= RCC_CR_HSERDY;
            StartPllLock();
            TrySwitchSystemClock();
            Update();
        });
}

// Called when PLLON rises and again whenever an oscillator becomes ready; it does nothing if the
// PLL is off or already locked. If HSE and the PLL are turned on together, the first try at 50 us
// finds no input and gives up, then HSE is ready at 1 ms and the second try locks at 1.05 ms.
void RccModel::StartPllLock()
{
    const uint32_t cr = Word(kCr);
    if ((cr & RCC_CR_PLLON) == 0U || (cr & RCC_CR_PLLRDY) != 0U) {
        return;
    }
    const uint64_t generation = ++pll_generation_;
    ScheduleModelEvent(*this, Now() + kPllLock, [this, generation] {
        if (generation != pll_generation_) {
            return;
        }
        // The PLL locks only on a running input; it tries again when the input starts.
        const uint32_t source = Word(kPllcfgr) & RCC_PLLCFGR_PLLSRC_Msk;
        const uint32_t crnow = Word(kCr);
        const bool input = (source == RCC_PLLCFGR_PLLSRC_HSI && (crnow & RCC_CR_HSIRDY) != 0U) ||
                           (source == RCC_PLLCFGR_PLLSRC_HSE && (crnow & RCC_CR_HSERDY) != 0U);
        if (!input) {
            return;
        }
        Word(kCr) |= RCC_CR_PLLRDY;
        TrySwitchSystemClock();
        Update();
    });
}

void RccModel::WriteCfgr(uint32_t value)
{
    // SWS is kept from the old word because it reports the switch's progress; the callback in
    // TrySwitchSystemClock moves it.
    Word(kCfgr) = (value & ~RCC_CFGR_SWS_Msk) | (Word(kCfgr) & RCC_CFGR_SWS_Msk);
    TrySwitchSystemClock();
}

bool RccModel::SourceReady(uint32_t sw_code) const
{
    const uint32_t cr = Word(kCr);
    switch (sw_code) {
        case RCC_CFGR_SW_HSI:
            return (cr & RCC_CR_HSIRDY) != 0U;
        case RCC_CFGR_SW_HSE:
            return (cr & RCC_CR_HSERDY) != 0U;
        case RCC_CFGR_SW_PLL:
            return (cr & RCC_CR_PLLRDY) != 0U && (Word(kPllcfgr) & RCC_PLLCFGR_PLLREN) != 0U;
        // Any other code counts as not ready, so requesting it leaves the system clock where it
        // is.
        default:
            return false;
    }
}

void RccModel::TrySwitchSystemClock()
{
    const uint32_t sw = Word(kCfgr) & RCC_CFGR_SW_Msk;
    const uint32_t sws = Field(Word(kCfgr), RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos);
    if (sw == sws || !SourceReady(sw)) {
        return;
    }
    const uint64_t generation = ++switch_generation_;
    const uint64_t hclk = clocks_.hclk_hz != 0U ? clocks_.hclk_hz : kHsiHz;
    const Ticks delay = (kSwitchCycles * kTicksPerSecond + hclk - 1U) / hclk;
    ScheduleModelEvent(*this, Now() + delay, [this, generation, sw] {
        // A failing bus clock leaves the switch hanging: SWS never follows SW.
        if (generation != switch_generation_ || faults_->busclk_fail || !SourceReady(sw) ||
            (Word(kCfgr) & RCC_CFGR_SW_Msk) != sw) {
            return;
        }
        Word(kCfgr) = (Word(kCfgr) & ~RCC_CFGR_SWS_Msk) | (sw << RCC_CFGR_SWS_Pos);
        if (sw == RCC_CFGR_SW_PLL) {
            Word(kPllcfgr) |= RCC_PLLCFGR_PLLREN;
        }
        Update();
        // Into boost mode above 80 MHz the manual requires the AHB /2 step; elsewhere it
        // only recommends it.
        const bool boost = boost_ && boost_();
        boost_switched_ = sw == RCC_CFGR_SW_PLL && boost && clocks_.sysclk_hz > kHclkStepLimitHz;
        boost_switched_at_ = Now();
        if (boost_switched_ && Field(Word(kCfgr), RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos) < 8U) {
            BreakRule(RCC_BASE + kCfgr, "RCC CFGR",
                      "system clock switched into range 1 boost mode at more than 80 MHz with "
                      "AHB /1: not supported (the manual requires AHB /2 before the switch and "
                      "for at least 1 us after it)");
        }
    });
}

void RccModel::Update()
{
    const uint32_t cr = Word(kCr);
    const uint32_t cfgr = Word(kCfgr);
    const uint32_t pll = Word(kPllcfgr);
    const uint32_t ccipr = Word(kCcipr);

    const uint64_t hsi = (cr & RCC_CR_HSIRDY) != 0U ? kHsiHz : 0U;
    const uint64_t hse = (cr & RCC_CR_HSERDY) != 0U ? kCrystalHz : 0U;
    const uint32_t source = pll & RCC_PLLCFGR_PLLSRC_Msk;
    const uint64_t pll_in =
        source == RCC_PLLCFGR_PLLSRC_HSI ? hsi : (source == RCC_PLLCFGR_PLLSRC_HSE ? hse : 0U);
    const bool locked = (cr & RCC_CR_PLLRDY) != 0U;
    // Divides before multiplying, in whole hertz, so an uneven input division loses its fraction.
    // For 16 MHz with PLLM code 3 and PLLN 85, 4 MHz times 85 gives 340 MHz, and PLLR code 0 (/2)
    // gives 170 MHz.
    const uint64_t vco = pll_in / (Field(pll, RCC_PLLCFGR_PLLM_Msk, RCC_PLLCFGR_PLLM_Pos) + 1U) *
                         Field(pll, RCC_PLLCFGR_PLLN_Msk, RCC_PLLCFGR_PLLN_Pos);
    const uint64_t r_div =
        static_cast<uint64_t>(Field(pll, RCC_PLLCFGR_PLLR_Msk, RCC_PLLCFGR_PLLR_Pos) + 1U) * 2U;
    const uint32_t pdiv = Field(pll, RCC_PLLCFGR_PLLPDIV_Msk, RCC_PLLCFGR_PLLPDIV_Pos);
    // PLLPDIV 2..31 divides; 0 leaves it to the PLLP bit (/7 or /17); 1 is reserved.
    uint64_t p_div = pdiv;
    if (pdiv == 0U) {
        p_div = (pll & RCC_PLLCFGR_PLLP) != 0U ? 17U : 7U;
    } else if (pdiv == 1U) {
        p_div = 0U;
    }
    // An output that is unlocked or not enabled counts as 0 Hz, and so does everything derived
    // from it.
    const uint64_t pll_r = (locked && (pll & RCC_PLLCFGR_PLLREN) != 0U) ? vco / r_div : 0U;
    const uint64_t pll_p =
        (locked && (pll & RCC_PLLCFGR_PLLPEN) != 0U && p_div != 0U) ? vco / p_div : 0U;

    ClockFrequencies next;
    switch (cfgr & RCC_CFGR_SWS_Msk) {
        case RCC_CFGR_SWS_HSI:
            next.sysclk_hz = static_cast<uint32_t>(hsi);
            break;
        case RCC_CFGR_SWS_HSE:
            next.sysclk_hz = static_cast<uint32_t>(hse);
            break;
        case RCC_CFGR_SWS_PLL:
            next.sysclk_hz = static_cast<uint32_t>(pll_r);
            break;
        default:
            break;
    }
    next.hclk_hz = next.sysclk_hz >> kAhbShift[Field(cfgr, RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos)];
    next.pclk1_hz = next.hclk_hz >> kApbShift[Field(cfgr, RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos)];
    next.pclk2_hz = next.hclk_hz >> kApbShift[Field(cfgr, RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos)];
    switch (Field(ccipr, RCC_CCIPR_USART2SEL_Msk, RCC_CCIPR_USART2SEL_Pos)) {
        case 0U:
            next.usart2_kernel_hz = next.pclk1_hz;
            break;
        case 1U:
            next.usart2_kernel_hz = next.sysclk_hz;
            break;
        case 2U:
            next.usart2_kernel_hz = static_cast<uint32_t>(hsi);
            break;
        default:
            next.usart2_kernel_hz = 0U;  // LSE: not fitted
            break;
    }
    switch (Field(ccipr, RCC_CCIPR_ADC12SEL_Msk, RCC_CCIPR_ADC12SEL_Pos)) {
        case 1U:
            next.adc12_kernel_hz = static_cast<uint32_t>(pll_p);
            break;
        case 2U:
            next.adc12_kernel_hz = next.sysclk_hz;
            break;
        default:
            next.adc12_kernel_hz = 0U;
            break;
    }
    // Compared before clocks_ is replaced, and the listener is called after, so it reads the new
    // rates through Clocks(). An update that leaves these rates alone, such as HSE becoming ready
    // while unused, calls nobody.
    const bool changed = next.sysclk_hz != clocks_.sysclk_hz || next.hclk_hz != clocks_.hclk_hz ||
                         next.pclk1_hz != clocks_.pclk1_hz || next.pclk2_hz != clocks_.pclk2_hz ||
                         next.usart2_kernel_hz != clocks_.usart2_kernel_hz ||
                         next.adc12_kernel_hz != clocks_.adc12_kernel_hz;
    clocks_ = next;
    if (changed && listener_) {
        listener_();
    }
}

}  // namespace sim
