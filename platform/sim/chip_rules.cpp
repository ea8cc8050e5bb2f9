/*
 * Turns a broken chip rule into a RuleBreak stamped with the current virtual time and hands it to
 * the one listener set, or prints it to stderr when there is none.
 */
#include "chip_rules.h"

#include <cstdio>
#include <utility>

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
