// A renderer that runs in a child process of its own: it shares no memory
// and no threads with the other renderers, and a library that reads its
// settings from the environment once per process reads its own.
#pragma once

#include <functional>
#include <memory>

#include "bench/bench.h"

// Forks; the child calls `make` (which may set its environment first) and
// then draws on the parent's requests. The child sees the workloads as
// they stood at the fork.
std::unique_ptr<renderer> forkrenderer(const std::function<std::unique_ptr<renderer>()>& make);
