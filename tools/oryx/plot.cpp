#include "plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gnuplot-iostream.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "escapes.h"
#include "input_file.h"
#include "metrics.h"
#include "output_file.h"
#include "power/current_protection.h"
#include "vector/angle.h"

namespace tool {

namespace {

constexpr std::size_t kMostRows = 30000;
// Id and Iq are averaged over 1 ms of 100 us rows, over 10 ms on a long window.
constexpr std::size_t kIqMeanRows = 10;
constexpr std::size_t kLongRunIqMeanRows = 100;
// A window longer than this shows its currents in the rotor frame only: three phase
// bands would fill the panel solid.
constexpr double kLongestPhasePlotS = 1.0;
constexpr std::size_t kMostPictureBytes =
    std::size_t{64} * 1024 * 1024;  // a 1400 x 1100 PNG: about 200 kB
constexpr int kPictureWidth = 1400;
constexpr int kPanelHeight = 300;
constexpr int kTitleHeight = 160;
// The firmware's conversion: 12.207 mA per count of |reading - zero|.
constexpr double kAmpsPerCount = 0.012207;
// The ADC's mid-scale, the zero taken when the log gives none.
constexpr double kAdcMidScale = 2048.0;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// The readings are drawn up to a control step after the run's last gated row: the
// sample that ended it.
constexpr double kReadingAfterEndS = 0.0002;
// Far below the trace's 0.1 ms rows, far above the rounding of their times.
constexpr double kTimeRoundingS = 1e-9;
// The list of the script's actions beside the top panel: where it starts (below the
// key), its line step, and the most lines it holds.
constexpr double kEventListTop = 0.62;
constexpr double kEventListStep = 0.055;
constexpr int kMostListedEvents = 10;
constexpr int kLongestListedAction = 34;
// A rise span narrower than this share of the window has its label beside it.
constexpr double kRiseLabelShare = 0.2;
// Events closer than this share of the window have their labels staggered.
constexpr double kCrowdedShare = 0.03;

// Columns of the data file, from 1.
enum Column : int {
    kTime = 1,
    kTurned,
    kReference,
    kSpeedTrue,
    kSpeedMeasured,
    kPhaseU,
    kPhaseV,
    kPhaseW,
    kIqMean,
    kCcr1,
    kCcr2,
    kCcr3,
    kGates,
    kIdMean,
    kSensedU,
    kSensedV,
    kSensedW,
    kSensedLargest,
    kSensorError,
    kFirstWatched,
};
// The compare run's data file.
enum CompareColumn : int { kCmpTime = 1, kCmpTurned, kCmpSpeed, kCmpIqMean, kCmpIdMean };

class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "oryx-plot-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("cannot make a temporary directory: ") +
                                     std::strerror(errno));
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// gnuplot started directly (no shell), its standard input a pipe.
class GnuplotProcess {
public:
    GnuplotProcess()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("cannot make a pipe to gnuplot");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char name[] = "gnuplot";
        char* argv[] = {name, nullptr};
        const int error = ::posix_spawnp(&pid_, "gnuplot", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (error != 0) {
            ::close(fds[1]);
            throw std::runtime_error(std::string("cannot start gnuplot (Debian package "
                                                 "gnuplot-nox): ") +
                                     std::strerror(error));
        }
        input_ = ::fdopen(fds[1], "w");
        if (input_ == nullptr) {
            ::close(fds[1]);
            Wait();
            throw std::runtime_error("cannot write to gnuplot");
        }
    }
    ~GnuplotProcess()
    {
        if (pid_ > 0) {
            Wait();
        }
    }
    GnuplotProcess(const GnuplotProcess&) = delete;
    GnuplotProcess& operator=(const GnuplotProcess&) = delete;

    // Handed to the gnuplot interface, which closes it when it is done.
    std::FILE* Input() const { return input_; }

    // Waits for gnuplot to end; its exit status.
    int Wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
};

// Text from a log or a script goes into gnuplot strings only as letters, digits and plain
// punctuation.
std::string PlainText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr(" _.,:()+-/=%;", c) != nullptr) {
            out.push_back(c);
        }
    }
    return out;
}

// A script action for a label, its escapes (as EncodeEscapes writes them) readable
// without a backslash, which gnuplot strings take none of from us.
std::string EventText(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
            out += " (CR)";
            ++i;
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += " (LF)";
            ++i;
        } else {
            out.push_back(text[i] == '\\' ? '/' : text[i]);
        }
    }
    return PlainText(out);
}

