#include "report_parser.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "line_pattern.h"

namespace tool {

namespace {

using nlohmann::json;

// Matched as the closing line of a run report. It spells out the same bits and names as kFaultBits
// below, so a change to one needs the same change in the other.
constexpr std::string_view kLegend =
    "FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI "
    "0100=ENCODER 0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED";

// Kept in ascending bit order, which is also the order of the names that FaultNames returns.
constexpr std::array<std::pair<uint64_t, const char*>, 13> kFaultBits{{
    {0x0001, "PB12"},
    {0x0002, "BIF"},
    {0x0004, "ADC"},
    {0x0008, "U"},
    {0x0010, "V"},
    {0x0020, "W"},
    {0x0040, "X"},
    {0x0080, "SPI"},
    {0x0100, "ENCODER"},
    {0x0200, "DIR"},
    {0x0400, "MOTION_OR_POSITION"},
    {0x0800, "TIMING"},
    {0x1000, "SPEED"},
}};

// One line of a record: the prefixes that recognise it, its pattern, where its fields
// go and whether the record can do without it.
struct LineRule {
    // Needed where the pattern starts with a field, as "{mode:w} LOOP ALL OFF" does, or where
    // several labels may start the line.
    std::vector<std::string> prefixes;  // empty: the pattern's own literal prefix
    std::string pattern;
    std::string base;  // JSON pointer of the fields' parent, "" for the record itself
    // A missing or malformed optional line does not by itself make the record incomplete, though a
    // malformed one is still reported as an error.
    bool optional = false;
    std::string what;  // for messages

