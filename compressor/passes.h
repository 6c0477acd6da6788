// The two passes over the frames. They run on the work thread between the work routine's
// set-up and its end (see compress_work.h), read and write `g_work`, and stop early when
// `g_work.failure` becomes set.
#pragma once

// First pass: decides every block of every frame, feeds the coders' statistics and writes
// each frame's sound chunk and block records to the work file.
void AnalysisPass();

// Second pass: writes the Quaver file from the work file and the coders.
void EncodingPass();
