// Running a step that may crash on damaged input (a library we cannot mend)
// in a copy of the process first, so that its crash ends only the copy.
#pragma once

#include <cstdint>
#include <functional>

enum class IsolatedOutcome {
    finished,    // the step ran to its end in the copy
    crashed,     // the copy died of a signal or ended other than normally
    over_memory, // the copy's resident memory grew by more than the bound; it was ended
    not_copied,  // no copy of the process could be made; the step did not run
};

// Runs step in a forked copy of the process, whose standard output and error
// go nowhere and whose crash signals are not caught by any handler. Nothing
// the step does in the copy reaches this process. Waits for the copy. When
// memory_bound is not 0, the copy is ended as soon as its resident memory
// has grown by more than memory_bound bytes over what it started with.
IsolatedOutcome run_isolated(const std::function<void()>& step, uint64_t memory_bound = 0);
