// The player's verdict on a file's sound description: the header's sound word and the frames
// that carry sound chunks must agree with each other and with docs/quaver-sound.md. The
// compressor never writes a file that breaks them, so a file that does is damaged.
#pragma once

#include <string>

#include "compressor/format/quaver_decoder.h"

// Empty when the sound word is valid (or 0) and sound chunks appear only with sound; else what
// is damaged, e.g. "the sound word 0x80000000 is damaged: its sample rate is 0".
std::string SoundWordDamage(const quaver::QuaverDecoder& d);

// A damaged chunk's text: "frame <entry>: sound chunk: <why>" (the decoder's reason may name
// the chunk already).
std::string SoundChunkDamage(std::size_t entry, const std::string& why);
