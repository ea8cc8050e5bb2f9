// The gnuplot script of a picture of a run: its panels, the marks on the time axis
// (gates, stage, end, the script's actions), the quality figures, a compare run.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plot.h"
#include "plot_rows.h"

namespace tool {

// What the picture draws, beside the data files.
struct Scene {
    const Trace& trace;
    const RunView& view;
    const PlotRequest& request;
    const Window& w;
    nlohmann::json figures;  // oryx metrics of the run
    std::string zero_note;   // where the sensed currents' zero comes from
    std::optional<SensedPeak> peak;
};

// The script; its data files are `dir`run.dat and `dir`compare.dat, its picture
// `dir`run.png.
std::string GnuplotScript(const Scene& scene, const std::vector<Panel>& panels,
                          const std::string& dir);

}  // namespace tool