std::string Title(const RunView& view)
{
    std::ostringstream title;
    title << (view.command ? view.command->text : std::string("run")) << " - run " << view.number
          << " of " << view.runs_in_trace;
    if (view.report.is_object()) {
        title << " - " << view.report.value("reason", "") << ", "
              << view.report.value("result", "");
    }
    return PlainText(title.str());
}

constexpr std::pair<const char*, Panel> kPanelNames[] = {
    {"motion", Panel::kMotion}, {"currents", Panel::kCurrents}, {"sensed", Panel::kSensed},
    {"sensor", Panel::kSensor}, {"watched", Panel::kWatched},   {"pwm", Panel::kPwm},
};

const char* PanelName(Panel panel)
{
    for (const auto& [name, known] : kPanelNames) {
        if (known == panel) {
            return name;
        }
    }
    return "";
}

// The rows drawn: a window of the kept rows, every `stride`-th.
struct Window {
    double from = 0.0;  // from the gates coming on
    double to = 0.0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t stride = 1;
    bool phases = true;  // short enough for the three phase currents
};

// The first and last of `rows` from `from` to `to` seconds after `start_s`; nullopt if
// none is. A row at the window's edge is in it, whatever the rounding of its time.
std::optional<std::pair<std::size_t, std::size_t>> RowsIn(const std::vector<TraceRow>& rows,
                                                          double start_s, double from, double to)
{
    const auto inside = [&](const TraceRow& r) {
        const double t = r.time_s - start_s;
        return t >= from - kTimeRoundingS && t <= to + kTimeRoundingS;
    };
    const auto first = std::find_if(rows.begin(), rows.end(), inside);
    if (first == rows.end()) {
        return std::nullopt;
    }
    std::size_t last = static_cast<std::size_t>(first - rows.begin());
    while (last + 1 < rows.size() && inside(rows[last + 1])) {
        ++last;
    }
    return std::pair{static_cast<std::size_t>(first - rows.begin()), last};
}

Window ChooseWindow(const Trace& trace, const RunView& view, const PlotRequest& request)
{
    const auto& rows = trace.rows;
    Window w;
    w.from = request.from_s.value_or(-kBeforeRunS);
    w.to = request.to_s.value_or(view.end_s - view.start_s + kAfterRunS);
    const auto span = RowsIn(rows, view.start_s, w.from, w.to);
    if (!span) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "the window %g..%g s holds no row of run %d (its rows span %.4f..%.4f s "
                      "from the gates coming on)",
                      w.from, w.to, view.number, rows.front().time_s - view.start_s,
                      rows.back().time_s - view.start_s);
        throw std::runtime_error(text);
    }
    w.first = span->first;
    w.last = span->second;
    w.stride = std::max<std::size_t>(1, (w.last - w.first + 1) / kMostRows + 1);
    w.phases = w.to - w.from <= kLongestPhasePlotS + kBeforeRunS + kAfterRunS;
    return w;
}

// Id and Iq in the firmware's rotor frame, each row the mean of the `mean_rows` up to it.
std::vector<RotorAmps> RotorMeans(const std::vector<TraceRow>& rows, std::size_t mean_rows)
{
    std::vector<RotorAmps> means(rows.size());
    RotorAmps sum;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RotorAmps now = RotorFrameAmps(rows[i]);
        sum.d += now.d;
        sum.q += now.q;
        if (i >= mean_rows) {
            const RotorAmps old = RotorFrameAmps(rows[i - mean_rows]);
            sum.d -= old.d;
            sum.q -= old.q;
        }
        const double n = static_cast<double>(std::min(i + 1, mean_rows));
        means[i] = {sum.d / n, sum.q / n};
    }
    return means;
}

// A row before the first conversion holds zeros: no readings yet.
bool HasReadings(const TraceRow& row)
{
    return row.adc_counts[0] != 0U || row.adc_counts[1] != 0U || row.adc_counts[2] != 0U;
}

// Between runs the firmware converts nothing and reads no angle, and the run's first
// row may still hold the last run's: a row's readings are the run's from its second row
// (a conversion every 50 us) to a control step after its last (the sample that ended
// it).
bool InRunReadings(const TraceRow& row, const RunView& view)
{
    return row.time_s > view.start_s && row.time_s <= view.end_s + kReadingAfterEndS;
}

double SensedAmps(const TraceRow& row, const std::array<double, 3>& zero, int k)
{
    return (zero[static_cast<std::size_t>(k)] - row.adc_counts[k]) * kAmpsPerCount;
}

