// PCM waiting for the audio device, and the audio clock read from it. The player's thread
// pushes decoded sound; the device's callback pulls it on the audio thread, so every function
// here takes the queue's lock. The media time of what is heard comes from the sample frames
// handed out: all pulls before the last one, plus as much of the last pull as has played since
// it was taken, less the device's latency (what it holds between taking sound and playing it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct SoundQueue {
    std::mutex lock;
    std::int64_t rate = 0;       // sample frames per second
    std::size_t frame_bytes = 1; // bytes of one sample frame
    std::uint8_t silence = 0;    // byte value of silence (0x80 for unsigned 8-bit samples)
    std::int64_t latency = 0;    // sample frames the device holds before they are heard

    std::vector<std::uint8_t> bytes; // pending PCM is bytes[read..]
    std::size_t read = 0;
    std::int64_t anchor_us = 0;       // media time of the first sample frame pushed after the reset
    std::int64_t consumed_before = 0; // sample frames handed out before the last pull
    std::int64_t last_pull = 0;       // sample frames of sound in the last pull (the rest was silence)
    std::int64_t last_pull_us = 0;    // timer reading when it was taken
    bool pulled = false;              // a pull happened since the reset
};

void SoundQueueSetFormat(SoundQueue& q, std::int64_t rate, std::size_t frame_bytes, std::uint8_t silence);
void SoundQueueSetLatency(SoundQueue& q, std::int64_t frames);

// Drops everything pending; the next sample frame pushed plays at media time `anchor_us`.
void SoundQueueReset(SoundQueue& q, std::int64_t anchor_us);

void SoundQueuePush(SoundQueue& q, const std::uint8_t* pcm, std::size_t size);

// Fills `out` for the device: pending sound first, silence after it. `now_us` is the timer.
void SoundQueuePull(SoundQueue& q, std::uint8_t* out, std::size_t size, std::int64_t now_us);

// Sample frames pushed and not yet handed to the device.
std::int64_t SoundQueueLead(SoundQueue& q);

// Media time heard at timer reading `now_us`. False when the sound does not keep time now:
// nothing was pulled since the reset, or the last pull found the queue empty.
bool SoundQueueClock(SoundQueue& q, std::int64_t now_us, std::int64_t& media_us);
