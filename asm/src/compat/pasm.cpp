// The assemblers of the C compilers' tool chains: Pure C PASM, Alcyon AS68
// and the GenPC-family as68. Their flags are single letters; none of them
// takes its sources first.

#include <algorithm>
#include <iterator>

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view pasm_misc_failure =
    "re-rov compat: PASM {} listing/misc flag not supported (slug: pasm-listing-filters)";

// Builds one refusing row, so that these flags share a message and differ only in the name it
// shows. Typed as "-A", the flag is still reported as "-a".
constexpr FlagRow pasm_misc_row(std::string_view flag) {
    return {.flag = flag,
            .produce = Produce::Failure,
            .text = pasm_misc_failure,
            .rest_case = RestCase::Lower};
}

// The joined "-o" row needs 3 characters, so "-oprog.o" gives "-o" and "prog.o", while a bare "-o"
// falls to the next row and takes the following value. "-p" with a value likewise stands before
// the bare "-p". Only "-b" sets the form, which keeps translate_pasm_argv from adding its default.
constexpr FlagRow pasm_rows[] = {
    {.flag = "-1", .text = "--cpu=68010"},
    {.flag = "-2", .text = "--cpu=68020"},
    {.flag = "-3", .text = "--cpu=68030"},
    {.flag = "-4", .text = "--cpu=68040"},
    {.flag = "-8", .text = "--fpu=68881"},
    {.flag = "-5",
     .produce = Produce::Failure,
     .text = "re-rov compat: PASM -5 (68851) not supported (slug: vasm-mmu-apollo)"},
    {.flag = "-b", .text = "--obj=dri", .sets_form = true},
    {.flag = "-u", .text = "--allow-undefined"},
    {.flag = "-o",
     .match = Match::Prefix,
     .min_length = 3,
     .produce = Produce::TextThenRest,
     .text = "-o",
     .skip = 2},
    {.flag = "-o", .needs = Needs::Value, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "-i", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--include="},
    {.flag = "-d", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--define="},
    {.flag = "-p", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--listing="},
    {.flag = "-p", .text = "--listing"},
    {.flag = "-y", .text = "--sym-locals"},
    pasm_misc_row("-a"),
    pasm_misc_row("-m"),
    pasm_misc_row("-c"),
    pasm_misc_row("-f"),
    pasm_misc_row("-n"),
    pasm_misc_row("-s"),
    pasm_misc_row("-v"),
};

constexpr FlagTable pasm_table{.fold = Fold::Lower,
                               .rows = pasm_rows,
                               .unrecognised = "re-rov compat: unrecognised PASM flag {}"};

// "-u" has no text, so it is accepted and adds nothing to the output.
constexpr FlagRow as68_rows[] = {
    {.flag = "-l", .text = "--long-addresses"},
    {.flag = "-u"},
};

constexpr FlagTable as68_table{.fold = Fold::Lower,
                               .rows = as68_rows,
                               .unrecognised = "re-rov compat: unrecognised AS68 flag {}"};

// GenPC as68 reads the letters of each flag argument one by one.
enum class LetterEffect : std::uint8_t {
    Nothing,
    Emit,         // `text`
    SkipDigits,   // the digits right after the letter are skipped too
    OutputFile,   // the value is the output; the rest of the argument is ignored
    DroppedFile,  // the value is consumed and dropped; the rest is ignored
};

// The letter is compared as typed, because case changes the meaning: "v" gives "--quiet" and "V"
// gives nothing. This is why these flags do not go through a FlagTable, which folds its arguments.
struct LetterRow {
    char letter;
    LetterEffect effect;
    std::string_view text = {};
};

constexpr LetterRow genpc_letters[] = {
    {'P', LetterEffect::Nothing},
    {'V', LetterEffect::Nothing},
    {'p', LetterEffect::Nothing},
    {'r', LetterEffect::Nothing},
    {'t', LetterEffect::Nothing},
    {'R', LetterEffect::Emit, "--reloc"},
    {'T', LetterEffect::Emit, "--strip-bss"},
    {'v', LetterEffect::Emit, "--quiet"},
    {'b', LetterEffect::SkipDigits},
    {'o', LetterEffect::OutputFile},
    {'s', LetterEffect::DroppedFile},
};

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes of the UTF-8 character that begins at `at`, so a message never
// quotes half a character.
std::string_view character_at(std::string_view text, std::size_t at) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and the comparisons
    // below fail.
    const auto lead = static_cast<unsigned char>(text[at]);
    // The first byte tells the length: 0xC3 begins a character of 2 bytes and 0xE2 one of 3. Any
    // byte below 0xC0 counts as 1, and substr stops at the end of the text if the character is cut
    // short.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(at, length);
}

// One "-letters" argument; answers the arguments consumed after it.
std::expected<std::size_t, std::string> genpc_flag_letters(std::span<const std::string> args,
                                                           std::size_t position, ArgList& out) {
    // The caller has checked that the argument begins with "-", so the letters start at 1.
    // "-Rb12v" gives "--reloc", skips "b" with its digits, then gives "--quiet".
    const std::string_view arg = args[position];
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const auto row = std::ranges::find(genpc_letters, arg[at], &LetterRow::letter);
        if (row == std::end(genpc_letters)) {
            return std::unexpected(compat_failure(std::string("unrecognised as68 flag -")
                                                      .append(character_at(arg, at))
                                                      .append(" in ")
                                                      .append(arg)));
        }
        switch (row->effect) {
            case LetterEffect::Nothing:
                break;
            case LetterEffect::Emit:
                out.emplace_back(row->text);
                break;
            // Stops on the last digit, and the for loop then steps to the next letter. Without
            // this the digits would fail as unrecognised letters.
            case LetterEffect::SkipDigits:
                while (at + 1 < arg.size() && is_decimal_digit(arg[at + 1])) ++at;
                break;
            case LetterEffect::OutputFile:
            case LetterEffect::DroppedFile:
                // The file name is the next argument, not the rest of this one: "-oR prog" gives
                // "-o" and "prog", and the "R" is not read.
                if (!next_is_value(args, position)) {
                    return std::unexpected(compat_failure(
                        std::string("as68 missing filename for -").append(1, row->letter)));
                }
                if (row->effect == LetterEffect::OutputFile) {
                    out.emplace_back("-o");
                    out.push_back(args[position + 1]);
                }
                // Returning from inside the loop is what ignores the remaining letters. The 1 also
                // covers a dropped file, which would otherwise be passed on as a source.
                return 1;
        }
    }
    return 0;
}

}  // namespace

