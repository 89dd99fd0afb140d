// GNU as for m68k ELF, and the same tool under the plain name "as", which
// implies MRI syntax: always an ELF object.

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"

namespace asm_tool {
namespace {

std::expected<std::size_t, std::string> mri_syntax(const ArgCursor&, TranslateState& state) {
    set_dialect_option(state.out, ToolKind::Mri);
    return 0;
}

// "--defsym=NAME=VALUE"; the prefix is removed only as written in lower case.
std::expected<std::size_t, std::string> defsym(const ArgCursor& cursor, TranslateState& state) {
    std::string_view definition = cursor.arg();
    while (definition.starts_with("--defsym=")) definition.remove_prefix(9);
    state.out.push_back(std::string("--define=").append(definition));
    return 0;
}

constexpr std::string_view dwarf_failure = "re-rov compat: GAS -g not supported (slug: gas-dwarf)";

constexpr FlagRow gas_rows[] = {
    {.flag = "--mri", .produce = Produce::Custom, .handler = mri_syntax},
    {.flag = "-o", .needs = Needs::Value, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "-i", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--include="},
    {.flag = "-i",
     .match = Match::Prefix,
     .min_length = 3,
     .produce = Produce::TextJoinRest,
     .text = "--include=",
     .skip = 2},
    {.flag = "--defsym=", .match = Match::Prefix, .produce = Produce::Custom, .handler = defsym},
    {.flag = "-g", .produce = Produce::Failure, .text = dwarf_failure},
    {.flag = "--gen-debug", .produce = Produce::Failure, .text = dwarf_failure},
    // The gas dialect reads bare register names already.
    {.flag = "--register-prefix-optional"},
    // Build systems probe the assembler this way.
    {.flag = "--version", .text = "--version"},
    {.flag = "-q", .text = "--quiet"},
    {.flag = "--quiet", .text = "--quiet"},
    {.flag = "-md", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--depfile="},
    {.flag = "--md",
     .needs = Needs::Value,
     .produce = Produce::TextJoinValue,
     .text = "--depfile="},
    {.flag = "-md", .text = "--MD"},
    {.flag = "--md", .text = "--MD"},
    {.flag = "-m68",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--cpu=",
     .skip = 2,
     .rest_case = RestCase::Lower},
};

constexpr FlagTable gas_table{.fold = Fold::Lower,
                              .rows = gas_rows,
                              .unrecognised = "re-rov compat: unrecognised GAS flag {}"};

}  // namespace

Translation translate_gas_argv(std::span<const std::string> args, ToolKind kind) {
    auto state = translate_flags(kind, gas_table, args);
    if (!state) return std::unexpected(std::move(state.error()));
    state->out.emplace_back("--obj=elf");
    return std::move(state->out);
}

}  // namespace asm_tool
