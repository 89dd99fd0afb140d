// GST-ASM: sources first, then upper-case flags; without a link flag the
// tool writes a flat binary.

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"

namespace asm_tool {
namespace {

// "-BIN file": the binary goes to that file.
std::expected<std::size_t, std::string> bin_to_file(const ArgCursor& cursor,
                                                    TranslateState& state) {
    // The row's Needs::Value makes sure that a next argument exists before this runs. "-BIN
    // game.prg" adds "-o" and "game.prg" behind the raw option.
    ensure_raw_output(state.out);
    state.out.emplace_back("-o");
    state.out.push_back(cursor.next());
    // Custom rows report their own count; with 0 the file name would be walked again as an
    // argument of its own.
    return 1;
}

// The row that needs a value has to stand before the bare one for "-BIN" and "-LIST", because the
// bare row matches in both cases and would leave the file name behind.
constexpr FlagRow gst_rows[] = {
    {.flag = "-BIN",
     .needs = Needs::Value,
     .produce = Produce::Custom,
     .sets_form = true,
     .handler = bin_to_file},
    {.flag = "-BIN", .produce = Produce::RawOutput, .sets_form = true},
    {.flag = "-SYM", .text = "--sym-locals"},
    {.flag = "-LINK", .text = "--obj=gst", .sets_form = true},
    {.flag = "-LIST",
     .needs = Needs::Value,
     .produce = Produce::TextJoinValue,
     .text = "--listing="},
    {.flag = "-LIST", .text = "--listing"},
    {.flag = "-NOBIN", .text = "--no-emit"},
    {.flag = "-NOSYM", .text = "--strip"},
    {.flag = "-NOLINK", .produce = Produce::RawOutput, .sets_form = true},
    {.flag = "-NOEMIT", .text = "--no-emit"},
    {.flag = "-NOLIST"},
};

constexpr FlagTable gst_table{.fold = Fold::Upper,
                              .rows = gst_rows,
                              .unrecognised = "re-rov compat: unrecognised GST flag {}"};

// Only rows with sets_form count as a choice, so "-NOEMIT" or "-SYM" alone still gets the raw form
// added.
void default_to_binary(TranslateState& state) {
    if (!state.form_set) ensure_raw_output(state.out);
}

}  // namespace

Translation translate_gst_argv(std::span<const std::string> args) {
    return translate_sources_first(ToolKind::GstAsm, gst_table, args, default_to_binary);
}

}  // namespace asm_tool
