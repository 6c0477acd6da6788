#include "player/playback.h"

#include <algorithm>

namespace {

// ---- pictures ----------------------------------------------------------------------------

void NoteDamage(Playback& pb, std::size_t entry, const std::string& error) {
    if (pb.damaged_entry != kNoEntry) return;
    pb.damaged_entry = entry;
    pb.damage = error;
    pb.messages.push_back(error + "; the play stops before this frame");
}

bool Decode(Playback& pb, std::size_t entry) {
    std::string error;
    if (quaver::QuaverDecodeNext(pb.decoder, error)) {
        pb.decoded = entry;
        return true;
    }
    // The picture is partly overwritten now: nothing may build on it.
    pb.decoded = kNoEntry;
    NoteDamage(pb, entry, error);
    return false;
}

bool Seek(Playback& pb, std::size_t entry) {
    if (quaver::QuaverSeek(pb.decoder, entry)) return true;
    NoteDamage(pb, entry, "frame " + std::to_string(entry) + ": a palette chunk before it is damaged");
    return false;
}

// Makes the decoder hold `target`'s picture and palette: by decoding on when the decoder
// stands right before it, else from the nearest key frame at or before it (frame 0 counts as
// one: QuaverSeek(0) sets the decoder back to its start). The ring frame is reached only from
// the last frame.
bool ShowEntry(Playback& pb, std::size_t target) {
    quaver::QuaverDecoder& d = pb.decoder;
    const std::size_t count = pb.order.count; // also the ring frame's entry
    if (pb.decoded != kNoEntry && target == pb.decoded + 1 && d.next_frame == target)
        return Decode(pb, target);
    if (pb.order.ring && target == count) {
        if (pb.decoded != count - 1 && !ShowEntry(pb, count - 1)) return false;
        return Decode(pb, count);
    }
    // After the ring frame the picture and palette are frame 0's: the loop goes on at frame 1.
    if (pb.order.ring && pb.decoded == count && target == quaver::QuaverLoopFrame(d))
        return Seek(pb, target) && Decode(pb, target);
    std::size_t key = std::min(target, count - 1);
    while (key > 0 && !d.frames[key].key)
        --key;
    if (!Seek(pb, key)) return false;
    for (std::size_t i = key; i <= target; ++i)
        if (!Decode(pb, i)) return false;
    return true;
}

void Show(Playback& pb, std::size_t entry, std::int64_t seq) {
    pb.entry = entry;
    pb.seq = seq;
    pb.picture_changed = true;
}

// ---- sound -------------------------------------------------------------------------------

void StopSound(Playback& pb) {
    pb.sound_running = false;
    SoundQueueReset(pb.queue, 0);
}

void SoundFailed(Playback& pb) {
    pb.sound_damaged = true;
    pb.messages.push_back("the file's sound stops here: " + pb.sound.problem);
    StopSound(pb);
}

void FeedSound(Playback& pb) {
    if (!pb.sound_running) return;
    const std::int64_t rate = pb.sound.format.rate;
    const bool loop = pb.order.loop;
    // The sound of one play ends with the last frame's time. A file with a ring frame carries
    // sound past it (the start again, for a player that queues chunk by chunk); the loop here
    // starts the track over at that point instead, which plays the same.
    const std::int64_t end = pb.loop_samples;
    if (end <= 0) return;
    while (SoundQueueLead(pb.queue) < std::max<std::int64_t>(rate / kSoundLeadDivisor, 1)) {
        if (loop && pb.feed_sample >= end) {
            pb.feed_sample = 0;
            if (!SoundTrackSeek(pb.sound, pb.decoder, 0)) return SoundFailed(pb);
        }
        pb.pcm.clear();
        std::int64_t n = 0;
        if (!SoundTrackRead(pb.sound, pb.decoder, end, pb.pcm, n)) return SoundFailed(pb);
        if (n == 0) {
            // The sound is shorter than the pictures. A loop fills the rest with silence, so that
            // the next loop's sound starts with its pictures; a single play leaves the rest to
            // the timer.
            if (!loop) return;
            n = std::min(end - pb.feed_sample, std::max<std::int64_t>(rate / 10, 1));
            pb.pcm.assign(static_cast<std::size_t>(n) * pb.sound.frame_bytes,
                          pb.sound.format.bits == 8 ? 0x80 : 0);
        }
        SoundQueuePush(pb.queue, pb.pcm.data(), pb.pcm.size());
        pb.feed_sample += n;
    }
}

// Starts the sound at media time `media_us`, where the pictures stand.
void StartSound(Playback& pb, std::int64_t media_us) {
    if (!pb.sound.playable) return;
    SoundQueueReset(pb.queue, media_us);
    const std::int64_t loop_us = static_cast<std::int64_t>(pb.order.count) * pb.timing.frame_us;
    const std::int64_t track_us = pb.order.loop && loop_us > 0 ? media_us % loop_us : media_us;
    pb.feed_sample = MulDiv(track_us, pb.sound.format.rate, 1000000);
    if (!SoundTrackSeek(pb.sound, pb.decoder, pb.feed_sample)) return SoundFailed(pb);
    pb.sound_running = true;
    FeedSound(pb);
}

void Play(Playback& pb, std::int64_t media_us, std::int64_t timer_us) {
    pb.state = PlayState::playing;
    pb.clock = MediaClock{media_us, timer_us};
    StartSound(pb, media_us);
}

void End(Playback& pb) {
    pb.state = PlayState::ended;
    pb.finished = pb.close_at_end;
    pb.resume_us = FrameStartUs(pb.timing, pb.seq);
    StopSound(pb);
}

} // namespace

