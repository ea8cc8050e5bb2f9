#include "distributions.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include "bench_toml.h"

namespace campaign {

namespace {

bool Word(const std::string& text)
{
    return !text.empty() &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// Printable ASCII without the table's column bar, so a cell cannot break the Markdown.
bool PlainText(const std::string& text, std::size_t longest)
{
    if (text.empty() || text.size() > longest) {
        return false;
    }
    for (const char c : text) {
        if (c < ' ' || c > '~' || c == '|' || c == '`') {
            return false;
        }
    }
    return true;
}

std::string Text(const toml::table& entry, const std::string& field, std::size_t longest)
{
    const auto found = entry.find(field);
    if (found == entry.end() || !found->second.is_string()) {
        throw std::runtime_error("needs " + field + " as a string");
    }
    const std::string text = found->second.as_string();
    if (!PlainText(text, longest)) {
        throw std::runtime_error(field + " must be 1.." + std::to_string(longest) +
                                 " printable characters without | or `");
    }
    return text;
}

double Number(const toml::table& entry, const std::string& field)
{
    const auto found = entry.find(field);
    if (found == entry.end() || !(found->second.is_floating() || found->second.is_integer())) {
        throw std::runtime_error("needs " + field + " as a number");
    }
    const double value = found->second.is_floating()
                             ? found->second.as_floating()
                             : static_cast<double>(found->second.as_integer());
    if (!std::isfinite(value)) {
        throw std::runtime_error(field + " must be finite");
    }
    return value;
}

}  // namespace

Parameter ParameterOf(const toml::value& item)
{
    if (!item.is_table()) {
        throw std::runtime_error("is not a table");
    }
    const toml::table& entry = item.as_table();
    static const std::set<std::string> kFields = {"name", "unit",         "low",
                                                  "high", "distribution", "why"};
    for (const auto& [field, value] : entry) {
        if (!kFields.contains(field)) {
            throw std::runtime_error("unknown field '" + field + "'");
        }
    }
    Parameter parameter;
    const std::string name = Text(entry, "name", kLongestName);
    const std::size_t dot = name.find('.');
    parameter.section = name.substr(0, dot);
    parameter.key = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (!Word(parameter.section) || !Word(parameter.key)) {
        throw std::runtime_error("name '" + name + "' is not SECTION.KEY");
    }
    parameter.unit = Text(entry, "unit", kLongestUnit);
    parameter.low = Number(entry, "low");
    parameter.high = Number(entry, "high");
    const std::string distribution = Text(entry, "distribution", kLongestName);
    if (distribution != "uniform" && distribution != "log-uniform") {
        throw std::runtime_error("distribution must be uniform or log-uniform");
    }
    parameter.log_uniform = distribution == "log-uniform";
    parameter.reason = Text(entry, "why", kLongestReason);
    if (!(parameter.low < parameter.high)) {
        throw std::runtime_error(name + ": low must be below high");
    }
    if (parameter.log_uniform && parameter.low <= 0.0) {
        throw std::runtime_error(name + ": a log-uniform range must be above 0");
    }
    return parameter;
}

std::string Name(const Parameter& parameter)
{
    return parameter.section + "." + parameter.key;
}

std::vector<Parameter> ReadDistributions(const std::string& path)
{
    const toml::value root = files::ReadBenchToml(path);
    try {
        const toml::table& top = root.as_table();
        for (const auto& [name, value] : top) {
            if (name != "parameter") {
                throw std::runtime_error("unknown key '" + name + "' (only [[parameter]])");
            }
        }
        const auto list = top.find("parameter");
        if (list == top.end() || !list->second.is_array() || list->second.as_array().empty()) {
            throw std::runtime_error("no [[parameter]]");
        }
        const toml::array& items = list->second.as_array();
        if (items.size() > kMostParameters) {
            throw std::runtime_error("more than " + std::to_string(kMostParameters) +
                                     " parameters");
        }
        std::vector<Parameter> parameters;
        std::set<std::string> names;
        for (std::size_t k = 0; k < items.size(); ++k) {
            try {
                parameters.push_back(ParameterOf(items[k]));
            } catch (const std::exception& error) {
                throw std::runtime_error("parameter " + std::to_string(k + 1) + ": " +
                                         error.what());
            }
            if (!names.insert(Name(parameters.back())).second) {
                throw std::runtime_error(Name(parameters.back()) + " is given twice");
            }
        }
        return parameters;
    } catch (const std::exception& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace campaign
