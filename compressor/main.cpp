// quaver <input> <output>[.qvr] [switches]: compresses pictures or video to a Quaver file.
#include "compressor/compress_work.h"

// The exit status holds the result code's low byte: 0 done, 65..71 for 8001..8007.
int main(int argc, char** argv) {
    return QuaverMain(argc, argv) & 0xFF;
}
