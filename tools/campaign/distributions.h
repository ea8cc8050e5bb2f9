// The campaign's distributions: the bench file keys it varies, each with its range, its
// distribution and the reason for the range, read from a file (distributions.toml here).
#pragma once

#include <cstddef>
#include <string>
#include <toml.hpp>
#include <vector>

namespace campaign {

struct Parameter {
    std::string section;  // of the bench file
    std::string key;
    std::string unit;
    double low = 0.0;
    double high = 0.0;
    bool log_uniform = false;  // uniform in log(value), else in value
    std::string reason;
};

// A file's parameters at most (the bench file reader's longest array), and the longest
// name, unit and reason.
constexpr std::size_t kMostParameters = 64;
constexpr std::size_t kLongestName = 80;
constexpr std::size_t kLongestUnit = 20;
constexpr std::size_t kLongestReason = 200;

// The parameters of the file at `path`, in its order; throws std::runtime_error
// ("PATH: ...") on a file that cannot be read or is not of the documented form.
std::vector<Parameter> ReadDistributions(const std::string& path);

// One [[parameter]] entry checked as the file's are; throws std::runtime_error naming
// what is wrong.
Parameter ParameterOf(const toml::value& item);

// "SECTION.KEY".
std::string Name(const Parameter& parameter);

}  // namespace campaign