std::string Number(double value)
{
    if (!std::isfinite(value)) {
        return "NaN";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

std::string RunData(const Trace& trace, const RunView& view, const Window& w,
                    const std::array<double, 3>& zero)
{
    const auto& rows = trace.rows;
    const std::vector<double> measured = MeasuredOutputRpm(rows);
    const std::vector<RotorAmps> rotor =
        RotorMeans(rows, w.phases ? kIqMeanRows : kLongRunIqMeanRows);
    const double start_deg = rows[view.first].output_angle_deg;
    std::string out;
    for (std::size_t i = w.first; i <= w.last; i += w.stride) {
        const TraceRow& r = rows[i];
        const auto has = [&](const TraceRow& row) {
            return trace.has_readings && HasReadings(row) && InRunReadings(row, view);
        };
        const bool readings = has(r);
        // The largest sensed phase over the rows this point stands for: a one-row spike
        // that trips the protection is not lost to the stride.
        double largest = readings ? 0.0 : kNoValue;
        for (std::size_t j = i; readings && j < std::min(i + w.stride, w.last + 1); ++j) {
            for (int k = 0; k < 3 && has(rows[j]); ++k) {
                largest = std::max(largest, std::abs(SensedAmps(rows[j], zero, k)));
            }
        }
        const double values[] = {
            r.time_s - view.start_s,
            r.output_angle_deg - start_deg,
            ReferenceAt(view, r.time_s),
            r.output_speed_rpm,
            measured[i],
            r.current_a[0],
            r.current_a[1],
            r.current_a[2],
            rotor[i].q,
            static_cast<double>(r.compare[0]),
            static_cast<double>(r.compare[1]),
            static_cast<double>(r.compare[2]),
            r.gates_driven ? 1.0 : 0.0,
            rotor[i].d,
            readings ? SensedAmps(r, zero, 0) : kNoValue,
            readings ? SensedAmps(r, zero, 1) : kNoValue,
            readings ? SensedAmps(r, zero, 2) : kNoValue,
            largest,
            readings ? static_cast<double>(Vector_WrappedDelta(r.spi_angle_raw, r.sensor_raw))
                     : kNoValue,
        };
        const char* separator = "";
        for (const double value : values) {
            out += separator + Number(value);
            separator = " ";
        }
        for (const double value : r.watched) {
            out += " " + Number(value);
        }
        out += "\n";
    }
    return out;
}

// The largest phase current the firmware sensed in the run's rows of the window: what
// an over-current trip saw.
struct SensedPeak {
    double t = 0.0;  // from the gates coming on
    double amps = 0.0;
    int phase = 0;
};

std::optional<SensedPeak> PeakSensed(const Trace& trace, const RunView& view, const Window& w,
                                     const std::array<double, 3>& zero)
{
    std::optional<SensedPeak> peak;
    for (std::size_t i = w.first; trace.has_readings && i <= w.last; ++i) {
        const TraceRow& r = trace.rows[i];
        if (!HasReadings(r) || !InRunReadings(r, view)) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const double amps = SensedAmps(r, zero, k);
            if (!peak || std::abs(amps) > std::abs(peak->amps)) {
                peak = SensedPeak{r.time_s - view.start_s, amps, k};
            }
        }
    }
    return peak;
}

std::string CompareData(const CompareRun& compare, const Window& w)
{
    const auto& rows = compare.trace->rows;
    const RunView& view = compare.view;
    const std::vector<RotorAmps> rotor =
        RotorMeans(rows, w.phases ? kIqMeanRows : kLongRunIqMeanRows);
    const double start_deg = rows[view.first].output_angle_deg;
    std::string out;
    const auto span = RowsIn(rows, view.start_s, w.from, w.to);
    for (std::size_t i = span ? span->first : 1; span && i <= span->second; i += w.stride) {
        out += Number(rows[i].time_s - view.start_s) + " " +
               Number(rows[i].output_angle_deg - start_deg) + " " +
               Number(rows[i].output_speed_rpm) + " " + Number(rotor[i].q) + " " +
               Number(rotor[i].d) + "\n";
    }
    return out;
}

// What the picture draws, beside the data files.
struct Scene {
    const Trace& trace;
    const RunView& view;
    const PlotRequest& request;
    const Window& w;
    nlohmann::json figures;  // oryx metrics of the run
    std::string zero_note;   // where the sensed currents' zero comes from
    std::optional<SensedPeak> peak;
    std::string data;  // the data file's name in the script
    std::string compare_data;
};

bool InWindow(const Window& w, double t)
{
    return t >= w.from && t <= w.to;
}

// The gates coming on, the active stage and the end, in every panel; the script's
// actions as short ticks under each panel's top edge.
void Marks(std::ostream& gp, const Scene& s, bool labelled)
{
    const double active = s.view.active_start_s - s.view.start_s;
    const double end = s.view.end_s - s.view.start_s;
    gp << "unset label\nunset arrow\nunset object\n";
    const std::pair<double, const char*> marks[] = {{0.0, "lw 1.5 lc rgb '#777777'"},
                                                    {active, "lw 1.2 dt 2 lc rgb '#1f77b4'"},
                                                    {end, "lw 1.5 dt 4 lc rgb '#d62728'"}};
    for (const auto& [x, style] : marks) {
        if (InWindow(s.w, x)) {
            gp << "set arrow from " << x << ", graph 0 to " << x << ", graph 1 nohead " << style
               << "\n";
        }
    }
    for (const ScriptEvent& event : s.request.events.events) {
        const double x = event.time_s - s.view.start_s;
        if (InWindow(s.w, x)) {
            gp << "set arrow from " << x << ", graph " << (labelled ? 0.0 : 0.9) << " to " << x
               << ", graph 1 nohead lw 1.2 dt 3 lc rgb '#e377c2'\n";
        }
    }
    if (!labelled) {
        return;
    }
    // Labels inside the panel: gates and stage half way up, clear of a move's settle band
    // at the top and of the still rotor at the bottom; the end at the bottom on the inside
    // of its line.
    if (InWindow(s.w, 0.0)) {
        gp << "set label ' gates on' at 0, graph 0.62 left font 'Sans,9' tc rgb '#555555'\n";
    }
    if (InWindow(s.w, active)) {
        gp << "set label ' active stage' at " << active
           << ", graph 0.55 left font 'Sans,9' tc rgb '#1f77b4'\n";
    }
    if (InWindow(s.w, end)) {
        const std::string end_label = s.view.report.is_object()
                                          ? "end: " + PlainText(s.view.report.value("reason", ""))
                                          : "end";
        gp << "set label '" << end_label << " ' at " << end
           << ", graph 0.06 right font 'Sans,9' tc rgb '#d62728'\n";
    }
    // The script's actions: a number at the top of each group of marks too close together
    // to be told apart (a command and its Y), and the actions listed with their times to
    // the right of the panel, below the key, where crowded marks cannot cover them.
    const auto& events = s.request.events.events;
    int group = 0;
    int listed = 0;
    int unlisted = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const double x = events[i].time_s - s.view.start_s;
        if (!InWindow(s.w, x)) {
            continue;
        }
        const bool first_of_group =
            listed + unlisted == 0 ||
            events[i].time_s - events[i - 1].time_s >= kCrowdedShare * (s.w.to - s.w.from);
        if (first_of_group) {
            ++group;
            gp << "set label '" << group << "' at " << x
               << ", graph 0.95 center font 'Sans,9' tc rgb '#c0399b' front\n";
        }
        if (listed == kMostListedEvents) {
            ++unlisted;
            continue;
        }
        char line[160];
        // Cut to what the space beside the panel holds.
        std::snprintf(line, sizeof(line), "%d  %+.4f s  %.*s", group, x, kLongestListedAction,
                      EventText(events[i].text).c_str());
        gp << "set label '" << line << "' at graph 1.02, graph "
           << kEventListTop - kEventListStep * (listed + 1)
           << " left font 'Sans,9' tc rgb '#c0399b'\n";
        ++listed;
    }
    if (listed > 0) {
        gp << "set label 'script actions (s from the gates on):' at graph 1.02, graph "
           << kEventListTop << " left font 'Sans,9' tc rgb '#c0399b'\n";
    }
    if (unlisted > 0) {
        gp << "set label '... and " << unlisted << " more' at graph 1.02, graph "
           << kEventListTop - kEventListStep * (listed + 1)
           << " left font 'Sans,9' tc rgb '#c0399b'\n";
    }
}

