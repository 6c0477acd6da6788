// Flic writer of the utility library: small FLC animations (Autodesk Animator Pro's 8-bit
// format), used as the palette record. The subset written is described in
// docs/palette-record.md: a 128-byte header, then one frame chunk per call of
// VELOFlicPutNext holding a 256-colour palette chunk when the palette changed and a
// byte-run chunk when the pixels changed; no ring frame.
#pragma once

#include <cstdint>

struct VELOFLIC;

// Creates the file: width x height pixels (1..65535 each), speed in milliseconds per
// frame. Null when the file cannot be created or a size is out of range.
VELOFLIC* VELOFlicCreate(const char* name, int width, int height, int speed);
// Appends a frame: width x height indices (rows top-down) and 768 palette bytes (red,
// green, blue, 0..255 each). Returns 1 on success, 0 after a write error.
int VELOFlicPutNext(VELOFLIC* f, const uint8_t* pixels, const uint8_t* palette);
// Fills in the header and closes. Null is allowed. Returns 0 when everything was written.
int VELOFlicClose(VELOFLIC* f);
