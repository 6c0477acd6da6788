// The utility library of the compressor: progress dialog, text helpers, buffered files,
// Huffman coders, picture and sound sources, flic writer, timers.
#pragma once

#include "compressor/velutil/velutil_dialog.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_flic.h"
#include "compressor/velutil/velutil_gfile.h"
#include "compressor/velutil/velutil_huff.h"
#include "compressor/velutil/velutil_sound.h"
#include "compressor/velutil/velutil_text.h"