    // Decides by prefix alone, before any field is read. A line can therefore be claimed by a rule
    // and then fail its pattern, which is how a damaged line is told from unrelated console
    // output.
    bool Recognises(std::string_view line) const
    {
        if (prefixes.empty()) {
            return line.starts_with(PatternPrefix(pattern));
        }
        for (const auto& prefix : prefixes) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }
};

struct BlockRule {
    std::string type;
    // The order is the order of printing: the assembler searches only forward from the last line
    // it took. The last rule has a role too, since taking it closes the block.
    std::vector<LineRule> lines;  // lines[0] starts the block
};

std::string Triple(const std::string& path)
{
    // For "speed_pi/p_counts" the result is
    // "{speed_pi/p_counts/mean}[{speed_pi/p_counts/min},{speed_pi/p_counts/max}]". A slash in a
    // field name makes a nested object, so the three values end up together under p_counts.
    return "{" + path + "/mean}[{" + path + "/min},{" + path + "/max}]";
}

std::string Window(const std::string& label, const std::string& key)
{
    // Each window gets its own key under "windows", so the four window lines of a stage do not
    // overwrite one another. Window("ALL", "all") stores its sample count at windows/all/n.
    const std::string w = "windows/" + key + "/";
    return "  " + label + " n={" + w + "n:u} Id=" + Triple(w + "id") + " Iq=" + Triple(w + "iq") +
           " Isum=" + Triple(w + "isum");
}

std::vector<LineRule> StageLines(int index)
{
    // Both stages print the same texts, so nothing in most lines tells them apart. The position in
    // the block decides: these rules are added once for stage 0 and once for stage 1, and base
    // sends the fields to "/stages/0" or "/stages/1".
    const std::string base = "/stages/" + std::to_string(index);
    // Goes only into messages, giving for example "stage 1 SPEED_PI" in the list of missing lines.
    const std::string tag = "stage " + std::to_string(index) + " ";
    return {
        {{"STEP "},
         "STEP {index:u} {name:w}: controls={controls:u}/{target_controls:u} "
         "duration={duration_us:u} us raw={raw_start:u}->{raw_end:u} net={net_counts} "
         "average_rpm_x10={average_rpm_x10}",
         base,
         false,
         tag + "STEP"},
        {{},
         "  SPEED ref_rpm_x10=" + Triple("speed/ref_rpm_x10") +
             " measured_rpm_x10=" + Triple("speed/measured_rpm_x10"),
         base,
         false,
         tag + "SPEED"},
        {{},
         "  IQ_REF mean={iq_ref/mean_counts} counts ({iq_ref/mean_ma} mA) "
         "range=[{iq_ref/min_counts},{iq_ref/max_counts}] counts",
         base,
         false,
         tag + "IQ_REF"},
        {{},
         "  SPEED_PI P=" + Triple("speed_pi/p_counts") + " I=" + Triple("speed_pi/i_counts") +
             " counts; AW={speed_pi/aw_updates:u} ILIMIT={speed_pi/integral_limit_updates:u} "
             "IRESET={speed_pi/integral_reset_updates:u}",
         base,
         false,
         tag + "SPEED_PI"},
        {{},
         "  FRICTION_FF mean={friction_ff/mean_counts} range=[{friction_ff/min_counts},"
         "{friction_ff/max_counts}] counts; START_BOOST={friction_ff/startup_boost_updates:u}/"
         "{friction_ff/startup_boost_limit_updates:u} speed-loop updates",
         base,
         false,
         tag + "FRICTION_FF"},
        {{},
         "  BOOST_RELEASE confirm_max={boost_release/confirm_max_updates:u}/"
         "{boost_release/confirm_needed_updates:u} speed_events={boost_release/speed_events:u} "
         "timeout_events={boost_release/timeout_events:u}",
         base,
         false,
         tag + "BOOST_RELEASE"},
        {{}, Window("ALL", "all"), base, false, tag + "ALL"},
        {{}, Window("TRANSIENT_0_2MS", "transient_0_2ms"), base, false, tag + "TRANSIENT_0_2MS"},
        {{}, Window("EARLY_2_20MS", "early_2_20ms"), base, false, tag + "EARLY_2_20MS"},
        {{},
         Window("STEADY_SECOND_HALF", "steady_second_half"),
         base,
         false,
         tag + "STEADY_SECOND_HALF"},
        {{},
         "  PI_OUT Vd_mean=" + Triple("pi_out/vd_ticks") + " Vq_mean=" + Triple("pi_out/vq_ticks") +
             " saturated={pi_out/saturated_controls:u}/{pi_out/controls:u}",
         base,
         false,
         tag + "PI_OUT"},
        {{},
         "  PI_ACTION deadband Id={pi_action/id_deadband_controls:u} "
         "Iq={pi_action/iq_deadband_controls:u} leak Id={pi_action/id_leak_controls:u} "
         "Iq={pi_action/iq_leak_controls:u}",
         base,
         false,
         tag + "PI_ACTION"},
        {{}, "  IQ_FIRST10:{iq_first10_counts:l}", base, false, tag + "IQ_FIRST10"},
    };
}

std::vector<LineRule> CaptureLines(const std::vector<std::string>& labels)
{
    // Builds the rule for one phase: adc("U", "u") claims lines that start with "ADC U mean=" and
    // stores the values under /capture/phases/u.
    auto adc = [](const std::string& phase, const std::string& key) {
        const std::string p = "phases/" + key + "/";
        return LineRule{{},
                        "ADC " + phase + " mean={" + p + "mean:u} min={" + p + "min:u} max={" + p +
                            "max:u} span={" + p + "span:u} first={" + p + "first:u} last={" + p +
                            "last:u}",
                        "/capture",
                        false,
                        "ADC " + phase};
    };
    // Shared by the preflight and zero blocks, whose captures differ only in the label of the
    // summary line. The labels serve as prefixes, and the one that was printed is kept in the
    // label field.
    return {
        {labels,
         "{label:w}: samples={samples:u} errors={errors:u} duration={duration_us:u} us "
         "rate={rate_hz:u} Hz flags=0x{flags:x} PB12_NOW={pb12_now:w} BIF_LATCHED={bif_latched:u}",
         "/capture", false, "capture summary"},
        adc("U", "u"),
        adc("V", "v"),
        adc("W", "w"),
        {{},
         "TRIGGER CNT after JEOS min={trigger/cnt_min:u} max={trigger/cnt_max:u} "
         "direction_samples up={trigger/up_samples:u} down={trigger/down_samples:u}",
         "/capture",
         false,
         "TRIGGER CNT"},
        {{},
         "I_SUM delta counts mean={i_sum/mean_counts} min={i_sum/min_counts} "
         "max={i_sum/max_counts}; zero U={i_sum/zero_u:u} V={i_sum/zero_v:u} W={i_sum/zero_w:u}",
         "/capture",
         true,
         "I_SUM"},
    };
}

std::vector<BlockRule> MakeBlocks()
{
    // The two result lines are optional here because a run prints the one for its mode. Finalise
    // later demands the right one, once the mode is known.
    BlockRule run{"run", {}};
    run.lines = {
        {{"POSITION LOOP ALL OFF:", "SPEED LOOP ALL OFF:"},
         "{mode:w} LOOP ALL OFF: direction={direction:w} reason={reason:w} result={result:w} "
         "flags=0x{flags:x} PB12_NOW={pb12_now:w} BIF_LATCHED={bif_latched:u}",
         "",
         false,
         "LOOP ALL OFF"},
        {{"POSITION LOOP LOG:", "SPEED LOOP LOG:"},
         "{log/mode:w} LOOP LOG: adc={log/adc_samples:u} control={log/control_samples:u} "
         "spi_errors={log/spi_errors:u} timing_overruns={log/timing_overruns:u} "
         "raw_start={log/raw_start:u} raw_end={log/raw_end:u} raw_net={log/raw_net_counts} "
         "raw_rpm_x10={log/raw_rpm_x10} duration={log/duration_us:u} us",
         "",
         false,
         "LOOP LOG"},
        {{},
         "POSITION RESULT: motor_target={position/motor_target_counts} counts "
         "output_target={position/output_target_mdeg} mdeg "
         "motor_final={position/motor_final_counts} counts "
         "motor_error={position/motor_error_counts} counts "
         "output_error={position/output_error_mdeg} mdeg settled={position/settled:u} "
         "settle_max={position/settle_max_updates:u}/{position/settle_needed_updates:u} "
         "settle_control={position/settle_control:u} "
         "settle_motor_pos={position/settle_motor_pos_counts} "
         "settle_motor_error={position/settle_motor_error_counts} "
         "settle_motor_speed_x10={position/settle_motor_speed_rpm_x10}",
         "",
         true,
         "POSITION RESULT"},
        {{},
         "SPEED RESULT: target_output_rpm={speed/target_output_rpm} "
         "target_motor_rpm={speed/target_motor_rpm} "
         "average_motor_rpm_x10={speed/average_motor_rpm_x10} auto_off_ms={speed/auto_off_ms:u}",
         "",
         true,
         "SPEED RESULT"},
        {{},
         "CURRENT PEAK: U={current_peak_ma/u} mA V={current_peak_ma/v} mA W={current_peak_ma/w} mA",
         "",
         false,
         "CURRENT PEAK"},
    };
    // The count of two must agree with the two empty stage objects that Open puts into the record.
    for (int stage = 0; stage < 2; ++stage) {
        for (auto& line : StageLines(stage)) {
            run.lines.push_back(std::move(line));
        }
    }
    run.lines.push_back({{},
                         "CURRENT PI FINAL INTEGRAL_Q8: Id={current_pi_final_integral_q8/id} "
                         "Iq={current_pi_final_integral_q8/iq}",
                         "",
                         false,
                         "CURRENT PI FINAL"});
    // Has no fields to extract; it marks the end of a run report and closes the record.
    run.lines.push_back({{}, std::string(kLegend), "", false, "FAULT BITS"});

    BlockRule preflight{"preflight", {}};
    preflight.lines.push_back(
        {{}, "PREFLIGHT START: BUS OFF, rotor still, outputs OFF.", "", false, "PREFLIGHT START"});
    for (auto& line : CaptureLines({"SYNC BUS-OFF:"})) {
        preflight.lines.push_back(std::move(line));
    }
    preflight.lines.push_back({{},
                               "PREFLIGHT ADC PLAUSIBILITY: mean={adc_plausibility/mean_min:u}.."
                               "{adc_plausibility/mean_max:u} span<={adc_plausibility/span_max:u} "
                               "result={adc_plausibility/result:w}",
                               "",
                               false,
                               "PREFLIGHT ADC PLAUSIBILITY"});
    preflight.lines.push_back(
        {{},
         "ENC14 5KHZ BUS-OFF: samples={encoder/samples:u} errors={encoder/errors:u} "
         "overruns={encoder/overruns:u} first={encoder/first:u} last={encoder/last:u} "
         "span={encoder/span:u} result={encoder/result:w}",
         "",
         false,
         "ENC14 5KHZ BUS-OFF"});
    // The pattern of this last rule is not used for matching, as Parse hands the final line of a
    // preflight or zero block to MatchVerdict. The rule must stay last for that, and a new line
    // belongs before it.
    preflight.lines.push_back({{"PREFLIGHT PASS", "PREFLIGHT FAIL"},
                               "PREFLIGHT {verdict:w}",
                               "",
                               false,
                               "PREFLIGHT verdict"});

    BlockRule zero{"zero", {}};
    zero.lines.push_back(
        {{}, "ZERO START: motor current must be zero; outputs OFF.", "", false, "ZERO START"});
    // The colon keeps "ZERO FAIL:" apart from the verdict "ZERO FAILED", which would otherwise be
    // taken for a capture summary.
    for (auto& line : CaptureLines({"ZERO SYNC:", "ZERO FAIL:"})) {
        zero.lines.push_back(std::move(line));
    }
    zero.lines.push_back({{},
                          "ZERO PLAUSIBILITY FAIL: mean must be {plausibility_fail/mean_min:u}.."
                          "{plausibility_fail/mean_max:u} and each span "
                          "<={plausibility_fail/span_max:u} counts.",
                          "",
                          true,
                          "ZERO PLAUSIBILITY FAIL"});
    zero.lines.push_back(
        {{"ZERO PASS:", "ZERO FAILED"}, "ZERO {verdict:w}", "", false, "ZERO verdict"});
    return {run, preflight, zero};
}

const std::vector<BlockRule>& Blocks()
{
    // Built once and never changed, which lets the assembler keep a pointer to the open block and
    // compare rules by address.
    static const std::vector<BlockRule> blocks = MakeBlocks();
    return blocks;
}

// The verdict lines carry more than a word; they are matched whole.
bool MatchVerdict(const std::string& type, std::string_view line, json& record)
{
    // Each verdict is compared with its full text, so a line cut short after "PREFLIGHT PASS" is
    // malformed instead of counting as a pass.
    if (type == "preflight") {
        if (line == "PREFLIGHT PASS; ALL OFF") {
            record["verdict"] = "PASS";
            return true;
        }
        if (line == "PREFLIGHT FAIL; POWERED COMMANDS LOCKED; ALL OFF") {
            record["verdict"] = "FAIL";
            return true;
        }
        return false;
    }
    // Whatever is not a preflight is handled as a zero block; a further block type that is not
    // "run" would need its own branch here.
    if (line == "ZERO FAILED; POWERED COMMANDS LOCKED; ALL OFF") {
        record["verdict"] = "FAIL";
        return true;
    }
    // Only a pass carries values. "ZERO PASS: U=2048 V=2050 W=2047" gives the verdict PASS and
    // offsets with u 2048, v 2050 and w 2047.
    json fields = json::object();
    if (MatchLine("ZERO PASS: U={u:u} V={v:u} W={w:u}", line, fields)) {
        record["verdict"] = "PASS";
        record["offsets"] = fields;
        return true;
    }
    return false;
}

}  // namespace

class LogParser::Assembler {
public:
    Assembler(Sink on_record, Sink on_error)
        : on_record_(std::move(on_record)), on_error_(std::move(on_error))
    {
    }