// The default form can be added only after the walk, when form_set shows whether "-b" was given.
Translation translate_pasm_argv(std::span<const std::string> args) {
    auto state = translate_flags(ToolKind::PureC, pasm_table, args);
    if (!state) return std::unexpected(std::move(state.error()));
    if (!state->form_set) state->out.emplace_back("--obj=purec");
    return std::move(state->out);
}

// Builds the state itself instead of calling translate_flags, so that "--obj=dri" stands right
// behind the dialect option and before anything the arguments add.
Translation translate_as68_argv(std::span<const std::string> args) {
    TranslateState state;
    push_dialect_option(state.out, ToolKind::Alcyon);
    state.out.emplace_back("--obj=dri");
    if (auto applied = apply_flag_table(as68_table, args, state); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    return std::move(state.out);
}

// Walks the arguments with its own loop because one argument can hold several flags. Plain
// arguments keep their place among the options, and a failure discards the list built so far.
Translation translate_genpc_as68_argv(std::span<const std::string> args) {
    ArgList out;
    push_dialect_option(out, ToolKind::Genpc);
    out.emplace_back("--raw");
    std::size_t position = 0;
    while (position < args.size()) {
        const std::string& arg = args[position];
        std::size_t consumed = 0;
        // Tested before the letters, which have no row for "h" and would refuse it. The walk
        // continues afterwards, so later arguments are still translated.
        if (arg == "--help" || arg == "-h") {
            out.emplace_back("-h");
        } else if (arg.starts_with('-')) {
            auto letters = genpc_flag_letters(args, position, out);
            if (!letters) return std::unexpected(std::move(letters.error()));
            consumed = *letters;
        } else {
            out.push_back(arg);
        }
        position += 1 + consumed;
    }
    return out;
}

}  // namespace asm_tool
