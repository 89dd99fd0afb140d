// Mixed sources: 680x0 code with DSP56000 blocks, run whole through the
// program (see run_in_memory.hpp), so that the split, the host conditionals
// and both assemblers are reached. Its corpus starts from mixed sources.

#include "fuzz/run_in_memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::run_program_in_memory(data, size);
    return 0;
}