    void Finish()
    {
        Close(std::nullopt);
        Unreported();
    }

    void Take(const LogLine& line)
    {
        if (block_ != nullptr && TakeInBlock(line)) {
            return;
        }
        for (const auto& block : Blocks()) {
            if (block.lines[0].Recognises(line.text)) {
                Close(line.number);
                Open(block, line);
                return;
            }
        }
        if (TakeConfirmation(line)) {
            return;
        }
        for (const auto& block : Blocks()) {
            for (std::size_t k = 1; k < block.lines.size(); ++k) {
                if (block.lines[k].Recognises(line.text)) {
                    Error(line.number, block.lines[k].what + " line outside a " + block.type +
                                           " record; skipped");
                    return;
                }
            }
        }
    }

private:
    void Error(int line, const std::string& message)
    {
        on_error_({{"line", line}, {"message", message}});
    }

    // A line inside the open block: true if it was the block's.
    bool TakeInBlock(const LogLine& line)
    {
        for (std::size_t k = next_; k < block_->lines.size(); ++k) {
            const LineRule& rule = block_->lines[k];
            if (!rule.Recognises(line.text)) {
                continue;
            }
            // Everything between the expected rule and the one that matched was not printed. With
            // next_ at 3 and a match at 5, rules 3 and 4 are noted as missing unless optional, and
            // next_ becomes 6.
            for (std::size_t skipped = next_; skipped < k; ++skipped) {
                if (!block_->lines[skipped].optional) {
                    missing_.push_back(block_->lines[skipped].what);
                }
            }
            // Moved on before parsing, so a malformed line still uses up its place and the lines
            // after it are matched as usual.
            next_ = k + 1;
            if (!Parse(rule, line)) {
                Error(line.number, "malformed " + rule.what + " line; skipped");
                if (!rule.optional) {
                    missing_.push_back(rule.what);
                }
            }
            if (next_ == block_->lines.size()) {
                Close(std::nullopt);
            }
            return true;
        }
        return false;
    }

