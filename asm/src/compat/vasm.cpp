// vasm with Motorola syntax: flags in either case, output formats chosen by
// "-F..."; a flat binary unless a flag chooses the form.

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/heritage.hpp"
#include "asm/src/compat/translators.hpp"
#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view unrecognised_vasm_flag = "re-rov compat: unrecognised vasm flag {}";

// "-depend make" or "-depend list"; any other use is refused.
std::expected<std::size_t, std::string> depend_kind(const ArgCursor& cursor,
                                                    TranslateState& state) {
    if (cursor.has_next()) {
        const std::string kind = ascii_lowercase(cursor.next());
        if (kind == "make" || kind == "list") {
            state.out.push_back("--depend=" + kind);
            return 1;
        }
    }
    return std::unexpected(fill_message(unrecognised_vasm_flag, cursor.arg()));
}

// "-depfile file", where the file may not be mistaken for a source.
std::expected<std::size_t, std::string> depfile_path(const ArgCursor& cursor,
                                                     TranslateState& state) {
    if (cursor.value_follows() && !is_source_path(cursor.next())) {
        state.out.push_back("--depfile=" + cursor.next());
        return 1;
    }
    return std::unexpected(fill_message(unrecognised_vasm_flag, cursor.arg()));
}

// "-DNAME=VALUE", "-D NAME", or a bare "-D" for an empty definition.
std::expected<std::size_t, std::string> definition(const ArgCursor& cursor, TranslateState& state) {
    std::string_view name = cursor.arg();
    while (name.starts_with("-D")) name.remove_prefix(2);
    while (name.starts_with("-d")) name.remove_prefix(2);
    if (!name.empty()) {
        state.out.push_back(std::string("--define=").append(name));
        return 0;
    }
    if (cursor.value_follows()) {
        state.out.push_back("--define=" + cursor.next());
        return 1;
    }
    state.out.emplace_back("--define=");
    return 0;
}

// "-devpac": Devpac's syntax and its output, which never shortened an
// instruction the source did not ask to shorten.
std::expected<std::size_t, std::string> devpac_mode(const ArgCursor&, TranslateState& state) {
    set_dialect_option(state.out, ToolKind::Devpac3);
    state.out.emplace_back("--no-opt-size");
    return 0;
}

constexpr std::string_view exotic_format_failure =
    "re-rov compat: vasm {} not supported (slug: vasm-f-exotic-formats)";

constexpr FlagRow exotic_format_row(std::string_view flag) {
    return {.flag = flag,
            .produce = Produce::Failure,
            .text = exotic_format_failure,
            .rest_case = RestCase::Upper};
}

// The tool's own flags that begin with "-d" are matched as typed, ahead of
// the definition rule, which keeps every other "-d…" and "-D…" (so
// "-DEVPAC" still defines EVPAC).
constexpr FlagRow vasm_rows[] = {
    {.flag = "-devpac", .match = Match::Typed, .produce = Produce::Custom, .handler = devpac_mode},
    {.flag = "-dwarf",
     .match = Match::Typed,
     .produce = Produce::Failure,
     .text = "re-rov compat: vasm -dwarf not supported (slug: gas-dwarf)"},
    {.flag = "-NOSYM", .text = "--strip"},
    {.flag = "-X", .text = "--error-on-undefined"},
    {.flag = "-Q", .text = "--quiet"},
    {.flag = "-QUIET", .text = "--quiet"},
    {.flag = "-O", .needs = Needs::Value, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "-I", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--include="},
    {.flag = "-FBIN", .text = "--raw", .sets_form = true},
    {.flag = "-FTOS", .text = "--prg", .sets_form = true},
    {.flag = "-FELF", .text = "--obj=elf", .sets_form = true},
    {.flag = "-FGST", .text = "--obj=gst", .sets_form = true},
    {.flag = "-FHUNK", .text = "--obj=hunk", .sets_form = true},
    {.flag = "-FAOUT", .text = "--obj=aout", .sets_form = true},
    {.flag = "-NO-OPT", .text = "--no-opt-size"},
    {.flag = "-PHXASS", .text = "--size-opt=phxass"},
    {.flag = "-M68",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--cpu=",
     .skip = 2,
     .rest_case = RestCase::Lower},
    {.flag = "-OPT-",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--size-opt=",
     .skip = 1,
     .rest_case = RestCase::Lower},
    {.flag = "-I",
     .match = Match::Prefix,
     .min_length = 3,
     .produce = Produce::TextJoinRest,
     .text = "--include=",
     .skip = 2},
    {.flag = "-DEPEND=",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--depend=",
     .skip = 8,
     .rest_case = RestCase::Lower},
    {.flag = "-DEPEND", .produce = Produce::Custom, .handler = depend_kind},
    {.flag = "-DEPFILE=",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--depfile=",
     .skip = 9},
    {.flag = "-DEPFILE", .produce = Produce::Custom, .handler = depfile_path},
    {.flag = "-D", .match = Match::Prefix, .produce = Produce::Custom, .handler = definition},
    exotic_format_row("-FSREC"),
    exotic_format_row("-FIHEX"),
    exotic_format_row("-FVOBJ"),
    exotic_format_row("-FTEST"),
};

constexpr FlagTable vasm_table{
    .fold = Fold::Upper, .rows = vasm_rows, .unrecognised = unrecognised_vasm_flag};

}  // namespace

Translation translate_vasm_argv(std::span<const std::string> args) {
    auto state = translate_flags(ToolKind::Vasm, vasm_table, args);
    if (!state) return std::unexpected(std::move(state.error()));
    if (!state->form_set) state->out.emplace_back("--raw");
    return std::move(state->out);
}

}  // namespace asm_tool
