// Flic writer of the utility library (small palette animations). Not built in yet:
// VELOFlicCreate returns null, which callers treat as "no record".
#pragma once

#include <cstdint>

struct VELOFLIC;

VELOFLIC* VELOFlicCreate(const char* name, int width, int height, int speed);
// Appends a frame: width x height indices and 768 palette bytes. Returns 1 on success.
int VELOFlicPutNext(VELOFLIC* f, const uint8_t* pixels, const uint8_t* palette);
// Null is allowed. Returns 0 when everything was written.
int VELOFlicClose(VELOFLIC* f);