// The quality figures of oryx metrics on the motion panel: the settle band, the rise
// and settle times (moves), the steady window and its mean (speed runs).
void FigureMarks(std::ostream& gp, const Scene& s)
{
    if (!s.view.command) {
        return;
    }
    const RunCommand& c = *s.view.command;
    const double active = s.view.active_start_s - s.view.start_s;
    const double end = s.view.end_s - s.view.start_s;
    const double sign = c.direction;
    // gnuplot clips no arrow or label: a mark is drawn only inside the window.
    if (c.position) {
        const auto& move = s.figures["move"];
        const double band = move["settle_band_deg"].get<double>();
        const double target = sign * c.value;
        const double band_from = std::max(active, s.w.from);
        const double band_to = std::min(end, s.w.to);
        if (band_from < band_to) {
            gp << "set object rectangle from " << band_from << ", " << target - band << " to "
               << band_to << ", " << target + band
               << " fillcolor rgb '#2ca02c' fillstyle transparent solid 0.18 noborder behind\n"
               << "set label 'settle band +-" << band << " deg' at " << (band_from + band_to) / 2.0
               << ", " << target + sign * band
               << (sign > 0 ? " center offset 0,0.8" : " center offset 0,-0.8")
               << " font 'Sans,9' tc rgb '#2ca02c'\n";
        }
        if (move["rise_start_s"].is_number() && move["rise_time_s"].is_number()) {
            const double rise_from = active + move["rise_start_s"].get<double>();
            const double rise_to = rise_from + move["rise_time_s"].get<double>();
            if (InWindow(s.w, rise_from) && InWindow(s.w, rise_to)) {
                // 10 % and 90 % of the step on the curve, the time between them as a span.
                gp << "set object circle at " << rise_from << ", " << 0.1 * target
                   << " size screen 0.004 fillcolor rgb '#8c564b' fillstyle solid noborder "
                      "front\n"
                   << "set object circle at " << rise_to << ", " << 0.9 * target
                   << " size screen 0.004 fillcolor rgb '#8c564b' fillstyle solid noborder "
                      "front\n"
                   << "set arrow from " << rise_from << ", " << 0.1 * target << " to " << rise_from
                   << ", " << 0.9 * target << " nohead lw 1 dt 3 lc rgb '#8c564b'\n"
                   << "set arrow from " << rise_from << ", " << 0.9 * target << " to " << rise_to
                   << ", " << 0.9 * target
                   << " heads size screen 0.006,90 lw 1.2 lc rgb '#8c564b'\n"
                   << "set label 'rise (10-90 %) " << Number(move["rise_time_s"].get<double>())
                   << " s' at ";
                // Under its span, or beside the 90 % point where the span is too short.
                if (rise_to - rise_from > kRiseLabelShare * (s.w.to - s.w.from)) {
                    gp << (rise_from + rise_to) / 2.0 << ", " << 0.9 * target
                       << (sign > 0 ? " center offset 0,-1" : " center offset 0,1");
                } else {
                    gp << rise_to << ", " << 0.9 * target
                       << (sign > 0 ? " left offset 1,-1" : " left offset 1,1");
                }
                gp << " font 'Sans,9' tc rgb '#8c564b'\n";
            }
        }
        if (move["settle_time_s"].is_number()) {
            const double settled = active + move["settle_time_s"].get<double>();
            if (InWindow(s.w, settled)) {
                gp << "set arrow from " << settled << ", graph 0 to " << settled
                   << ", graph 1 nohead lw 1.2 dt 5 lc rgb '#2ca02c'\n"
                   << "set label 'settled " << Number(move["settle_time_s"].get<double>())
                   << " s ' at " << settled
                   << ", graph 0.20 right font 'Sans,9' tc rgb '#2ca02c'\n";
            }
        }
        return;
    }
    const auto& speed = s.figures["speed"];
    if (!speed.value("steady", false)) {
        // Top right: the rotor slows there after a run cut short.
        gp << "set label 'no steady window: the run ended during its ramp' at graph 0.98, graph "
              "0.94 right font 'Sans,9' tc rgb '#8c564b'\n";
        return;
    }
    const double from = std::max(active + speed["steady_from_s"].get<double>(), s.w.from);
    const double to = std::min(end, s.w.to);
    if (from >= to) {
        return;
    }
    const double mean = sign * speed["mean_output_rpm"].get<double>();  // as drawn
    gp << "set object rectangle from " << from << ", graph 0 to " << to
       << ", graph 1 fillcolor rgb '#bcbd22' fillstyle transparent solid 0.12 noborder behind\n"
       << "set arrow from " << from << ", " << mean << " to " << to << ", " << mean
       << " nohead lw 1.2 dt 2 lc rgb '#8c564b'\n"
       << "set label 'steady window: mean " << Number(mean) << " rpm, ripple "
       << Number(speed["ripple_rms_rpm"].get<double>()) << " rpm rms' at " << from
       << ", graph 0.72 left offset 1,0 font 'Sans,9' tc rgb '#8c564b'\n";
}

