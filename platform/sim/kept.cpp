#include "kept.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

void KeptValueStale(const char* name)
{
    std::fprintf(stderr,
                 "sim: audit: the kept %s differs from a fresh build of it (a change of its "
                 "inputs did not drop it)\n",
                 name);
    std::abort();
}

}  // namespace sim
