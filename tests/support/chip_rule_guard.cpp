#include "chip_rule_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ExpectRuleBreaks* g_expecting = nullptr;

void OnRuleBreak(const sim::RuleBreak& broken)
{
    if (g_expecting != nullptr) {
        return;
    }
    ADD_FAILURE() << sim::DescribeRuleBreak(broken);
}

// Installed before any test runs.
const bool g_installed = [] {
    sim::SetRuleBreakListener(OnRuleBreak);
    return true;
}();

}  // namespace

ExpectRuleBreaks::ExpectRuleBreaks() : outer_(g_expecting)
{
    (void)g_installed;
    g_expecting = this;
    sim::SetRuleBreakListener([this](const sim::RuleBreak& broken) { breaks_.push_back(broken); });
}

ExpectRuleBreaks::~ExpectRuleBreaks()
{
    g_expecting = outer_;
    if (outer_ != nullptr) {
        // A local copy, because naming outer_ in the lambda would capture this, which is about to
        // be gone.
        ExpectRuleBreaks* outer = outer_;
        sim::SetRuleBreakListener(
            [outer](const sim::RuleBreak& broken) { outer->breaks_.push_back(broken); });
    } else {
        sim::SetRuleBreakListener(OnRuleBreak);
    }
}

::testing::AssertionResult BrokeOnly(const ExpectRuleBreaks& rules, const char* reg,
                                     const char* words)
{
    const std::vector<sim::RuleBreak>& breaks = rules.Breaks();
    const bool as_expected = reg == nullptr ? breaks.empty()
                                            : breaks.size() == 1U && breaks[0].reg == reg &&
                                                  breaks[0].rule.find(words) != std::string::npos;
    ::testing::AssertionResult result =
        as_expected ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << (reg == nullptr ? "no rule broken" : "one rule of " + std::string(reg) + ": " + words)
           << " expected; broken:";
    for (const sim::RuleBreak& broken : breaks) {
        result << "\n  " << sim::DescribeRuleBreak(broken);
    }
    return result;
}