std::string CompareTitle(const Scene& s, const char* what)
{
    return PlainText(std::string(what) + " - " + s.request.compare->name + " run " +
                     std::to_string(s.request.compare->view.number));
}

void MotionPanel(std::ostream& gp, const Scene& s)
{
    const bool position = !s.view.command || s.view.command->position;
    FigureMarks(gp, s);
    const std::string& f = s.data;
    if (position) {
        gp << "set ylabel 'output angle turned [deg]'\nplot " << f << " using 1:" << kTurned
           << " with lines lw 2 lc rgb '#1f77b4' title 'output (true)'";
        if (s.view.command) {
            gp << ", " << f << " using 1:" << kReference
               << " with steps lw 1.5 lc rgb '#d62728' dt 3 title 'command'";
        }
        if (s.request.compare) {
            gp << ", " << s.compare_data << " using 1:" << kCmpTurned
               << " with lines lw 1.5 dt 2 lc rgb '#555555' title '" << CompareTitle(s, "compare")
               << "'";
        }
    } else {
        // The true speed last and thin, over the wide measured band: both in sight.
        gp << "set ylabel 'output speed [rpm]'\nplot " << f << " using 1:" << kSpeedMeasured
           << " with lines lw 3 lc rgb '#9ecae1' title 'measured (sensor, 10 ms)', " << f
           << " using 1:" << kReference
           << " with lines lw 1.5 lc rgb '#d62728' dt 3 title 'command ramp', " << f
           << " using 1:" << kSpeedTrue
           << " with lines lw 1 lc rgb '#08306b' title 'output (true)'";
        if (s.request.compare) {
            gp << ", " << s.compare_data << " using 1:" << kCmpSpeed
               << " with lines lw 1.5 dt 2 lc rgb '#555555' title '" << CompareTitle(s, "compare")
               << "'";
        }
    }
    gp << "\n";
}

