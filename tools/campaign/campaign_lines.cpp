#include "campaign_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace campaign {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFormat = 1;
// The deepest a line nests: a header's parameter list holds objects.
constexpr int kDeepest = 3;

std::string Dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A line as JSON: an object, bounded, nested at most kDeepest deep, no field twice.
Json Parse(const std::string& line)
{
    if (line.size() > kLongestLine) {
        throw std::runtime_error("a line longer than " + std::to_string(kLongestLine) + " bytes");
    }
    std::vector<std::set<std::string>> keys;
    const Json::parser_callback_t check = [&keys](int depth, Json::parse_event_t event,
                                                  Json& parsed) {
        if (depth > kDeepest) {
            throw std::runtime_error("nested deeper than " + std::to_string(kDeepest));
        }
        if (event == Json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            keys.pop_back();
        } else if (event == Json::parse_event_t::key &&
                   !keys.back().insert(parsed.get<std::string>()).second) {
            throw std::runtime_error("the field '" + parsed.get<std::string>() + "' twice");
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(line, check);
    } catch (const Json::exception&) {
        throw std::runtime_error("not a JSON line");
    }
    if (!value.is_object()) {
        throw std::runtime_error("not a JSON object");
    }
    return value;
}

// The object's fields are exactly `names`.
void ExactFields(const Json& object, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (!object.contains(name)) {
            throw std::runtime_error(std::string("no field '") + name + "'");
        }
    }
    if (object.size() != names.size()) {
        for (const auto& [key, value] : object.items()) {
            if (std::find_if(names.begin(), names.end(),
                             [&key](const char* name) { return key == name; }) == names.end()) {
                throw std::runtime_error("an unknown field '" + key.substr(0, 40) + "'");
            }
        }
    }
}

uint64_t Unsigned(const Json& object, const char* name, uint64_t most)
{
    const Json& value = object.at(name);
    if (!value.is_number_unsigned() || value.get<uint64_t>() > most) {
        throw std::runtime_error(std::string(name) + " must be a whole number 0.." +
                                 std::to_string(most));
    }
    return value.get<uint64_t>();
}

double Finite(const Json& value, const std::string& name)
{
    if (!value.is_number()) {
        throw std::runtime_error(name + " must be a number");
    }
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        throw std::runtime_error(name + " must be finite");
    }
    return number;
}

// A string of 1..longest bytes without control characters.
std::string Text(const Json& object, const char* name, std::size_t longest)
{
    const Json& value = object.at(name);
    if (!value.is_string()) {
        throw std::runtime_error(std::string(name) + " must be a string");
    }
    const std::string text = value.get<std::string>();
    bool plain = !text.empty() && text.size() <= longest;
    for (const char c : text) {
        plain = plain && static_cast<unsigned char>(c) >= 0x20U && c != 0x7F;
    }
    if (!plain) {
        throw std::runtime_error(std::string(name) + " must be 1.." + std::to_string(longest) +
                                 " bytes without control characters");
    }
    return text;
}

std::string HexId(const Json& object, const char* name)
{
    const Json& value = object.at(name);
    if (!value.is_string() || value.get<std::string>().size() != 16U ||
        value.get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos) {
        throw std::runtime_error(std::string(name) + " must be 16 hex digits");
    }
    return value.get<std::string>();
}

std::string Command(const Json& object)
{
    const Json& value = object.at("command");
    if (!value.is_string() || value.get<std::string>().size() > 4U ||
        !ValidCommand(value.get<std::string>())) {
        throw std::runtime_error("command must be A/B 1..360 or F/R 1..75");
    }
    return value.get<std::string>();
}

bool Word(const std::string& text)
{
    return !text.empty() &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

Json SetupJson(const Plan& plan)
{
    const CampaignSetup& setup = plan.setup;
    return {{"oryx_campaign_plan", kFormat},
            {"command_line", setup.command_line},
            {"base_bench", setup.base_bench},
            {"base_digest", plan.base_digest},
            {"distributions", setup.distributions},
            {"seed", setup.seed},
            {"benches", setup.benches},
            {"start_angles", setup.start_angles},
            {"commands", setup.commands},
            {"parameters", ParametersJson(setup.parameters)}};
}

// The plan's id: of its setup's line without the id.
std::string IdOf(const Plan& plan)
{
    return Digest(Dump(SetupJson(plan)));
}

Parameter ParameterOfJson(const Json& item)
{
    if (!item.is_object()) {
        throw std::runtime_error("is not an object");
    }
    toml::table entry;
    for (const auto& [key, value] : item.items()) {
        if (value.is_string()) {
            entry[key] = value.get<std::string>();
        } else if (value.is_number()) {
            entry[key] = value.get<double>();
        } else {
            entry[key] = toml::table{};  // refused by the field's check
        }
    }
    return ParameterOf(toml::value(entry));
}

// Names the line in a reading's message.
template <typename Read>
auto Reading(const char* what, const Read& read)
{
    try {
        return read();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("not ") + what + ": " + error.what());
    }
}

}  // namespace

