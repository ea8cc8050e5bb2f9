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
#include "plot_rows.h"
#include "plot_script.h"

namespace tool {

namespace {

constexpr std::size_t kMostPictureBytes =
    std::size_t{64} * 1024 * 1024;  // a 1400 x 1660 PNG: about 300 kB

// A private directory for gnuplot's files; the user's path never reaches gnuplot.
class TempDir {
public:
    // Creates the directory at once or throws, so an object that exists has a directory to remove.
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "oryx-plot-XXXXXX").string();
        // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("cannot make a temporary directory: ") +
                                     std::strerror(errno));
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error code form does not throw on a failed removal; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Only builds the name; the file itself is made by whoever writes to it.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// gnuplot started directly (no shell), its standard input a pipe.
class GnuplotProcess {
public:
    // Starts the child and keeps the write end of the pipe as a stream. Where a step fails after
    // the pipe is made, the constructor closes its ends itself, because the destructor does not
    // run for an object that was not completed.
    GnuplotProcess()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("cannot make a pipe to gnuplot");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order: the read end becomes standard input, then
        // both original descriptors are closed. A write end left open in the child would keep its
        // input from ever ending.
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char name[] = "gnuplot";
        char* argv[] = {name, nullptr};
        // Looks for gnuplot on the PATH. The error is the return value and not errno, so it goes
        // to strerror below.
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
            // With the write end closed gnuplot sees the end of its input and exits, so this wait
            // can finish and leaves no zombie.
            Wait();
            throw std::runtime_error("cannot write to gnuplot");
        }
    }
    ~GnuplotProcess()
    {
        // Wait sets pid_ to -1, so a child already waited for is not waited for again. The input
        // must be closed by now, or this would block.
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
        // A signal can interrupt waitpid before the child has ended; only then is the call
        // repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A child ended by a signal has no exit status and gives -1, which callers see as a
        // failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
};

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
    const Scene scene{trace,
                      view,
                      request,
                      w,
                      RunMetrics(trace, view),
                      view.adc_zero ? "zero: ZERO PASS of the log" : "zero: 2048 counts (no log)",
                      PeakSensed(trace, view, w, zero)};

    TempDir dir;
    const std::string data = RunData(trace, view, w, zero);
    const std::string compare = request.compare ? CompareData(*request.compare, w) : std::string();
    files::WriteOutput(dir.File("run.dat"), {}, data);
    files::WriteOutput(dir.File("compare.dat"), {}, compare);
    if (!request.gnuplot_dir.empty()) {
        const std::filesystem::path out(request.gnuplot_dir);
        files::WriteOutput((out / "run.gp").string(), inputs, GnuplotScript(scene, panels, ""));
        files::WriteOutput((out / "run.dat").string(), inputs, data);
        if (request.compare) {
            files::WriteOutput((out / "compare.dat").string(), inputs, compare);
        }
    }
    const std::string picture = dir.File("run.png");
    GnuplotProcess process;
    {
        Gnuplot gp(process.Input());
        gp << GnuplotScript(scene, panels, dir.File("")) << "exit\n";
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