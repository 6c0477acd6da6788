// Fuzz target: opens the input as a Quaver file and decodes every frame; then takes it the
// player's ways: opened as the player opens it (a cut file keeps its whole frames), listed,
// dumped into memory (PNG pictures and sound) and played on a made-up timer with loops and
// steps back. None of it may read outside its buffers or fail to end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "player/dump.h"
#include "player/file_info.h"
#include "player/open_file.h"
#include "player/playback.h"

namespace {

struct NullSink : DumpSink {
    bool Picture(const std::string&, const std::vector<std::uint8_t>&, std::string&) override { return true; }
    bool SoundBegin(const quaver::SoundFormat&, std::string&) override { return true; }
    bool Sound(const std::vector<std::uint8_t>&, std::string&) override { return true; }
    bool SoundEnd(std::string&) override { return true; }
};

// Keeps each input quick: large pictures are legal but slow to fill frame after frame.
bool Small(const quaver::QuaverDecoder& d, std::uint64_t limit) {
    return std::uint64_t{d.header.width} * quaver::QuaverDisplayHeight(d.header) * (d.frames.size() + 1) <=
           limit;
}

void PlayerPaths(const std::uint8_t* data, std::size_t size) {
    auto pb = std::make_unique<Playback>();
    std::string damage, error;
    if (!OpenQuaverBytes(std::vector<std::uint8_t>(data, data + size), pb->decoder, damage, error)) return;
    InfoText("fuzz.qvr", pb->decoder, damage);
    if (!Small(pb->decoder, 1u << 22)) return;
    NullSink sink;
    DumpReport report;
    DumpQuaver(pb->decoder, sink, nullptr, report, error);

    // Two loops on a timer, one frame duration a turn, then a step back and on.
    PlaybackInit(*pb, PlayOptions{false, true});
    PlaybackStart(*pb, 0);
    const std::int64_t turns = 2 * static_cast<std::int64_t>(pb->order.count) + 2;
    for (std::int64_t t = 1; t <= turns && pb->state == PlayState::playing; ++t)
        PlaybackUpdate(*pb, t * pb->timing.frame_us);
    PlaybackTogglePause(*pb, (turns + 1) * pb->timing.frame_us);
    PlaybackStep(*pb, -1);
    PlaybackStep(*pb, +1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlayerPaths(data, size);

    quaver::QuaverDecoder d;
    std::string error;
    if (!quaver::QuaverOpen(d, std::vector<std::uint8_t>(data, data + size), error)) return 0;
    if (std::uint64_t{d.header.width} * d.header.height > 1u << 20) return 0;
    std::vector<std::uint8_t> shown;
    while (d.next_frame < d.frames.size()) {
        if (!quaver::QuaverDecodeNext(d, error)) break;
        quaver::QuaverExpandPicture(d, shown);
    }
    // Seeking replays the palette chunks of every frame before the target.
    quaver::QuaverSeek(d, d.frames.size());
    return 0;
}