void PlaybackInit(Playback& pb, const PlayOptions& options) {
    const quaver::QuaverHeaderInfo& h = pb.decoder.header;
    pb.order.ring = (h.flags & quaver::kFlagRingFrame) != 0;
    // A table of only a ring frame has no frame to show.
    pb.order.count = pb.decoder.frames.size() - (pb.order.ring ? 1 : 0);
    pb.order.ring = pb.order.ring && pb.order.count > 0;
    pb.order.loop = !options.close_at_end && (pb.order.ring || options.loop);
    pb.close_at_end = options.close_at_end;
    pb.timing = TimingFromRate(h.frame_rate);
    if (pb.timing.fallback)
        pb.messages.push_back("the frame rate value is 0; playing at 15 frames per second");

    SoundTrackInit(pb.sound, pb.decoder);
    if (!pb.sound.problem.empty()) {
        pb.messages.push_back("the file's sound is not played: " + pb.sound.problem);
        pb.sound_damaged = pb.sound.damaged;
    }
    if (pb.sound.playable) {
        SoundQueueSetFormat(pb.queue, pb.sound.format.rate, pb.sound.frame_bytes,
                            pb.sound.format.bits == 8 ? 0x80 : 0);
        pb.loop_samples = MulDiv(static_cast<std::int64_t>(pb.order.count) * pb.timing.frame_us,
                                 pb.sound.format.rate, 1000000);
    }
}

void PlaybackStart(Playback& pb, std::int64_t timer_us) {
    pb.state = PlayState::playing;
    PlaybackRestart(pb, timer_us);
}

void PlaybackRestart(Playback& pb, std::int64_t timer_us) {
    if (pb.order.count == 0) {
        if (pb.messages.empty() || pb.messages.back() != "the file holds no frames")
            pb.messages.push_back("the file holds no frames");
        End(pb);
        return;
    }
    if (!ShowEntry(pb, 0)) {
        End(pb);
        return;
    }
    Show(pb, 0, 0);
    pb.resume_us = 0;
    if (pb.state == PlayState::paused) return;
    Play(pb, 0, timer_us);
}

void PlaybackUpdate(Playback& pb, std::int64_t timer_us) {
    if (pb.state != PlayState::playing) return;
    std::int64_t heard = 0;
    if (pb.sound_running && SoundQueueClock(pb.queue, timer_us, heard))
        pb.clock = MediaClock{heard, timer_us};
    const std::int64_t now = MediaClockNow(pb.clock, timer_us);
    for (int n = 0; n < kMaxFramesPerUpdate && FrameStartUs(pb.timing, pb.seq + 1) <= now; ++n) {
        const std::size_t next = NextEntry(pb.order, pb.entry);
        // The last frame has had its time, or the next one is damaged.
        if (next == kNoEntry || !ShowEntry(pb, next)) return End(pb);
        Show(pb, next, pb.seq + 1);
    }
    FeedSound(pb);
}

void PlaybackTogglePause(Playback& pb, std::int64_t timer_us) {
    switch (pb.state) {
    case PlayState::playing:
        PlaybackUpdate(pb, timer_us);
        if (pb.state != PlayState::playing) return;
        // Going on later shows the rest of this frame's time first.
        pb.resume_us = std::clamp(MediaClockNow(pb.clock, timer_us), FrameStartUs(pb.timing, pb.seq),
                                  FrameStartUs(pb.timing, pb.seq + 1) - 1);
        pb.state = PlayState::paused;
        StopSound(pb);
        break;
    case PlayState::paused:
        Play(pb, pb.resume_us, timer_us);
        break;
    case PlayState::ended:
        pb.state = PlayState::playing;
        PlaybackRestart(pb, timer_us);
        break;
    }
}

void PlaybackStep(Playback& pb, int direction) {
    if (pb.state == PlayState::playing || pb.entry == kNoEntry) return;
    std::size_t target = kNoEntry;
    std::int64_t seq = pb.seq;
    if (direction > 0) {
        target = NextEntry(pb.order, pb.entry);
        ++seq;
    } else if (pb.seq > 0) {
        --seq;
        target = FrameOfPlay(pb.order, seq);
    }
    if (target == kNoEntry) return;
    if (!ShowEntry(pb, target)) {
        // The frame wanted is damaged; the window keeps the last picture it was given.
        pb.state = PlayState::ended;
        return;
    }
    Show(pb, target, seq);
    pb.state = PlayState::paused;
    pb.resume_us = FrameStartUs(pb.timing, seq);
}

std::int64_t PlaybackWaitUs(const Playback& pb, std::int64_t timer_us) {
    constexpr std::int64_t kIdle = 100000, kSoundTurn = 10000;
    if (pb.state != PlayState::playing) return kIdle;
    const std::int64_t due = FrameStartUs(pb.timing, pb.seq + 1) - MediaClockNow(pb.clock, timer_us);
    return std::clamp<std::int64_t>(due, 0, pb.sound_running ? kSoundTurn : kIdle);
}
