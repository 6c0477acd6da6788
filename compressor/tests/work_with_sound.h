// The compressor's work routine as CompressWork runs it, but with the sound taken from a file
// of the test's choosing (SoundFileForWork), as the routine opens an input's own track: the
// pictures come from a series, the sound from a clip beside it.
#pragma once

#include <cstdint>
#include <string>

#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"

namespace quaver_test {

inline std::string& SoundFileForWork() {
    static std::string name;
    return name;
}

inline int WorkWithSound(char* command_line, VELDIALOG* dialog) {
    int result = 0;
    if (PrepareWork(command_line, dialog, &result)) {
        WorkState& w = g_work;
        const GFILE& g = *w.source;
        const CSFileOptions& o = w.sw.sound;
        const uint32_t end_ms = uint32_t(uint64_t(w.frame_count) * g.tb_num * 1000 / g.tb_den);
        w.sound = CSFileOpen(SoundFileForWork().c_str(), o.level, 0, w.sw.ring_frame, 0, end_ms, o.rate, o.bits,
                             o.channels, 0, end_ms, 0, 0, 0, 0);
        if (w.sound) CSFileSetOutput(w.sound, w.work_file);
        RunPasses(&result);
    }
    return FinishWork(result);
}

} // namespace quaver_test
