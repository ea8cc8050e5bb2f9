#include "faults.h"

#include <functional>

#include "sim/board.h"

namespace bench {

namespace {

struct FaultEntry {
    FaultInfo info;
    std::size_t argument_count;
    std::function<void(const std::vector<std::string>&)> set;
    std::function<void()> clear;
};

const std::vector<FaultEntry>& Table()
{
    static const std::vector<FaultEntry> table = {
        {{"hse-fail", "", "the 8 MHz crystal never becomes ready"},
         0,
         [](const std::vector<std::string>&) { sim::Faults().hse_fail = true; },
         [] { sim::Faults().hse_fail = false; }},
        {{"busclk-fail", "", "the switch of the system clock to the PLL never completes"},
         0,
         [](const std::vector<std::string>&) { sim::Faults().busclk_fail = true; },
         [] { sim::Faults().busclk_fail = false; }},
        {{"uart-overrun", "", "the next byte the console receives overruns the previous one"},
         0,
         [](const std::vector<std::string>&) { sim::Faults().uart_overrun = true; },
         [] { sim::Faults().uart_overrun = false; }},
    };
    return table;
}

const FaultEntry* Find(const std::string& name)
{
    for (const FaultEntry& entry : Table()) {
        if (entry.info.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

const std::vector<FaultInfo>& KnownFaults()
{
    static const std::vector<FaultInfo> infos = [] {
        std::vector<FaultInfo> out;
        for (const FaultEntry& entry : Table()) {
            out.push_back(entry.info);
        }
        return out;
    }();
    return infos;
}

std::optional<std::string> SetFault(const std::string& name, const std::vector<std::string>& args)
{
    const FaultEntry* entry = Find(name);
    if (entry == nullptr) {
        return "unknown fault '" + name + "'";
    }
    if (args.size() != entry->argument_count) {
        return "fault '" + name + "' takes " + std::to_string(entry->argument_count) +
               " argument(s)" + (entry->info.arguments.empty() ? "" : ": " + entry->info.arguments);
    }
    entry->set(args);
    return std::nullopt;
}

std::optional<std::string> ClearFault(const std::string& name)
{
    const FaultEntry* entry = Find(name);
    if (entry == nullptr) {
        return "unknown fault '" + name + "'";
    }
    entry->clear();
    return std::nullopt;
}

}  // namespace bench
