// The one seam between the player and SDL: a window that shows the playback's pictures at a
// whole-number scale, an audio device fed from its sound queue, and the keys.
#pragma once

#include <string>

#include "player/playback.h"

// Plays until Escape, the window's close button, or the end of the play with "/!". `name` is
// the file's name for the window title and the messages. Returns the exit code: 0, or
// kExitFailed when no window could be opened, kExitDamaged when the play met damage.
int RunPlayerWindow(Playback& pb, const std::string& name);
