// DSP56000 sources: the first byte chooses the output format and a few
// switches; the rest splits at lines "@@" into the source and include files
// f1.asm, f2.asm ... of an in-memory file system.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "asm/src/dsp/dsp_assemble.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    const std::uint8_t switches = input.take_byte();
    dsp_asm_core::DspOptions options;
    options.format = static_cast<dsp_asm_core::DspOutputFormat>(
        (switches & 0x0F) % dsp_asm_core::dsp_output_format_names.size());
    options.short_immediates = (switches & 0x10) != 0;
    options.no_emit = (switches & 0x20) != 0;
    if ((switches & 0x40) != 0) options.org_p = 0x100;
    options.include_dirs = {"/p"};

    const fs::MemFs files = fs::new_mem_fs();
    (void)files.create_dir_all("/p");
    const auto pieces = re_rov_fuzz::split_text(input.rest_text(), "\n@@\n");
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(pieces[i].data());
        (void)files.write_file("/p/f" + std::to_string(i) + ".asm", std::span(first, pieces[i].size()));
    }
    (void)asm_tool::assemble_dsp_source(pieces[0], "/p/main.asm56", options, files);
    return 0;
}
