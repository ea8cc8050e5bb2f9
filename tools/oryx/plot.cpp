#include "plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gnuplot-iostream.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "input_file.h"
#include "output_file.h"

namespace tool {

namespace {

constexpr std::size_t kMostRows = 30000;
// Id and Iq are averaged over 1 ms of 100 us rows, over 10 ms on a long run.
constexpr std::size_t kIqMeanRows = 10;
constexpr std::size_t kLongRunIqMeanRows = 100;
// A run longer than this shows its currents in the rotor frame only.
constexpr double kLongestPhasePlotS = 1.0;
constexpr std::size_t kMostPictureBytes =
    std::size_t{64} * 1024 * 1024;  // a 1400 x 1100 PNG: about 200 kB

// A private directory for gnuplot's files; the user's path never reaches gnuplot.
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

// Text from a log goes into gnuplot strings only as letters, digits and plain punctuation.
std::string PlainText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr(" _.,:()+-/", c) != nullptr) {
            out.push_back(c);
        }
    }
    return out;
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

}  // namespace

void PlotRun(const Trace& trace, const RunView& view, const std::string& png_path,
             const std::vector<std::string>& inputs)
{
    const auto& rows = trace.rows;
    const double from = view.start_s - kBeforeRunS;
    const double to = view.end_s + kAfterRunS;
    std::size_t first = view.first;
    while (first > 0 && rows[first - 1].time_s >= from) {
        --first;
    }
    std::size_t last = view.last;
    while (last + 1 < rows.size() && rows[last + 1].time_s <= to) {
        ++last;
    }
    const std::size_t stride = std::max<std::size_t>(1, (last - first + 1) / kMostRows + 1);
    const std::vector<double> measured = MeasuredOutputRpm(rows);
    // The true currents carry the PWM ripple, which the 100 us rows alias; Id and Iq are
    // shown as the controller regulates them, averaged over 1 ms.
    // Three phase bands of a long run fill the panel solid: it shows the rotor frame alone.
    const bool long_run = view.end_s - view.start_s > kLongestPhasePlotS;
    const std::size_t mean_rows = long_run ? kLongRunIqMeanRows : kIqMeanRows;
    std::vector<RotorAmps> rotor_mean(rows.size());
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
        rotor_mean[i] = {sum.d / n, sum.q / n};
    }
    const double start_deg = rows[view.first].output_angle_deg;
    const bool position = !view.command || view.command->position;

    std::vector<std::vector<double>> data;
    for (std::size_t i = first; i <= last; i += stride) {
        const TraceRow& r = rows[i];
        data.push_back(
            {r.time_s - view.start_s, r.output_angle_deg - start_deg, ReferenceAt(view, r.time_s),
             r.output_speed_rpm, measured[i], r.current_a[0], r.current_a[1], r.current_a[2],
             rotor_mean[i].q, static_cast<double>(r.compare[0]), static_cast<double>(r.compare[1]),
             static_cast<double>(r.compare[2]), r.gates_driven ? 1.0 : 0.0, rotor_mean[i].d});
        data.back().insert(data.back().end(), r.watched.begin(), r.watched.end());
    }
    // Watched variables of the image (oryx-sim --watch) get a panel of their own, columns
    // 15 on of the data.
    const std::size_t watched = trace.watched.size();
    constexpr std::size_t kFirstWatchedColumn = 15;

    TempDir dir;
    const std::string picture = dir.File("run.png");
    GnuplotProcess process;
    {
        Gnuplot gp(process.Input());
        const std::string file = gp.file1d(data, dir.File("run.dat"));
        const double active = view.active_start_s - view.start_s;
        const double end = view.end_s - view.start_s;
        const std::string end_label =
            view.report.is_object() ? "end: " + PlainText(view.report.value("reason", "")) : "end";

        gp << "set terminal pngcairo size 1400," << (watched > 0U ? 1400 : 1100)
           << " font 'Sans,11' noenhanced\n"
           << "set output '" << picture << "'\n"
           << "set multiplot layout " << (watched > 0U ? 4 : 3) << ",1 title '" << Title(view)
           << "' font 'Sans,14'\n"
           << "set grid\nset key outside right top\n"
           << "set lmargin at screen 0.08\nset rmargin at screen 0.80\n"
           << "set xrange [" << from - view.start_s << ":" << to - view.start_s << "]\n"
           << "set style line 9 lc rgb '#444444' dt 2 lw 1.5\n"
           << "set offsets 0, 0, graph 0.08, graph 0.08\n";
        // The gates' edges grey, the active stage blue and dashed, the end red: told apart
        // where they fall close together on a long run. Labels inside the panel, clear of
        // the title.
        gp << "set arrow from 0, graph 0 to 0, graph 1 nohead lw 1.5 lc rgb '#777777'\n"
           << "set label ' gates on' at 0, graph 0.96 left font 'Sans,9' tc rgb '#555555'\n"
           << "set arrow from " << active << ", graph 0 to " << active
           << ", graph 1 nohead lw 1.2 dt 2 lc rgb '#1f77b4'\n"
           << "set label ' active stage' at " << active
           << ", graph 0.90 left font 'Sans,9' tc rgb '#1f77b4'\n"
           << "set arrow from " << end << ", graph 0 to " << end
           << ", graph 1 nohead lw 1.5 dt 4 lc rgb '#d62728'\n"
           << "set label '" << end_label << " ' at " << end
           << ", graph 0.06 right font 'Sans,9' tc rgb '#d62728'\n";
        gp << "set format x ''\n";
        if (position) {
            gp << "set ylabel 'output angle turned [deg]'\n"
               << "plot" << file
               << " using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'output (true)'";
            if (view.command) {
                gp << "," << file
                   << " using 1:3 with steps lw 1.5 lc rgb '#d62728' dt 3 title 'command'";
            }
            gp << "\n";
        } else {
            gp << "set ylabel 'output speed [rpm]'\n"
               << "plot" << file
               << " using 1:5 with lines lw 3 lc rgb '#9ecae1' title 'measured (sensor, 10 ms)',"
               << file << " using 1:4 with lines lw 1 lc rgb '#08306b' title 'output (true)',"
               << file
               << " using 1:3 with lines lw 1.5 lc rgb '#d62728' dt 3 title 'command ramp'\n";
        }
        gp << "unset label\nunset arrow\n";
        for (const auto& [x, style] : {std::pair{0.0, "lw 1.5 lc rgb '#777777'"},
                                       std::pair{active, "lw 1.2 dt 2 lc rgb '#1f77b4'"},
                                       std::pair{end, "lw 1.5 dt 4 lc rgb '#d62728'"}}) {
            gp << "set arrow from " << x << ", graph 0 to " << x << ", graph 1 nohead " << style
               << "\n";
        }
        if (long_run) {
            gp << "set ylabel 'current, rotor frame [A]'\n"
               << "plot" << file
               << " using 1:14 with lines lw 1.5 lc rgb '#17becf' title 'Id, 10 ms mean'," << file
               << " using 1:9 with lines lw 1.5 lc rgb 'black' title 'Iq, 10 ms mean'\n";
        } else {
            // Iq first, so the phases stay in sight over it.
            gp << "set ylabel 'current [A]'\n"
               << "plot" << file
               << " using 1:9 with lines lw 2 lc rgb '#99000000' title 'Iq, 1 ms mean'," << file
               << " using 1:6 with lines lw 1 lc rgb '#2ca02c' title 'phase U (true)'," << file
               << " using 1:7 with lines lw 1 lc rgb '#ff7f0e' title 'phase V (true)'," << file
               << " using 1:8 with lines lw 1 lc rgb '#9467bd' title 'phase W (true)'\n";
        }
        if (watched > 0U) {
            gp << "set ylabel 'watched (image)'\nplot";
            for (std::size_t k = 0; k < watched; ++k) {
                gp << (k == 0U ? "" : ",") << file << " using 1:" << kFirstWatchedColumn + k
                   << " with lines lw 1.5 title '" << PlainText(trace.watched[k]) << "'";
            }
            gp << "\n";
        }
        gp << "set format x '%g'\nset xlabel 'time since the gates came on [s]'\n"
           << "set ylabel 'compare [TIM1 ticks]'\nset y2label 'gates driven'\n"
           << "set y2range [0:4]\nset y2tics ('off' 0, 'on' 1)\nset ytics nomirror\n"
           << "plot" << file
           << " using 1:13 axes x1y2 with filledcurves y1=0 fs transparent solid 0.25 "
              "lc rgb '#7f7f7f' title 'gates driven',"
           << file << " using 1:10 with lines lw 1 lc rgb '#2ca02c' title 'CCR1 (U)'," << file
           << " using 1:11 with lines lw 1 lc rgb '#ff7f0e' title 'CCR2 (V)'," << file
           << " using 1:12 with lines lw 1 lc rgb '#9467bd' title 'CCR3 (W)'\n"
           << "unset multiplot\nunset output\nexit\n";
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