void CurrentsPanel(std::ostream& gp, const Scene& s)
{
    const std::string& f = s.data;
    if (!s.w.phases) {
        gp << "set ylabel 'current, rotor frame [A]'\nplot " << f << " using 1:" << kIdMean
           << " with lines lw 1.5 lc rgb '#17becf' title 'Id, 10 ms mean', " << f
           << " using 1:" << kIqMean << " with lines lw 1.5 lc rgb 'black' title 'Iq, 10 ms mean'";
    } else {
        // Iq first and translucent, so the phases stay in sight over it.
        gp << "set ylabel 'current [A]'\nplot " << f << " using 1:" << kIqMean
           << " with lines lw 2 lc rgb '#99000000' title 'Iq, 1 ms mean', " << f
           << " using 1:" << kPhaseU << " with lines lw 1 lc rgb '#2ca02c' title 'phase U (true)', "
           << f << " using 1:" << kPhaseV
           << " with lines lw 1 lc rgb '#ff7f0e' title 'phase V (true)', " << f
           << " using 1:" << kPhaseW << " with lines lw 1 lc rgb '#9467bd' title 'phase W (true)'";
    }
    if (s.request.compare) {
        gp << ", " << s.compare_data << " using 1:" << kCmpIqMean
           << " with lines lw 1.5 dt 2 lc rgb '#555555' title '" << CompareTitle(s, "Iq") << "'";
    }
    gp << "\n";
}

void SensedPanel(std::ostream& gp, const Scene& s)
{
    const double normal = TEST_ADC_NORMAL_DELTA * kAmpsPerCount;
    const double hard = TEST_ADC_HARD_DELTA * kAmpsPerCount;
    const std::string& f = s.data;
    char levels[96];
    std::snprintf(levels, sizeof(levels), "trip: 3 in a row above %.2f A, 1 above %.2f A; ", normal,
                  hard);
    gp << "set ylabel 'sensed by the firmware [A]'\n"
       << "set label '" << levels << s.zero_note
       << "' at graph 0.01, graph 0.06 left font 'Sans,9' tc rgb '#555555'\n";
    if (s.peak) {
        // Where the phases are drawn as one envelope, the peak is on it.
        const double y = s.w.phases ? s.peak->amps : std::abs(s.peak->amps);
        char peak[96];
        std::snprintf(peak, sizeof(peak), "peak %c %+.2f A at %.4f s ", "UVW"[s.peak->phase],
                      s.peak->amps, s.peak->t);
        gp << "set object circle at " << s.peak->t << ", " << y
           << " size screen 0.004 fillcolor rgb '#d62728' fillstyle solid noborder front\n"
           << "set label '" << peak << "' at " << s.peak->t << ", " << y
           << (s.peak->t < (s.w.from + s.w.to) / 2.0 ? " left offset 0.8,0"
                                                     : " right offset -0.8,0")
           << " font 'Sans,9' tc rgb '#d62728' front\n";
    }
    if (s.w.phases) {
        gp << "plot " << f << " using 1:" << kSensedU
           << " with lines lw 1 lc rgb '#2ca02c' title 'U (ADC)', " << f << " using 1:" << kSensedV
           << " with lines lw 1 lc rgb '#ff7f0e' title 'V (ADC)', " << f << " using 1:" << kSensedW
           << " with lines lw 1 lc rgb '#9467bd' title 'W (ADC)'";
    } else {
        gp << "plot " << f << " using 1:" << kSensedLargest
           << " with lines lw 1 lc rgb '#d62728' title 'largest |U, V, W| (ADC)'";
    }
    // The trip levels, both signs where the phases are drawn signed.
    for (const double sign : {1.0, -1.0}) {
        if (sign < 0.0 && !s.w.phases) {
            break;
        }
        gp << ", " << sign * normal << " with lines lw 1 dt 2 lc rgb '#ff9896' "
           << (sign > 0.0 ? "title '3 in a row'" : "notitle") << ", " << sign * hard
           << " with lines lw 1 dt 2 lc rgb '#d62728' "
           << (sign > 0.0 ? "title '1 sample'" : "notitle");
    }
    gp << "\n";
}

