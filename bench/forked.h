// A renderer that runs in a child process of its own, for a library that
// reads its settings from the environment once per process.
#pragma once

#include <functional>
#include <memory>

#include "bench/bench.h"

// Forks; the child calls `make` (which may set its environment first) and
// then draws on the parent's requests. The child sees the workloads as
// they stood at the fork.
std::unique_ptr<renderer> forkrenderer(const std::function<std::unique_ptr<renderer>()>& make);
