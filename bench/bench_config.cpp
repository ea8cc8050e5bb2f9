#include "bench_config.h"

#include <set>
#include <stdexcept>
#include <toml.hpp>

namespace bench {

namespace {

void RejectUnknownKeys(const toml::value& table, const std::string& where,
                       const std::set<std::string>& known)
{
    for (const auto& [key, value] : table.as_table()) {
        (void)value;
        if (known.count(key) == 0) {
            throw std::runtime_error("unknown bench parameter '" + where + key + "'");
        }
    }
}

}  // namespace

BenchConfig LoadBenchConfig(const std::string& path)
{
    BenchConfig config;
    toml::value root;
    try {
        root = toml::parse(path);
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
    RejectUnknownKeys(root, "", {"board"});
    if (root.contains("board")) {
        const auto& board = toml::find(root, "board");
        RejectUnknownKeys(board, "board.", {"pb12_high"});
        config.pb12_high = toml::find_or<bool>(board, "pb12_high", config.pb12_high);
    }
    return config;
}

}  // namespace bench
