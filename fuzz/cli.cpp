// The command line: the input splits at NUL bytes into an argument vector
// (program name first), which goes through the heritage translation and the
// option parser, as the program's entry hands them its arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "asm/src/cli/command_line.hpp"
#include "asm/src/compat/heritage.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    const auto mode = static_cast<asm_tool::CompatMode>(input.take_byte() % 3);
    std::vector<std::string> args;
    for (const std::string_view piece : re_rov_fuzz::split_text(input.rest_text(), {"\0", 1})) {
        args.emplace_back(piece);
    }
    const asm_tool::CompatOutcome outcome = asm_tool::translate_heritage_argv(args, mode);
    if (const auto* replaced = std::get_if<asm_tool::CompatReplaced>(&outcome)) {
        (void)asm_tool::parse_command_line(replaced->args);
    } else {
        (void)asm_tool::parse_command_line(args);
    }
    return 0;
}
