// The plant the board's models consult for their analog and sensor inputs.
#include "sim/plant.h"

namespace sim {

namespace {
Plant* g_plant = nullptr;
}  // namespace

void SetPlant(Plant* plant)
{
    g_plant = plant;
}

Plant* CurrentPlant()
{
    return g_plant;
}

}  // namespace sim
