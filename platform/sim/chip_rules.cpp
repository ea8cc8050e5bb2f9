#include "chip_rules.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "platform/registers.h"
#include "sim/board.h"

namespace sim {

namespace {

std::function<void(const RuleBreak&)>& Listener()
{
    static std::function<void(const RuleBreak&)> listener;
    return listener;
}

}  // namespace

std::string DescribeRuleBreak(const RuleBreak& broken)
{
    char head[96];
    // snprintf cuts an overlong register name to fit `head`; the rule's text is appended
    // afterwards and stays whole.
    std::snprintf(head, sizeof(head), "%s (0x%08x) at t=%.6f ms: ", broken.reg.c_str(),
                  static_cast<unsigned>(broken.address), TicksToMs(broken.at));
    return "chip rule broken: " + std::string(head) + broken.rule;
}

void SetRuleBreakListener(std::function<void(const RuleBreak&)> listener)
{
    Listener() = std::move(listener);
}

void CheckClockSupply(const ClockFrequencies& clocks, uint32_t pwr_cr5, uint32_t flash_acr)
{
    // Range 1 normal mode runs the system clock up to 150 MHz; boost mode (R1MODE = 0) up
    // to 170. The flash needs a wait state per 30 MHz of HCLK in normal mode, per 34 in
    // boost.
    const uint32_t sysclk = clocks.sysclk_hz;
    const uint32_t hclk = clocks.hclk_hz;
    const bool boost = (pwr_cr5 & PWR_CR5_R1MODE) == 0U;
    if (sysclk > 150'000'000U && !boost) {
        BreakRule(PWR_BASE + offsetof(PWR_TypeDef, CR5), "PWR CR5",
                  "SYSCLK above 150 MHz in range 1 normal mode (R1MODE = 1): not supported (the "
                  "manual allows at most 150 MHz there; boost mode, R1MODE = 0, up to 170 MHz)");
    }
    const uint32_t per_wait_state = boost ? 34'000'000U : 30'000'000U;
    const uint32_t needed = hclk == 0U ? 0U : (hclk - 1U) / per_wait_state;
    const uint32_t latency = flash_acr & FLASH_ACR_LATENCY_Msk;
    if (latency < needed) {
        char rule[192];
        std::snprintf(rule, sizeof(rule),
                      "%u flash wait states for HCLK %u Hz, which needs %u: not supported (the "
                      "manual: raise LATENCY before the clock rises, lower it only after the "
                      "clock has fallen)",
                      static_cast<unsigned>(latency), static_cast<unsigned>(hclk),
                      static_cast<unsigned>(needed));
        BreakRule(FLASH_R_BASE + offsetof(FLASH_TypeDef, ACR), "FLASH ACR", rule);
    }
}

void BreakRule(uint32_t address, const char* reg, const std::string& rule)
{
    const RuleBreak broken{rule, reg, address, Now()};
    if (Listener()) {
        Listener()(broken);
    } else {
        std::fprintf(stderr, "sim: %s\n", DescribeRuleBreak(broken).c_str());
    }
}

}  // namespace sim
