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

// One processor for all the drawing: every renderer's process draws its
// frames on the processor that the benchmark started on, as a frame loop
// would run on one. A process that wakes for each frame on whichever
// processor is free finds its caches cold, and the fastest renderer loses
// the most by it; on one processor, each renderer in turn finds the caches
// full of another's data at the start of its burst, whose first frames are
// not counted. pinprocess() pins the calling process (and the children it
// makes from then on) and returns the processor, or -1 when the system
// refuses; spreadthreads() lets the threads that the calling thread makes
// from then on run on every processor the benchmark may use, and
// pinthread() pins the calling thread alone again.
// processors() is the number of processors the benchmark may use.
int pinprocess();
void spreadthreads();
void pinthread();
int processors();