std::string Digest(const std::string& text)
{
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

Plan MakePlan(const CampaignSetup& setup, const std::string& base_text)
{
    Plan plan;
    plan.setup = setup;
    plan.base_digest = Digest(base_text);
    plan.id = IdOf(plan);
    return plan;
}

uint64_t SimSeed(uint64_t seed, unsigned bench, unsigned angle)
{
    return Mix(seed ^ Mix(bench * 1000ULL + angle)) >> 16U;
}

std::vector<PlannedRun> PlannedRuns(const Plan& plan)
{
    const CampaignSetup& setup = plan.setup;
    std::vector<std::string> names;
    names.reserve(setup.parameters.size());
    for (const Parameter& parameter : setup.parameters) {
        names.push_back(Name(parameter));
    }
    std::vector<PlannedRun> runs;
    runs.reserve(uint64_t{setup.benches} * setup.start_angles * setup.commands.size());
    for (unsigned b = 0; b < setup.benches; ++b) {
        const DrawnBench bench = DrawBench(setup.parameters, setup.seed, b, setup.start_angles);
        for (unsigned a = 0; a < setup.start_angles; ++a) {
            for (const std::string& command : setup.commands) {
                runs.push_back(PlannedRun{plan.id, plan.base_digest, runs.size(), b, a,
                                          bench.start_angles_deg[a], command,
                                          SimSeed(setup.seed, b, a), names, bench.values});
            }
        }
    }
    return runs;
}

std::string HeaderLine(const Plan& plan)
{
    Json line = SetupJson(plan);
    line["plan"] = plan.id;
    return Dump(line) + "\n";
}

std::string RunLine(const PlannedRun& run)
{
    Json values = Json::object();
    for (std::size_t k = 0; k < run.names.size(); ++k) {
        values[run.names[k]] = run.values[k];
    }
    return Dump({{"plan", run.plan},
                 {"base_digest", run.base_digest},
                 {"run", run.run},
                 {"bench", run.bench},
                 {"start_angle_index", run.angle_index},
                 {"start_angle_deg", run.start_angle_deg},
                 {"command", run.command},
                 {"sim_seed", run.sim_seed},
                 {"values", values}}) +
           "\n";
}

std::string ResultLine(const RunResult& result)
{
    Json figures = Json::object();
    for (unsigned f = 0; f < kFigureCount; ++f) {
        if (result.ending.figures[f]) {
            figures[kFigures[f].name] = *result.ending.figures[f];
        }
    }
    return Dump({{"plan", result.plan},
                 {"run", result.run},
                 {"run_line", result.run_line},
                 {"command", result.command},
                 {"ending", result.ending.ending},
                 {"passed", result.ending.passed},
                 {"figures", figures}}) +
           "\n";
}

bool IsHeaderLine(const std::string& line)
{
    // A header's first field; a run or result line starts with its plan's id.
    return line.starts_with("{\"oryx_campaign_plan\":");
}

Plan ReadHeaderLine(const std::string& line)
{
    return Reading("a campaign plan's first line", [&line] {
        const Json header = Parse(line);
        ExactFields(header, {"oryx_campaign_plan", "command_line", "base_bench", "base_digest",
                             "distributions", "seed", "benches", "start_angles", "commands",
                             "parameters", "plan"});
        if (Unsigned(header, "oryx_campaign_plan", 1000U) != kFormat) {
            throw std::runtime_error("a plan of another format than " + std::to_string(kFormat));
        }
        Plan plan;
        CampaignSetup& setup = plan.setup;
        setup.command_line = Text(header, "command_line", kLongestCommandLine);
        setup.base_bench = Text(header, "base_bench", kLongestPath);
        setup.distributions = Text(header, "distributions", kLongestPath);
        plan.base_digest = HexId(header, "base_digest");
        setup.seed = Unsigned(header, "seed", UINT64_MAX);
        setup.benches = static_cast<unsigned>(Unsigned(header, "benches", kMostBenches));
        setup.start_angles = static_cast<unsigned>(Unsigned(header, "start_angles", kMostAngles));
        if (setup.benches == 0U || setup.start_angles == 0U) {
            throw std::runtime_error("no benches or no start angles");
        }
        const Json& commands = header.at("commands");
        if (!commands.is_array() || commands.empty() || commands.size() > kMostRuns) {
            throw std::runtime_error("commands must be a list of commands");
        }
        for (const Json& command : commands) {
            const std::string text = Command(Json{{"command", command}});
            if (std::find(setup.commands.begin(), setup.commands.end(), text) !=
                setup.commands.end()) {
                throw std::runtime_error(text + " is given twice");
            }
            setup.commands.push_back(text);
        }
        if (uint64_t{setup.benches} * setup.start_angles * setup.commands.size() > kMostRuns) {
            throw std::runtime_error("more runs than a campaign holds, " +
                                     std::to_string(kMostRuns));
        }
        const Json& parameters = header.at("parameters");
        if (!parameters.is_array() || parameters.empty() || parameters.size() > kMostParameters) {
            throw std::runtime_error("parameters must be a list of 1.." +
                                     std::to_string(kMostParameters));
        }
        std::set<std::string> names;
        for (const Json& item : parameters) {
            setup.parameters.push_back(ParameterOfJson(item));
            if (!names.insert(Name(setup.parameters.back())).second) {
                throw std::runtime_error(Name(setup.parameters.back()) + " is given twice");
            }
        }
        plan.id = HexId(header, "plan");
        if (IdOf(plan) != plan.id) {
            throw std::runtime_error("its id does not match its setup (edited?)");
        }
        return plan;
    });
}

PlannedRun ReadRunLine(const std::string& line)
{
    return Reading("a run of a campaign plan", [&line] {
        const Json item = Parse(line);
        ExactFields(item, {"plan", "base_digest", "run", "bench", "start_angle_index",
                           "start_angle_deg", "command", "sim_seed", "values"});
        PlannedRun run;
        run.plan = HexId(item, "plan");
        run.base_digest = HexId(item, "base_digest");
        run.run = Unsigned(item, "run", kMostRuns - 1U);
        run.bench = static_cast<unsigned>(Unsigned(item, "bench", kMostBenches - 1U));
        run.angle_index =
            static_cast<unsigned>(Unsigned(item, "start_angle_index", kMostAngles - 1U));
        run.start_angle_deg = Finite(item.at("start_angle_deg"), "start_angle_deg");
        if (run.start_angle_deg < 0.0 || run.start_angle_deg >= 360.0) {
            throw std::runtime_error("start_angle_deg must be 0..360");
        }
        run.command = Command(item);
        run.sim_seed = Unsigned(item, "sim_seed", UINT64_MAX);
        const Json& values = item.at("values");
        if (!values.is_object() || values.empty() || values.size() > kMostParameters) {
            throw std::runtime_error("values must be an object of 1.." +
                                     std::to_string(kMostParameters) + " numbers");
        }
        for (const auto& [name, value] : values.items()) {
            const std::size_t dot = name.find('.');
            if (name.size() > kLongestName || dot == std::string::npos ||
                !Word(name.substr(0, dot)) || !Word(name.substr(dot + 1))) {
                throw std::runtime_error("a value's name is not SECTION.KEY");
            }
            run.names.push_back(name);
            run.values.push_back(Finite(value, name));
        }
        return run;
    });
}

RunResult ReadResultLine(const std::string& line)
{
    return Reading("a campaign run's result", [&line] {
        const Json item = Parse(line);
        ExactFields(item, {"plan", "run", "run_line", "command", "ending", "passed", "figures"});
        RunResult result;
        result.plan = HexId(item, "plan");
        result.run = Unsigned(item, "run", kMostRuns - 1U);
        result.run_line = HexId(item, "run_line");
        result.command = Command(item);
        result.ending.ending = Text(item, "ending", kLongestEnding);
        if (result.ending.ending.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
            std::string::npos) {
            throw std::runtime_error("ending must be a word of A-Z, 0-9 and _");
        }
        if (!item.at("passed").is_boolean()) {
            throw std::runtime_error("passed must be true or false");
        }
        result.ending.passed = item.at("passed").get<bool>();
        const Json& figures = item.at("figures");
        if (!figures.is_object()) {
            throw std::runtime_error("figures must be an object");
        }
        for (const auto& [name, value] : figures.items()) {
            const auto known =
                std::find_if(kFigures.begin(), kFigures.end(),
                             [&name](const FigureInfo& f) { return name == f.name; });
            if (known == kFigures.end()) {
                throw std::runtime_error("an unknown figure '" + name.substr(0, 40) + "'");
            }
            result.ending.figures[static_cast<std::size_t>(known - kFigures.begin())] =
                Finite(value, name);
        }
        return result;
    });
}

}  // namespace campaign
