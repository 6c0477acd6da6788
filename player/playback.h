// What the player does over time and on the user's keys, apart from any window. The window
// passes the timer (microseconds, any origin) to these calls, turns keys into them, shows the
// decoder's picture when `picture_changed` is set, prints `messages`, keeps its audio device
// playing while `sound_running` is set (pulling from `queue`) and ends when `finished` is set.
//
// Time: the picture with play number n is due at media time n x frame duration. The media
// clock follows the sound heard while the queue has sound to play, and the timer otherwise
// (no sound, before the device's first pull, after the sound ended), going on from the last
// reading of the sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "player/frame_timing.h"
#include "player/play_order.h"
#include "player/sound_queue.h"
#include "player/sound_track.h"

enum class PlayState { playing, paused, ended };

struct PlayOptions {
    bool close_at_end = false; // end after one play ("/!"); no looping then
    bool loop = false;         // loop a file without a ring frame too (one with a ring frame loops anyway)
};

// Media time as base + timer - anchor.
struct MediaClock {
    std::int64_t base_us = 0;
    std::int64_t anchor_us = 0;
};

inline std::int64_t MediaClockNow(const MediaClock& c, std::int64_t timer_us) {
    return c.base_us + (timer_us - c.anchor_us);
}

// Sound kept queued ahead of the device, in seconds / this.
inline constexpr std::int64_t kSoundLeadDivisor = 4;
// Frames decoded at most in one update, so that a slow machine still answers keys.
inline constexpr int kMaxFramesPerUpdate = 16;

struct Playback {
    quaver::QuaverDecoder decoder; // opened by the caller before PlaybackInit
    PlayOrder order;
    FrameTiming timing;
    bool close_at_end = false;

    PlayState state = PlayState::paused;
    std::size_t entry = kNoEntry;   // table entry on show; kNoEntry before the first
    std::int64_t seq = 0;           // its play number
    std::size_t decoded = kNoEntry; // entry whose picture the decoder holds; kNoEntry after damage
    bool picture_changed = false;   // set with every new picture; the window clears it
    bool finished = false;          // the program should end now
    std::string damage;             // the first damage met: the play stops before that frame
    std::size_t damaged_entry = kNoEntry;
    std::vector<std::string> messages; // for the terminal; the window prints and clears them

    MediaClock clock;
    std::int64_t resume_us = 0; // media time a paused play goes on from

    SoundTrack sound;
    SoundQueue queue;
    bool sound_running = false;
    bool sound_damaged = false;    // a damaged sound chunk ended the sound
    std::int64_t loop_samples = 0; // sample frames of one play of the pictures
    std::int64_t feed_sample = 0;  // track position of the next sample frame queued
    std::vector<std::uint8_t> pcm; // scratch
};

// Sets the play order, timing and sound from the opened decoder.
void PlaybackInit(Playback& pb, const PlayOptions& options);
// Shows frame 0 and starts playing.
void PlaybackStart(Playback& pb, std::int64_t timer_us);
// Shows the frames that are due, ends the play after the last one, keeps the sound queued.
void PlaybackUpdate(Playback& pb, std::int64_t timer_us);
// Space: pause, go on, or start over after the end.
void PlaybackTogglePause(Playback& pb, std::int64_t timer_us);
// Right (+1) and Left (-1) while paused or ended: the next or previous frame in play order.
// Left decodes from the nearest key frame at or before the frame wanted.
void PlaybackStep(Playback& pb, int direction);
// Home: frame 0 again, keeping the paused state.
void PlaybackRestart(Playback& pb, std::int64_t timer_us);
// Microseconds the window may wait for events before the next update.
std::int64_t PlaybackWaitUs(const Playback& pb, std::int64_t timer_us);
// The frame of the video on show (the ring frame shows frame 0).
inline std::size_t PlaybackFrame(const Playback& pb) {
    return pb.entry == kNoEntry ? 0 : ShownFrame(pb.order, pb.entry);
}
