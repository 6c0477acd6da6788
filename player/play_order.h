// The order the player shows a file's frames in. The frame table holds `count` frames and,
// with a ring frame, one entry more at index `count`: the ring frame turns the last frame's
// picture and palette back into frame 0's, so a loop goes on at frame 1 without starting
// over. Without a ring frame a loop starts over at frame 0, which needs the decoder set back
// to its start (frame 0's palette chunk is coded against the all-zero palette).
//
// Play numbers count the frames shown since the start, loops included; frame p of the video
// is on show at play number p, p + count, p + 2 count, ... (the ring frame takes frame 0's
// place), so one loop is always `count` frames long.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayOrder {
    std::size_t count = 0; // frames of the video (the header's frame count)
    bool ring = false;     // a ring frame follows them in the table
    bool loop = false;     // go on after the last frame
};

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// Table entry shown after `entry`; kNoEntry at the end of a play that does not loop.
std::size_t NextEntry(const PlayOrder& order, std::size_t entry);

// Frame of the video an entry shows: the ring frame shows frame 0 again.
inline std::size_t ShownFrame(const PlayOrder& order, std::size_t entry) {
    return entry >= order.count ? 0 : entry;
}

// Frame of the video on show at play number `seq`.
inline std::size_t FrameOfPlay(const PlayOrder& order, std::int64_t seq) {
    return order.count == 0 ? 0 : static_cast<std::size_t>(seq % static_cast<std::int64_t>(order.count));
}
