#include "quality.h"

namespace campaign {

Figures FiguresOf(const nlohmann::json& metrics)
{
    Figures figures;
    for (unsigned f = 0; f < kFigureCount; ++f) {
        const char* part = kFigures[f].move ? "move" : "speed";
        if (!metrics.contains(part)) {
            continue;
        }
        const nlohmann::json& values = metrics[part];
        const auto found = values.find(kFigures[f].name);
        if (found != values.end() && found->is_number()) {
            figures[f] = found->get<double>();
        }
    }
    return figures;
}

}  // namespace campaign
