/*
 * Keeps PCM between a producer that pushes decoded sound and a consumer that pulls fixed-size
 * device buffers, and turns the pull history into a media clock. SoundQueueSetFormat must run
 * before pulls or clock readings, since `frame_bytes` and `rate` divide every count here.
 * SoundQueueReset starts a new span at `anchor_us` and stops the clock until the next pull. Push
 * only appends (compacting now and then), Pull advances `read` and records what it took, and Clock
 * and Lead only read that record.
 */
#include "player/sound_queue.h"

#include <algorithm>
#include <cstring>

#include "player/frame_timing.h"

// `frame_bytes` is kept at least 1 so the divisions in Pull, Lead and Clock never divide by zero.
void SoundQueueSetFormat(SoundQueue& q, std::int64_t rate, std::size_t frame_bytes, std::uint8_t silence) {
    std::lock_guard<std::mutex> hold(q.lock);
    q.rate = rate;
    q.frame_bytes = std::max<std::size_t>(frame_bytes, 1);
    q.silence = silence;
}

// A negative latency is taken as 0, so the clock is never pushed ahead of what was handed out.
void SoundQueueSetLatency(SoundQueue& q, std::int64_t frames) {
    std::lock_guard<std::mutex> hold(q.lock);
    q.latency = std::max<std::int64_t>(frames, 0);
}

// With `pulled` false and `last_pull` 0, Clock returns false until the device pulls again after
// this reset.
void SoundQueueReset(SoundQueue& q, std::int64_t anchor_us) {
    std::lock_guard<std::mutex> hold(q.lock);
    q.bytes.clear();
    q.read = 0;
    q.anchor_us = anchor_us;
    q.consumed_before = 0;
    q.last_pull = 0;
    q.last_pull_us = 0;
    q.pulled = false;
}

void SoundQueuePush(SoundQueue& q, const std::uint8_t* pcm, std::size_t size) {
    std::lock_guard<std::mutex> hold(q.lock);
    // Drop what was handed out once it is the larger part, so the buffer does not grow
    // through a long play.
    if (q.read > 65536 && q.read * 2 > q.bytes.size()) {
        // For example, with 70000 of 100000 bytes read, the first 70000 are erased and `read`
        // becomes 0, leaving 30000 pending.
        q.bytes.erase(q.bytes.begin(), q.bytes.begin() + static_cast<std::ptrdiff_t>(q.read));
        q.read = 0;
    }
    q.bytes.insert(q.bytes.end(), pcm, pcm + size);
}

void SoundQueuePull(SoundQueue& q, std::uint8_t* out, std::size_t size, std::int64_t now_us) {
    std::lock_guard<std::mutex> hold(q.lock);
    const std::size_t pending = q.bytes.size() - q.read;
    // Only whole sample frames are taken: with `size` 4096, 1030 pending and 4-byte frames, 1028
    // bytes are copied and 3068 bytes of silence follow; the 2 bytes of the partial frame stay
    // pending.
    const std::size_t take = std::min(size, pending) / q.frame_bytes * q.frame_bytes;
    if (take > 0) std::memcpy(out, q.bytes.data() + q.read, take);
    std::memset(out + take, q.silence, size - take);
    q.read += take;
    // The previous pull counts as fully played only now that the device asks again; the new one is
    // counted in part by Clock, by the time since `last_pull_us`.
    q.consumed_before += q.last_pull;
    q.last_pull = static_cast<std::int64_t>(take / q.frame_bytes);
    q.last_pull_us = now_us;
    q.pulled = true;
}

std::int64_t SoundQueueLead(SoundQueue& q) {
    std::lock_guard<std::mutex> hold(q.lock);
    return static_cast<std::int64_t>((q.bytes.size() - q.read) / q.frame_bytes);
}

bool SoundQueueClock(SoundQueue& q, std::int64_t now_us, std::int64_t& media_us) {
    std::lock_guard<std::mutex> hold(q.lock);
    // A pull that was all silence (`last_pull` 0) means the sound has run dry, so it cannot keep
    // time.
    if (!q.pulled || q.last_pull == 0 || q.rate <= 0) return false;
    const std::int64_t since = std::max<std::int64_t>(now_us - q.last_pull_us, 0);
    // The last pull counts as playing at `rate` since it was taken, capped at its length: at 22050
    // frames a second, 20000 us later about 441 of its frames are counted.
    const std::int64_t handed = q.consumed_before + std::min(q.last_pull, MulDiv(since, q.rate, 1000000));
    media_us = q.anchor_us + MulDiv(std::max<std::int64_t>(handed - q.latency, 0), 1000000, q.rate);
    return true;
}
