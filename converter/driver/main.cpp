#include "converter/driver/run_sequence.h"

// The converter takes no arguments: every option comes from the settings file.
int main() {
    run_converter();
}
