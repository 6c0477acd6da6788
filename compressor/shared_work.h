// Work shared out over the processors: the analysis runs a frame's candidate searches on every
// processor the process may use. Each index is handled by exactly one thread and writes only
// what belongs to it, so the results are those of one thread working through them in order.
#pragma once

#include <cstdint>
#include <functional>

// Processors the process may run on (its affinity mask), at least 1. `taskset -c 0 quaver ...`
// makes it 1, and the work then stays on the calling thread.
unsigned UsableProcessors();

// Calls fn(begin, end) over [0, count) in chunks of `chunk` indices, taken in turn by the calling
// thread and up to UsableProcessors() - 1 helper threads (started once, kept for later calls);
// returns when every chunk is done. A helper the system starts late finds no chunk left and is
// not waited for.
void RunShared(uint32_t count, uint32_t chunk, const std::function<void(uint32_t begin, uint32_t end)>& fn);
