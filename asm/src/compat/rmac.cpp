// rmac and MADMAC: single-letter flags in either case, "+o"/"~o" switches of
// the optimiser; an ELF object (rmac) or a DRI object (MADMAC) unless a flag
// chooses the form.

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"

namespace asm_tool {
namespace {

// Of these rows only "-p", "-fe" and "-fa" carry sets_form; a new row that names an output form
// needs it too, or the default form is added beside it. "-m" drops its two letters, so "-m68020"
// becomes "--cpu=68020", and min_length 3 keeps a bare "-m" from giving an empty cpu.
constexpr FlagRow rmac_rows[] = {
    {.flag = "-p", .text = "--prg", .sets_form = true},
    {.flag = "-u", .text = "--allow-undefined"},
    {.flag = "-4", .text = "--c-precedence"},
    {.flag = "-g", .text = "--sym-locals"},
    {.flag = "-o", .needs = Needs::NextArg, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "-i",
     .needs = Needs::NextArg,
     .produce = Produce::TextJoinValue,
     .text = "--include="},
    {.flag = "-d", .needs = Needs::NextArg, .produce = Produce::TextJoinValue, .text = "--define="},
    {.flag = "-fe", .text = "--obj=elf", .sets_form = true},
    {.flag = "-fa", .text = "--obj=aout", .sets_form = true},
    {.flag = "+o",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--size-opt=",
     .rest_case = RestCase::Upper},
    {.flag = "~o",
     .match = Match::Prefix,
     .produce = Produce::TextJoinRest,
     .text = "--size-opt=",
     .rest_case = RestCase::Upper},
    {.flag = "-m",
     .match = Match::Prefix,
     .min_length = 3,
     .produce = Produce::TextJoinRest,
     .text = "--cpu=",
     .skip = 2,
     .rest_case = RestCase::Lower},
};

constexpr FlagTable rmac_table{.fold = Fold::Lower,
                               .rows = rmac_rows,
                               .unrecognised = "re-rov compat: unrecognised rmac flag {}"};

}  // namespace

Translation translate_rmac_argv(std::span<const std::string> args, ToolKind kind) {
    auto state = translate_flags(kind, rmac_table, args);
    if (!state) return std::unexpected(std::move(state.error()));
    // The default goes in last, and only when no row chose a form: "--obj=dri" for Madmac,
    // "--obj=elf" for whatever other kind is passed. With "-p" the list keeps "--prg" alone.
    if (!state->form_set) {
        state->out.emplace_back(kind == ToolKind::Madmac ? "--obj=dri" : "--obj=elf");
    }
    // A member of a local is not moved implicitly, so without std::move the list would be copied.
    return std::move(state->out);
}

}  // namespace asm_tool