void SensorPanel(std::ostream& gp, const Scene& s)
{
    gp << "set label 'the reading is up to a control step (200 us) old: it lags a turning rotor' "
          "at graph 0.01, graph 0.06 left font 'Sans,9' tc rgb '#555555'\n";
    gp << "set ylabel 'angle reading - true [counts]'\nplot " << s.data
       << " using 1:" << kSensorError
       << " with lines lw 1 lc rgb '#8c564b' title 'SPI reading - true'\n";
}

void WatchedPanel(std::ostream& gp, const Scene& s)
{
    gp << "set ylabel 'watched (image)'\nplot ";
    for (std::size_t k = 0; k < s.trace.watched.size(); ++k) {
        gp << (k == 0U ? "" : ", ") << s.data << " using 1:" << kFirstWatched + static_cast<int>(k)
           << " with lines lw 1.5 title '" << PlainText(s.trace.watched[k]) << "'";
    }
    gp << "\n";
}

void PwmPanel(std::ostream& gp, const Scene& s)
{
    const std::string& f = s.data;
    gp << "set ylabel 'compare [TIM1 ticks]'\nset y2label 'gates driven'\n"
       << "set y2range [0:4]\nset y2tics ('off' 0, 'on' 1)\nset ytics nomirror\n"
       << "plot " << f << " using 1:" << kGates
       << " axes x1y2 with filledcurves y1=0 fs transparent solid 0.25 "
          "lc rgb '#7f7f7f' title 'gates driven', "
       << f << " using 1:" << kCcr1 << " with lines lw 1 lc rgb '#2ca02c' title 'CCR1 (U)', " << f
       << " using 1:" << kCcr2 << " with lines lw 1 lc rgb '#ff7f0e' title 'CCR2 (V)', " << f
       << " using 1:" << kCcr3 << " with lines lw 1 lc rgb '#9467bd' title 'CCR3 (W)'\n"
       << "unset y2label\nunset y2tics\nset ytics mirror\nset y2range [*:*]\n";
}

// The gnuplot script; `dir` is put before the data files' and the picture's names.
std::string Script(const Scene& base, const std::vector<Panel>& panels, const std::string& dir)
{
    Scene s = base;
    s.data = "'" + dir + "run.dat'";
    s.compare_data = "'" + dir + "compare.dat'";
    std::ostringstream gp;
    const int count = static_cast<int>(panels.size());
    std::string subtitle;
    if (!s.request.events.faults_before.empty()) {
        subtitle = "faults set before:";
        for (const std::string& fault : s.request.events.faults_before) {
            subtitle += " " + fault + ";";
        }
        subtitle.pop_back();
    }
    gp << "set terminal pngcairo size " << kPictureWidth << ","
       << kTitleHeight + kPanelHeight * count << " font 'Sans,11' noenhanced\n"
       << "set output '" << dir << "run.png'\n"
       << "set multiplot layout " << count << ",1 title '" << Title(s.view)
       << (subtitle.empty() ? "" : "\\n" + EventText(subtitle)) << "' font 'Sans,14'\n"
       << "set grid\nset key outside right top\n"
       << "set lmargin at screen 0.08\nset rmargin at screen 0.78\n"
       << "set xrange [" << s.w.from << ":" << s.w.to << "]\n"
       << "set offsets 0, 0, graph 0.08, graph 0.08\n";
    for (int k = 0; k < count; ++k) {
        const Panel panel = panels[static_cast<std::size_t>(k)];
        Marks(gp, s, k == 0);
        const bool bottom = k + 1 == count;
        gp << (bottom ? "set format x '%g'\nset xlabel 'time since the gates came on [s]'\n"
                      : "set format x ''\nunset xlabel\n");
        switch (panel) {
            case Panel::kMotion:
                MotionPanel(gp, s);
                break;
            case Panel::kCurrents:
                CurrentsPanel(gp, s);
                break;
            case Panel::kSensed:
                SensedPanel(gp, s);
                break;
            case Panel::kSensor:
                SensorPanel(gp, s);
                break;
            case Panel::kWatched:
                WatchedPanel(gp, s);
                break;
            case Panel::kPwm:
                PwmPanel(gp, s);
                break;
        }
    }
    gp << "unset multiplot\nunset output\n";
    return gp.str();
}

