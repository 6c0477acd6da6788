// The usage texts shown on a bad command line, and the about text.
#include "compressor/usage_text.h"

// Each element is one text made of adjacent literals that the compiler joins: first the syntax
// with the accepted inputs, series and list files, then switches 1 of 2, then switches 2 of 2. The
// count of three must match the header's declaration. The last text ends on the hint file's column
// names with no newline, so kUsageMinusNote opens with two newlines to start its paragraph below.
// Lines are wrapped by hand with embedded newlines and leading spaces, so the layout shows as
// written in a terminal.
const char* const kUsageTexts[3] = {
    "Syntax:  Quaver <Input Graphics File> <QuaverName>[.QVR] [/Switches]\n\n  Input graphics files can be "
    "flics, AVIs, JPEGs, BMPs,\n    TGAs, TIFs, GIFs, PCXs, Quavers or Lists. \n\n  You can process a series "
    "of input graphics files by specifing the input\n    filename with this type of syntax:  "
    "\"Exam???.BMP*1-149\".  This filename\n    would cause \"Exam001.BMP\" through \"Exam149.BMP\" to be "
    "processed.\n\n  List files are simply text files that contain a list of files to be\n    processed.  "
    "You should list one graphics file or series per line.\n    In addition, you can use /S and /E switches "
    "on each line to specify a\n    subset of frames in each graphics file to process.  List files must "
    "have\n    an .LST extension.\n\n",
    "\n  Switches (1 of 2):\n    /N# - Specify the overall data rate to compress to:\n            1000 and "
    "up: Data rate to compress to (in bytes per second).\n               1 to 200: Compress to this % of the "
    "original file size.\n    /M#.# - Specify the peak data rate to limit to:\n            1.0 to 10.0: Keep "
    "the peak data rate to under this many times the overall rate.\n            1000 and up: Peak data rate "
    "to stay under (in bytes per second).\n    /J# - Automatically promote to a key frame at what percentage "
    "change.\n    /K# - Specify key frame frequency (key every x frames).\n    /V# - Number of frames to "
    "preview (for bandwidth allocation).\n    /P# - Height compression: 1=interlace or 2=double.\n    /G  - "
    "Create a ring frame for faster looping playback.\n    /S# - Specifies the starting frame.\n    /E# - "
    "Specifies the ending frame.\n    /F#.# - Override the output frame rate (force the change).\n    /A#.# "
    "- Adjust the input frame rate to this output frame rate (add/remove frames).\n    /L# - Sound "
    "compression lossy level: 0 to 9 (lossless to very lossy).\n            Use -1 to not process the sound "
    "data in the input file.\n    /R# - Force the output data rate (11025, 22050, 44100).\n    /B# - Force "
    "the output bits (8 or 16).\n    /C# - Force the output channels (1=mono, 2=stereo).\n",
    "\n  Switches (2 of 2):\n    /Q# - Number of colors to shrink (quantize) to.\n    /I# - Index to start "
    "the new palette at (default=centered).\n    /U# - How often to write out a new palette (in frames).\n   "
    " /$# - Leave the specified number of palette entries available for rotation.\n    /T# - Halftone "
    "control:\n        /T0 - Halftone input file if it contains high-color graphics (default).\n        /T1 "
    "- Always halftone the input file.\n        /T2 - Never halftone the input file.\n    /D# - Windows "
    "system colors control:\n        /D0 - Copy Windows system colors if a new palette is created "
    "(default).\n        /D1 - Always copy in the Windows system colors.\n        /D2 - Never copy in the "
    "Windows system colors.\n    /Z# - Graphics processing options:\n        /Z1 - Copy the existing 8-bit "
    "input palettes (default).\n        /Z2 - Create a new best-case palette.\n        /Z3 - Create new "
    "best-case palettes whenever the input palette changes.\n         Bi-cubic scaling is the default and "
    "usually give the best quality.\n           Add 100 for bi-linear scaling instead.\n           Add 200 "
    "for box scaling instead.\n    /~# - Use the denoising filter (0=no filter, 1=full denoising).\n    /:# "
    "- Set the smoothness percentage (0=no smooth, 100=maximum smooth).\n    /;# - Video de-interlacing "
    "(0=none, 1=even, 2=odd, add 8 for blending).\n    /{# - Set the contrast increase (0=none, 8=default, "
    "127=max).\n    /}# - Set the clamp to black level (0=no clamp, 255=everything black).\n    /[# - Set "
    "the brightness percentage (0=fully darken, 100=don't change, 200=twice as bright).\n    /]#.# - Set the "
    "gamma correction (less than 1.0=brighten, 1.0=don't change, greater than 1.0=darken).\n    /(# - "
    "Specifies the scale to width (shrinks or zooms).\n    /)# - Specifies the scale to height (shrinks or "
    "zooms).\n    /X# - Specifies the sub-frame left coordinate.\n    /Y# - Specifies the sub-frame top "
    "coordinate.\n    /W# - Specifies the sub-frame width.\n    /H# - Specifies the sub-frame height.\n    "
    "/O  - Automatically overwrite the output file.\n    /&filename - Specifies a graphics file to get the "
    "palette from.\n    /@filename - Use hint file for frame specific compression options.  Format:\n        "
    "StartFrame  EndFrame  DataRate  KeyFrame(0/1)",
};

// Our own addition after the three texts: on Linux a leading "/" also starts a path.
const char* const kUsageMinusNote =
    "\n\n  On Linux a switch may also start with \"-\" (-N250000 is /N250000); a word that starts"
    "\n    with \"/\" and holds a second \"/\" is a path, not a switch."
    "\n  /+ - Measured rate plan: the exact file when it fits the data rate, otherwise the file"
    "\n    lands on the data rate (/N) with its peak (/M) over any second of frames.";

// Three lines: the name with its version, a blank line from the bare newline literal, and the
// description. The literals join into one string with no trailing newline.
const char* const kAboutText = "Quaver Video Technology - Version 4.2c\n"
                               "\n"
                               "Quaver compressor for Linux, part of the Brickcast toolset.";
