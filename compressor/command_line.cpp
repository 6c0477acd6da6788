#include "compressor/command_line.h"

#include <cstdint>
#include <cstring>

namespace {

// The library's text helpers edit a terminated buffer in place and only shorten it.
void fit(std::string* s) {
    s->resize(std::strlen(s->c_str()));
}

} // namespace

bool ParseSwitches(char* text, Switches* sw) {
    int k = GetSwitchNum(text, 'K', static_cast<int>(kNoKeyInterval));
    sw->key_interval = k == 0 ? kNoKeyInterval : static_cast<uint32_t>(k);

    uint32_t p = static_cast<uint32_t>(GetSwitchNum(text, 'P', 0));
    sw->height_mode = p > 2 ? 0 : p;

    uint32_t j = static_cast<uint32_t>(GetSwitchNum(text, 'J', 95));
    sw->auto_key_percent = j > 100 ? 100 : j;

    // The rate window needs a front frame, so /V0 is taken as 1.
    uint32_t v = static_cast<uint32_t>(GetSwitchNum(text, 'V', 8));
    sw->lookahead = v > 64 ? 64 : (v == 0 ? 1 : v);

    // Percentages run to 200 and byte rates start at 1000; between them is a typo.
    int n = GetSwitchNum(text, 'N', 250000);
    if (n < 0 || (n > 200 && n < 1000)) return false;
    sw->data_rate = n;

    int num = 3, den = 1;
    GetSwitchFractional(text, 'M', &num, &den, 3, 1);
    if (den == 0) den = 1;
    // 64-bit so that no value can wrap into the "multiple of the rate" range.
    int64_t whole = static_cast<int64_t>(num) / den;
    if (whole <= 0) return false;
    uint64_t m = 100 * static_cast<uint64_t>(static_cast<uint32_t>(num)) / static_cast<uint32_t>(den);
    if (m <= 1000) {
        sw->peak_rate = static_cast<int32_t>(m);
    } else {
        // Up to 10.0 the value is a multiple of the overall rate; above it a byte rate, which
        // must leave room for the overall rate.
        if (whole < n) return false;
        sw->peak_rate = static_cast<int32_t>(whole);
    }

    sw->ring_frame = GetSwitch(text, 'G') != 0;
    sw->measured_plan = GetSwitch(text, '+') != 0;

    std::string hint(VEL_MAX_PATH, '\0');
    if (GetSwitchStr(text, '@', hint.data(), VEL_MAX_PATH, "")) {
        fit(&hint);
        if (!hint.empty() && hint[0] == '*') {
            hint.erase(0, 1);
            sw->delete_hint = !hint.empty();
        }
        sw->hint_name = hint;
    }

    sw->overwrite = GetSwitch(text, 'O') != 0;

    if (!GFileCommandLine(text, &sw->picture)) return false;
    // Graphics mode 0 means "copy the 8-bit palettes", the default of the picture source.
    if ((sw->picture.mode & 7) == 0) sw->picture.mode = (sw->picture.mode & ~7u) | 1;
    // The source reads the halftone control from bits 8-15 and 24-31 of its fetch word.
    uint32_t g = sw->picture.get_word;
    sw->picture.get_word = (g | (g << 16)) << 8;

    if (!CSFileCommandline(text, &sw->sound)) return false;

    // Whatever switch is left was not read by anyone. Paths may hold '/', so look for
    // switch words rather than for the character.
    if (FindSwitch(text) != nullptr) return false;
    Trim(text);
    return text[0] != 0;
}

bool ReadCommandLine(std::string text, Switches* sw, std::string* input, std::string* output) {
    RemoveMinusSwitches(text.data());
    if (!ParseSwitches(text.data(), sw)) return false;
    fit(&text);
    std::string in(text.size() + 1, '\0');
    GetAndRemoveFirstQuoted(text.data(), in.data(), static_cast<int>(in.size()));
    fit(&in);
    Trim(RemoveQuotes(text.data()));
    fit(&text);
    *input = in;
    *output = text;
    return !input->empty() && !output->empty();
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    return line;
}
