// Devpac / GenST 2 and 3 and the Brainstorm assembler: sources first, then
// flags in either case; the output form is left to the program's default
// unless a flag names one.

#include <charconv>

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"

namespace asm_tool {
namespace {

// The walk takes the first row that matches, and a row whose needs are not met does not match, so
// the order counts where a flag appears twice. "-p" with a value after it gives "--listing=" and
// that value, otherwise the later "-p" row gives "--listing". "-e" takes the next argument, while
// "-eDEBUG=1" is too long for that row and reaches the prefix row, which skips 2 characters and
// gives "--define=DEBUG=1".
constexpr FlagRow devpac_rows[] = {
    {.flag = "-l", .text = "--obj=gst"},
    {.flag = "-b", .text = "--no-emit"},
    {.flag = "-d", .text = "--sym-locals"},
    {.flag = "-c",
     .produce = Produce::Failure,
     .text = "re-rov compat: Devpac -c (case-insensitive) not supported (slug: devpac-nocase-cli)"},
    {.flag = "-x",
     .produce = Produce::Failure,
     .text = "re-rov compat: Devpac -x extended debug not supported (slug: devpac-extended-debug)"},
    {.flag = "-q",
     .produce = Produce::Failure,
     .text = "re-rov compat: Devpac -q pause is interactive-only (slug: devpac-pause-cli)"},
    {.flag = "-o", .needs = Needs::NextArg, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "-e", .needs = Needs::NextArg, .produce = Produce::TextJoinValue, .text = "--define="},
    {.flag = "-l2", .text = "--obj=dri"},
    {.flag = "-e",
     .match = Match::Prefix,
     .min_length = 3,
     .produce = Produce::TextJoinRest,
     .text = "--define=",
     .skip = 2},
    {.flag = "-p", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--listing="},
    {.flag = "-p", .text = "--listing"},
};

// Arguments are folded to lower case before the comparison, so a row's flag has to be written in
// lower case here or it would not match.
constexpr FlagTable devpac_table{.fold = Fold::Lower,
                                 .rows = devpac_rows,
                                 .unrecognised = "re-rov compat: unrecognised Devpac flag {}"};

// "-l" and a level 0 to 3 choose the output form.
constexpr std::string_view level_forms[] = {"--prg", "--obj=purec", "--obj=dri", "--obj=aout"};

// Takes each argument whose folded form begins with "-l", so "-L2" and "-l2" both give
// "--obj=dri". It answers 0 because the level is part of the same argument.
std::expected<std::size_t, std::string> brainstorm_level(const ArgCursor& cursor,
                                                         TranslateState& state) {
    // The prefix row guarantees the two characters that are cut off here.
    const std::string_view level = cursor.folded.substr(2);
    if (level.empty()) return std::unexpected(compat_failure("Brainstorm -l requires level 0..3"));
    const auto invalid = [&] {
        return std::unexpected(compat_failure(std::string("invalid Brainstorm -l").append(level)));
    };
    std::string_view digits = level;
    // One plus sign is allowed, so "-l+2" means the same as "-l2". With "-l++2" the second sign
    // stays and from_chars stops on it.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The narrow type splits the errors: "-l300" does not fit and is reported as invalid, while
    // "-l7" parses and is reported as out of range.
    std::uint8_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // from_chars takes no sign for an unsigned type, so only digits pass.
    if (digits.empty() || error != std::errc{} || stop != end) return invalid();
    // Guards the index into level_forms; a new form added there widens the accepted range, but the
    // message for an empty level names 0..3 itself.
    if (value >= std::size(level_forms)) {
        return std::unexpected(
            compat_failure("Brainstorm -l" + std::to_string(value) + " out of range"));
    }
    state.out.emplace_back(level_forms[value]);
    return 0;
}

// The "-l" row sets no min_length, so a bare "-l" also reaches the handler and gets the message
// about the missing level.
constexpr FlagRow brainstorm_rows[] = {
    {.flag = "-b", .text = "--no-emit"},
    {.flag = "-l", .match = Match::Prefix, .produce = Produce::Custom, .handler = brainstorm_level},
};

constexpr FlagTable brainstorm_table{
    .fold = Fold::Lower,
    .rows = brainstorm_rows,
    .unrecognised = "re-rov compat: unrecognised Brainstorm flag {}"};

}  // namespace

Translation translate_devpac_argv(std::span<const std::string> args, ToolKind kind) {
    return translate_sources_first(kind, devpac_table, args);
}

Translation translate_brainstorm_argv(std::span<const std::string> args) {
    return translate_sources_first(ToolKind::Brainstorm, brainstorm_table, args);
}

}  // namespace asm_tool
