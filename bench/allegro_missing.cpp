// Built when Allegro 4 is not installed: it is left out of the table.
#include "bench/bench.h"

std::unique_ptr<renderer> makeallegro(const std::vector<workload>&)
{
    return nullptr;
}
