// The plant the board's models consult for their analog and sensor inputs.
#include "sim/plant.h"

#include "simulated_board.h"

namespace sim {

namespace {
Plant* g_plant = nullptr;
}  // namespace

void SetPlant(Plant* plant)
{
    g_plant = plant;
    if (plant != nullptr) {
        TheBoard().PlantChanged();
    }
}

Plant* CurrentPlant()
{
    return g_plant;
}

}  // namespace sim