    bool Parse(const LineRule& rule, const LogLine& line)
    {
        // Compares addresses, so the rule must be a reference into the open block's own list and
        // not a copy.
        const bool last = &rule == &block_->lines.back();
        if (last && block_->type != "run") {
            return MatchVerdict(block_->type, line.text, record_);
        }
        // Fields are collected apart and merged only after both checks pass, so a rejected line
        // leaves no partial values in the record.
        json fields = json::object();
        if (!MatchLine(rule.pattern, line.text, fields) || !Plausible(rule, fields)) {
            return false;
        }
        json& target = rule.base.empty() ? record_ : record_[json::json_pointer(rule.base)];
        // Merging keeps what earlier lines stored under the same parent: the window lines all add
        // to "windows" of their stage, where a plain assignment would leave only the last.
        target.merge_patch(fields);
        return true;
    }

    // Words that can take only a few values are checked, so a damaged one is not passed on.
    bool Plausible(const LineRule& rule, const json& fields) const
    {
        // A path is looked up only if the line has that field, so one table serves all rules. The
        // paths are relative to the line's fields and not to the record.
        static const std::vector<std::pair<std::string, std::set<std::string>>> kWords = {
            {"/mode", {"POSITION", "SPEED"}},       {"/log/mode", {"POSITION", "SPEED"}},
            {"/direction", {"FORWARD", "REVERSE"}}, {"/result", {"PASS", "STOPPED", "ABORTED"}},
            {"/pb12_now", {"HIGH", "LOW"}},         {"/adc_plausibility/result", {"PASS", "FAIL"}},
            {"/encoder/result", {"PASS", "FAIL"}},
        };
        for (const auto& [path, allowed] : kWords) {
            const json::json_pointer pointer(path);
            if (fields.contains(pointer) && !allowed.contains(fields[pointer].get<std::string>())) {
                return false;
            }
        }
        // The set of reasons is open, so only its form is checked: upper-case letters, digits and
        // underscores, and at least one of them.
        if (fields.contains("reason")) {
            const auto reason = fields["reason"].get<std::string>();
            if (reason.empty() ||
                reason.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                    std::string::npos) {
                return false;
            }
        }
        // Both lines of one report must name the same mode; a SPEED log line in a POSITION run is
        // rejected. If the first line was malformed the record has no mode, and the comparison is
        // left out.
        if (fields.contains("log") && record_.contains("mode") &&
            fields["log"]["mode"] != record_["mode"]) {
            return false;
        }
        // The printed stage number must equal the last character of base, so "STEP 1" is refused
        // where "/stages/0" is expected. Comparing one character works only while stage numbers
        // have a single digit.
        if (fields.contains("index") && !rule.base.empty() &&
            std::to_string(fields["index"].get<uint64_t>()) !=
                rule.base.substr(rule.base.size() - 1)) {
            return false;
        }
        return true;
    }

