#include "player/play_order.h"

std::size_t NextEntry(const PlayOrder& order, std::size_t entry) {
    if (order.count == 0) return kNoEntry;
    if (entry + 1 < order.count) return entry + 1;
    if (!order.loop) return kNoEntry;
    if (!order.ring) return 0;
    // Last frame -> ring frame -> frame 1. With a single frame the ring frame follows itself:
    // it turns frame 0 into frame 0.
    if (entry < order.count) return order.count;
    return order.count > 1 ? 1 : order.count;
}
