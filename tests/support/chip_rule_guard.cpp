/*
 * Turns each chip-rule break the simulator reports into a test failure, unless an ExpectRuleBreaks
 * object is alive to collect it in breaks_. Such objects nest: the newest listens, and its
 * destructor hands the listener back to the outer one or to the failing default. They must
 * therefore end in reverse order of creation.
 */
#include "chip_rule_guard.h"

#include <gtest/gtest.h>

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
