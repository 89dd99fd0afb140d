// The Metacomco assembler: keywords (FROM, TO, LIST, ...) in any case, each
// either followed by its value or joined to it by "="; one bare source file.

#include <algorithm>
#include <iterator>

#include "asm/src/compat/flag_rows.hpp"
#include "asm/src/compat/translators.hpp"
#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

// Shared by the table and joined_or_source, which fills it in itself because a fallback takes the
// place of the walk's own rule.
constexpr std::string_view unrecognised_token = "re-rov compat: unrecognised Metacomco token {}";

// The file is held back in state.sources instead of going to the output, so that
// translate_metacomco_argv can put it behind the options wherever FROM stood.
std::expected<std::size_t, std::string> from_file(const ArgCursor& cursor, TranslateState& state) {
    state.sources.push_back(cursor.next());
    return 1;
}

constexpr std::string_view ver_opt_failure =
    "re-rov compat: Metacomco {} not supported (slug: metacomco-ver-opt)";

// LIST with a value must come before the bare LIST, which would match in both cases. VER and OPT
// fail as soon as they are seen, and RestCase::Upper makes the message show "VER" even when "ver"
// was typed.
constexpr FlagRow metacomco_rows[] = {
    {.flag = "TO", .needs = Needs::Value, .produce = Produce::TextThenValue, .text = "-o"},
    {.flag = "FROM", .needs = Needs::Value, .produce = Produce::Custom, .handler = from_file},
    {.flag = "HDR", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--header="},
    {.flag = "EQU",
     .needs = Needs::Value,
     .produce = Produce::TextJoinValue,
     .text = "--equ-file="},
    {.flag = "INC", .needs = Needs::Value, .produce = Produce::TextJoinValue, .text = "--include="},
    {.flag = "LIST",
     .needs = Needs::Value,
     .produce = Produce::TextJoinValue,
     .text = "--listing="},
    {.flag = "LIST", .text = "--listing"},
    {.flag = "VER",
     .produce = Produce::Failure,
     .text = ver_opt_failure,
     .rest_case = RestCase::Upper},
    {.flag = "OPT",
     .produce = Produce::Failure,
     .text = ver_opt_failure,
     .rest_case = RestCase::Upper},
};

// KEY=VALUE: the keywords that take a value, and the option each gives.
struct JoinedKeyword {
    // Has to be upper case because it is compared with the upper-cased text before the "=".
    std::string_view key;  // upper case
    std::string_view option;
    bool separate;  // the option and the value are two elements
};

// The options repeat those in metacomco_rows, so a change to one of these keywords belongs in both
// places for "HDR x" and "HDR=x" to agree.
constexpr JoinedKeyword joined_keywords[] = {
    {"TO", "-o", true},
    {"HDR", "--header=", false},
    {"EQU", "--equ-file=", false},
    {"INC", "--include=", false},
    {"LIST", "--listing=", false},
};

// Arguments that are no keyword: KEY=VALUE, or the one bare source file.
std::expected<std::size_t, std::string> joined_or_source(const ArgCursor& cursor,
                                                         TranslateState& state) {
    const std::string_view arg = cursor.arg();
    // An argument containing "=" is treated as KEY=VALUE even when it looks like a flag or a path,
    // so "-x=1" fails as the unknown keyword "-x". The first "=" divides it: "EQU=a=b" has the key
    // EQU and the value "a=b".
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
        const std::string_view key = arg.substr(0, equals);
        const std::string_view value = arg.substr(equals + 1);
        // Only the key is folded; the value keeps its case, as it is a file name or path.
        const std::string upper_key = ascii_uppercase(key);
        const auto keyword =
            std::ranges::find(joined_keywords, std::string_view(upper_key), &JoinedKeyword::key);
        if (keyword == std::end(joined_keywords)) {
            return std::unexpected(
                compat_failure(std::string("unknown Metacomco keyword ").append(key)));
        }
        // "to=out.o" becomes the two elements "-o" and "out.o", while "list=a.lst" becomes
        // "--listing=a.lst".
        if (keyword->separate) {
            state.out.emplace_back(keyword->option);
            state.out.emplace_back(value);
        } else {
            state.out.push_back(std::string(keyword->option).append(value));
        }
        return 0;
    }
    // A bare file is taken only while no source is held, so a second one fails, as does one that
    // comes after FROM.
    if (arg.starts_with('-') || !state.sources.empty()) {
        return std::unexpected(fill_message(unrecognised_token, arg));
    }
    state.sources.emplace_back(arg);
    return 0;
}

constexpr FlagTable metacomco_table{.fold = Fold::Upper,
                                    .rows = metacomco_rows,
                                    .unrecognised = unrecognised_token,
                                    .fallback = joined_or_source};

}  // namespace

// Does not use translate_sources_first, since the source may stand anywhere among the keywords.
// The sources gathered in the state are added last, behind the fixed "--obj=gst".
Translation translate_metacomco_argv(std::span<const std::string> args) {
    auto state = translate_flags(ToolKind::Metacomco, metacomco_table, args);
    if (!state) return std::unexpected(std::move(state.error()));
    state->out.emplace_back("--obj=gst");
    state->out.insert(state->out.end(), state->sources.begin(), state->sources.end());
    return std::move(state->out);
}

}  // namespace asm_tool
