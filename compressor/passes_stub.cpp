// The passes before the frame coding exists: they run and produce nothing, so the work
// routine around them can be used and tested end to end.
#include "compressor/passes.h"

void AnalysisPass() {}

void EncodingPass() {}
