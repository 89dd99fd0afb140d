// Whole runs over an in-memory file system of several files (see
// run_in_memory.hpp): includes, INCBIN and macros across files, reached by
// the include pre-pass and by the passes.

#include "fuzz/run_in_memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::run_program_in_memory(data, size);
    return 0;
}