// The panels asked for, or all the trace has; a panel it has no columns for is refused.
std::vector<Panel> ChoosePanels(const Trace& trace, const std::vector<Panel>& asked)
{
    const auto available = [&trace](Panel panel) {
        if (panel == Panel::kSensed || panel == Panel::kSensor) {
            return trace.has_readings;
        }
        return panel != Panel::kWatched || !trace.watched.empty();
    };
    if (asked.empty()) {
        std::vector<Panel> all;
        for (const auto& [name, panel] : kPanelNames) {
            if (available(panel)) {
                all.push_back(panel);
            }
        }
        return all;
    }
    for (const Panel panel : asked) {
        if (!available(panel)) {
            throw std::runtime_error(
                std::string("--channels ") + PanelName(panel) + ": the trace has no " +
                (panel == Panel::kWatched ? "watched variables (oryx-sim --image --watch)"
                                          : "readings of the firmware (spi_angle_raw, adc_u, "
                                            "adc_v, adc_w)"));
        }
    }
    return asked;
}

}  // namespace

std::vector<Panel> ParsePanels(const std::string& list)
{
    std::vector<Panel> panels;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string word = list.substr(start, comma - start);
        const auto* known = std::find_if(std::begin(kPanelNames), std::end(kPanelNames),
                                         [&word](const auto& name) { return word == name.first; });
        if (known == std::end(kPanelNames)) {
            throw std::runtime_error("--channels: " + script::Quoted(word) +
                                     " is no panel (motion, currents, sensed, sensor, watched, "
                                     "pwm)");
        }
        if (std::find(panels.begin(), panels.end(), known->second) != panels.end()) {
            throw std::runtime_error(std::string("--channels: ") + known->first + " twice");
        }
        panels.push_back(known->second);
        start = comma + 1;
    }
    return panels;
}

void PlotRun(const Trace& trace, const RunView& view, const PlotRequest& request,
             const std::string& png_path, const std::vector<std::string>& inputs)
{
    const std::vector<Panel> panels = ChoosePanels(trace, request.panels);
    const Window w = ChooseWindow(trace, view, request);
    const std::array<double, 3> zero =
        view.adc_zero.value_or(std::array<double, 3>{kAdcMidScale, kAdcMidScale, kAdcMidScale});
    Scene scene{trace,
                view,
                request,
                w,
                RunMetrics(trace, view),
                view.adc_zero ? "zero: ZERO PASS of the log" : "zero: 2048 counts (no log)",
                PeakSensed(trace, view, w, zero),
                "",
                ""};

    TempDir dir;
    const std::string data = RunData(trace, view, w, zero);
    const std::string compare = request.compare ? CompareData(*request.compare, w) : std::string();
    files::WriteOutput(dir.File("run.dat"), {}, data);
    files::WriteOutput(dir.File("compare.dat"), {}, compare);
    if (!request.gnuplot_dir.empty()) {
        const std::filesystem::path out(request.gnuplot_dir);
        files::WriteOutput((out / "run.gp").string(), inputs, Script(scene, panels, ""));
        files::WriteOutput((out / "run.dat").string(), inputs, data);
        if (request.compare) {
            files::WriteOutput((out / "compare.dat").string(), inputs, compare);
        }
    }
    const std::string picture = dir.File("run.png");
    GnuplotProcess process;
    {
        Gnuplot gp(process.Input());
        gp << Script(scene, panels, dir.File("")) << "exit\n";
    }
    const int status = process.Wait();
    std::error_code error;
    if (status != 0 || !std::filesystem::exists(picture) ||
        std::filesystem::file_size(picture, error) == 0) {
        throw std::runtime_error("gnuplot made no picture (exit status " + std::to_string(status) +
                                 ")");
    }
    files::WriteOutput(png_path, inputs, files::ReadInput(picture, kMostPictureBytes, "a picture"));
}

}  // namespace tool
