// The passes before the frame coding exists: they run and produce nothing, so the work
// routine around them can be used and tested end to end.
#include "compressor/passes.h"

// Weak, so that the frame plan's own definition takes over once it is linked in.
__attribute__((weak)) void SetupFramePlan() {}

void AnalysisPass() {}

void EncodingPass() {}
