#pragma once

// Whole runs of the program over an in-memory file system holding several
// files: the first byte chooses the product (executable, object, raw image)
// and a few switches; the rest splits at lines "@@" into the source
// main.s (680x0, perhaps with DSP56000 blocks) and files f1.i, f2.i ...
// (the odd ones in the include folder "inc") that it may include, INCBIN
// or call macros from, at the include pre-pass or during the passes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asm/src/driver/captured_run.hpp"
#include "asm/src/driver/host_context.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fuzz/fuzz_input.hpp"
#include "host/src/mock_environment.hpp"
#include "host/src/scripted_terminal.hpp"

namespace re_rov_fuzz {

inline void run_program_in_memory(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t switches = input.take_byte();
    auto files = std::make_shared<fs::MemFs>(fs::new_mem_fs());
    (void)files->create_dir_all("/p/inc");
    (void)files->set_current_dir("/p");
    const auto pieces = split_text(input.rest_text(), "\n@@\n");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string path = i == 0       ? std::string("/p/main.s")
                                 : i % 2 == 1 ? "/p/inc/f" + std::to_string(i) + ".i"
                                              : "/p/f" + std::to_string(i) + ".i";
        const auto* first = reinterpret_cast<const std::uint8_t*>(pieces[i].data());
        (void)files->write_file(path, std::span(first, pieces[i].size()));
    }
    const asm_tool::AsmContext context = asm_tool::host_context_from_parts(
        files, std::make_shared<host::MockEnvironment>(host::MockEnvironmentState{}),
        std::make_shared<host::ScriptedTerminal>(host::ScriptedTerminalSetup{}));
    std::vector<std::string> args{"re-rov", "main.s", "-I", "inc", "--color=never"};
    switch (switches % 3) {
    case 0: args.insert(args.end(), {"-o", "out.prg"}); break;
    case 1: args.insert(args.end(), {"--obj", "-o", "out.o"}); break;
    default: args.insert(args.end(), {"--raw", "-o", "out.bin"}); break;
    }
    if ((switches & 0x04) != 0) args.emplace_back("--listing=out.lst");
    if ((switches & 0x08) != 0) args.emplace_back("--json");
    if ((switches & 0x10) != 0) args.emplace_back("--cycles=out.cyc");
    if ((switches & 0x20) != 0) args.insert(args.end(), {"--MD", "--MF=out.d"});
    (void)asm_tool::run_captured(std::move(args), context);
}

} // namespace re_rov_fuzz
