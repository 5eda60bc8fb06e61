// Built when OSMesa is not installed: llvmpipe is left out of the table.
#include "bench/bench.h"

std::unique_ptr<renderer> makeosmesa(const std::vector<workload>&, int)
{
    return nullptr;
}
