// Flic writer entry points. Not built in yet: creation reports failure, which callers
// treat as "no palette record".
#include "compressor/velutil/velutil_flic.h"

VELOFLIC* VELOFlicCreate(const char*, int, int, int) {
    return nullptr;
}

int VELOFlicPutNext(VELOFLIC*, const uint8_t*, const uint8_t*) {
    return 0;
}

int VELOFlicClose(VELOFLIC*) {
    return 0;
}
