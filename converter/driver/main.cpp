#include <new>

#include "converter/driver/checked_alloc.h"
#include "converter/driver/run_sequence.h"

// The converter takes no arguments: every option comes from the settings file.
int main() {
    // The few allocations made through the C++ library (temporary path texts)
    // follow the same rule as checked_malloc: exhausted memory ends with code 1.
    std::set_new_handler(checked_out_of_memory);
    run_converter();
}