    void Open(const BlockRule& block, const LogLine& line)
    {
        block_ = &block;
        record_ = json::object();
        record_["type"] = block.type;
        record_["line"] = line.number;
        // Only a run uses up the pending confirmation. Clearing it keeps a later run without its
        // own confirmation from inheriting this command; such a run gets null for both fields.
        if (block.type == "run") {
            record_["command"] = pending_command_.is_null() ? json(nullptr) : pending_command_;
            record_["confirmed"] =
                pending_confirmed_.is_null() ? json(nullptr) : pending_confirmed_;
            record_["stages"] = json::array({json::object(), json::object()});
            pending_command_ = nullptr;
            pending_confirmed_ = nullptr;
        }
        missing_.clear();
        next_ = 0;
        // Feeds the starting line through the normal path as rule 0. If it is malformed the block
        // stays open, and the lines that follow are still collected.
        TakeInBlock(line);
    }

    // Ends the open block; `breaking_line` is the line that ended it early, if any.
    void Close(std::optional<int> breaking_line)
    {
        if (block_ == nullptr) {
            return;
        }
        for (std::size_t k = next_; k < block_->lines.size(); ++k) {
            if (!block_->lines[k].optional) {
                missing_.push_back(block_->lines[k].what);
            }
        }
        Finalise();
        const bool complete = missing_.empty();
        record_["complete"] = complete;
        if (!complete) {
            std::string list;
            for (const auto& what : missing_) {
                list += (list.empty() ? "" : ", ") + what;
            }
            Error(record_["line"].get<int>(),
                  "the " + block_->type + " record that starts here lacks: " + list +
                      (breaking_line
                           ? " (line " + std::to_string(*breaking_line) + " starts another record)"
                           : ""));
        }
        on_record_(std::move(record_));
        record_ = json();
        block_ = nullptr;
    }

