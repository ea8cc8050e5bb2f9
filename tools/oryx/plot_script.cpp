#include "plot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>

#include "power/current_protection.h"

namespace tool {

namespace {

constexpr int kPictureWidth = 1400;
constexpr int kPanelHeight = 300;
constexpr int kTitleHeight = 160;
// The list of the script's actions beside the top panel: where it starts (below the
// key), its line step, and the most lines it holds.
constexpr double kEventListTop = 0.62;
constexpr double kEventListStep = 0.055;
constexpr int kMostListedEvents = 10;
constexpr int kLongestListedAction = 34;
// A rise span narrower than this share of the window has its label beside it.
constexpr double kRiseLabelShare = 0.2;
// Actions closer than this share of the window share a number.
constexpr double kCrowdedShare = 0.03;

// A scene and the names its script gives the data files.
struct Layout : Scene {
    Layout(const Scene& scene, std::string data_file, std::string compare_file)
        : Scene(scene), data(std::move(data_file)), compare_data(std::move(compare_file))
    {
    }
    std::string data;
    std::string compare_data;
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

bool InWindow(const Window& w, double t)
{
    return t >= w.from && t <= w.to;
}

// The gates coming on, the active stage and the end, in every panel; the script's
// actions as short ticks under each panel's top edge.
void Marks(std::ostream& gp, const Layout& s, bool labelled)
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
void FigureMarks(std::ostream& gp, const Layout& s)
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
                   << "set label 'rise (10-90 %) " << PlotNumber(move["rise_time_s"].get<double>())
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
                   << "set label 'settled " << PlotNumber(move["settle_time_s"].get<double>())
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
       << "set label 'steady window: mean " << PlotNumber(mean) << " rpm, ripple "
       << PlotNumber(speed["ripple_rms_rpm"].get<double>()) << " rpm rms' at " << from
       << ", graph 0.72 left offset 1,0 font 'Sans,9' tc rgb '#8c564b'\n";
}

std::string CompareTitle(const Layout& s, const char* what)
{
    return PlainText(std::string(what) + " - " + s.request.compare->name + " run " +
                     std::to_string(s.request.compare->view.number));
}

void MotionPanel(std::ostream& gp, const Layout& s)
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

void CurrentsPanel(std::ostream& gp, const Layout& s)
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

void SensedPanel(std::ostream& gp, const Layout& s)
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

void SensorPanel(std::ostream& gp, const Layout& s)
{
    gp << "set label 'the reading is up to a control step (200 us) old: it lags a turning rotor' "
          "at graph 0.01, graph 0.06 left font 'Sans,9' tc rgb '#555555'\n";
    gp << "set ylabel 'angle reading - true [counts]'\nplot " << s.data
       << " using 1:" << kSensorError
       << " with lines lw 1 lc rgb '#8c564b' title 'SPI reading - true'\n";
}

void WatchedPanel(std::ostream& gp, const Layout& s)
{
    gp << "set ylabel 'watched (image)'\nplot ";
    for (std::size_t k = 0; k < s.trace.watched.size(); ++k) {
        gp << (k == 0U ? "" : ", ") << s.data << " using 1:" << kFirstWatched + static_cast<int>(k)
           << " with lines lw 1.5 title '" << PlainText(s.trace.watched[k]) << "'";
    }
    gp << "\n";
}

void PwmPanel(std::ostream& gp, const Layout& s)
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

}  // namespace

std::string GnuplotScript(const Scene& scene, const std::vector<Panel>& panels,
                          const std::string& dir)
{
    const Layout s{scene, "'" + dir + "run.dat'", "'" + dir + "compare.dat'"};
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

}  // namespace tool
