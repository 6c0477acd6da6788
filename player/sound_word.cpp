/*
 * Judges whether the header's sound word and the frames' sound flags agree, and builds the texts
 * that name a damaged sound word or chunk. The word's rules are checked before it is parsed so
 * that the text names the rule it breaks.
 */
#include "player/sound_word.h"

#include <cstdio>

#include "compressor/format/sound_decoder.h"

namespace {

std::string WordText(std::uint32_t word) {
    char text[16];
    // Eight hex digits with leading zeros, so a word of 0 reads "0x00000000".
    std::snprintf(text, sizeof text, "0x%08x", word);
    return text;
}

// The rule of docs/quaver-sound.md that `word` (bit 31 set) breaks, or null.
const char* BrokenRule(std::uint32_t word) {
    if ((word & quaver::kSoundRateMask) == 0) return "its sample rate is 0";
    if (word & (3u << 24)) return "its bits 24 and 25 are not 0";
    // Exactly one of the three coding bits must be set; zero or two or more are damage.
    const int codings = ((word & quaver::kSoundStandard) ? 1 : 0) + ((word & quaver::kSoundAltLow) ? 1 : 0) +
                        ((word & quaver::kSoundAltHigh) ? 1 : 0);
    if (codings != 1) return "it names no coding or more than one (bits 26, 27 and 30)";
    return nullptr;
}

} // namespace

std::string SoundWordDamage(const quaver::QuaverDecoder& d) {
    const std::uint32_t word = d.header.sound_word;
    if (word & quaver::kSoundPresent) {
        const char* rule = BrokenRule(word);
        quaver::SoundFormat format;
        // A named rule comes first in the text; a word that passes every rule but still does not
        // parse is "not a sound form".
        if (rule || !quaver::SoundFormatFromWord(word, format))
            return "the sound word " + WordText(word) + " is damaged: " + (rule ? rule : "not a sound form");
        return "";
    }
    // Without the present bit, the first frame flagged as carrying sound makes the file damaged.
    for (std::size_t i = 0; i < d.frames.size(); ++i)
        if (d.frames[i].type & quaver::kFrameTypeSound)
            return "frame " + std::to_string(i) + " carries a sound chunk but the sound word " +
                   WordText(word) + " says the file has no sound";
    return "";
}

std::string SoundChunkDamage(std::size_t entry, const std::string& why) {
    const std::string prefix = "sound chunk";
    // `rfind(prefix, 0) == 0` tests whether `why` starts with "sound chunk", so the prefix is
    // never written twice.
    return "frame " + std::to_string(entry) + ": " + (why.rfind(prefix, 0) == 0 ? why : prefix + ": " + why);
}