    void Finalise()
    {
        if (block_->type == "run") {
            if (record_.contains("log")) {
                record_["log"].erase("mode");
            }
            if (record_.contains("mode")) {
                const bool position = record_["mode"] == "POSITION";
                if (!record_.contains(position ? "position" : "speed")) {
                    missing_.push_back(position ? "POSITION RESULT" : "SPEED RESULT");
                }
                if (record_.contains(position ? "speed" : "position")) {
                    missing_.push_back("a result line of its own mode");
                    record_.erase(position ? "speed" : "position");
                }
            }
            for (auto& stage : record_["stages"]) {
                stage.erase("index");
                AddLogical(stage, "net_counts");
                AddLogical(stage, "average_rpm_x10");
            }
            if (record_.contains("log")) {
                AddLogical(record_["log"], "raw_net_counts", "net_counts_logical");
                AddLogical(record_["log"], "raw_rpm_x10", "rpm_x10_logical");
            }
            if (record_.contains("speed")) {
                AddLogical(record_["speed"], "average_motor_rpm_x10");
            }
        }
        if (record_.contains("flags")) {
            record_["faults"] = FaultNames(record_["flags"].get<uint64_t>());
        }
        if (record_.contains("capture") && record_["capture"].contains("flags")) {
            record_["capture"]["faults"] = FaultNames(record_["capture"]["flags"].get<uint64_t>());
        }
    }

    // The sensor's reading decreases for logical forward: a count or speed in the
    // reading's sign gets a copy in the logical sign (that of the command) beside it.
    static void AddLogical(json& parent, const std::string& key, const std::string& copy = "")
    {
        if (parent.contains(key)) {
            parent[copy.empty() ? key + "_logical" : copy] = -parent[key].get<int64_t>();
        }
    }

    // A run confirmed whose report never came (the session stopped, the port hung up, the
    // board reset): an error, since its end is unknown.
    void Unreported()
    {
        if (!pending_command_.is_null()) {
            Error(pending_line_, "the run " + pending_command_.get<std::string>() +
                                     " confirmed here has no report");
            pending_command_ = nullptr;
            pending_confirmed_ = nullptr;
        }
    }

    // The CONFIRMED line names the command that the next report belongs to.
    bool TakeConfirmation(const LogLine& line)
    {
        const std::string& text = line.text;
        if (text.starts_with("CONFIRMED ")) {
            Unreported();
            pending_line_ = line.number;
        }
        json fields = json::object();
        if (MatchLine("CONFIRMED POSITION: staged-Iq 1.0->0.5 A output_step={output_step_deg} deg; "
                      "timeout={timeout_ms:u} ms; X stops.",
                      text, fields)) {
            const int64_t step = fields["output_step_deg"].get<int64_t>();
            pending_command_ = (step < 0 ? "B" : "A") + std::to_string(step < 0 ? -step : step);
            pending_confirmed_ = fields;
            return true;
        }
        if (MatchLine("CONFIRMED SPEED: output_target={output_target_rpm} rpm "
                      "motor_target={motor_target_rpm} rpm; Iq<=0.5 A; 10 s auto-off; X stops.",
                      text, fields)) {
            const int64_t rpm = fields["output_target_rpm"].get<int64_t>();
            pending_command_ = (rpm < 0 ? "R" : "F") + std::to_string(rpm < 0 ? -rpm : rpm);
            pending_confirmed_ = fields;
            return true;
        }
        return false;
    }

    Sink on_record_;
    Sink on_error_;
    const BlockRule* block_ = nullptr;
    std::size_t next_ = 0;
    json record_;
    std::vector<std::string> missing_;
    json pending_command_;
    json pending_confirmed_;
    int pending_line_ = 0;
};

LogParser::LogParser(Sink on_record, Sink on_error)
    : assembler_(std::make_unique<Assembler>(std::move(on_record), std::move(on_error)))
{
}

LogParser::~LogParser() = default;

void LogParser::Take(const LogLine& line)
{
    assembler_->Take(line);
}

void LogParser::Finish()
{
    assembler_->Finish();
}

json FaultNames(uint64_t flags)
{
    // Starts as an empty array, so flags of 0 give [] and not null. 0x0041 gives ["PB12", "X"]; a
    // bit that is not in the table adds no name.
    json names = json::array();
    for (const auto& [bit, name] : kFaultBits) {
        if ((flags & bit) != 0) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace tool
