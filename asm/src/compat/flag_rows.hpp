#pragma once

// The table walk that every heritage translator runs: each argument is
// folded to one case and matched against the translator's rows in order;
// the first row that takes it says what to produce and how many following
// arguments it consumes. An argument that no row takes fails when it looks
// like a flag and is passed through otherwise.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "asm/src/compat/arg_lists.hpp"

namespace asm_tool {

enum class Fold : std::uint8_t { Upper, Lower };

enum class Match : std::uint8_t {
    Whole,   // the folded argument equals the flag
    Prefix,  // it begins with the flag and has at least min_length characters
    Typed,   // the argument as typed, not folded, equals the flag
};

enum class Needs : std::uint8_t {
    Nothing,
    Value,    // a value argument follows (next_is_value); it is consumed
    NextArg,  // any argument follows; it is consumed
};

enum class RestCase : std::uint8_t { AsTyped, Lower, Upper };

enum class Produce : std::uint8_t {
    Text,           // `text`; nothing when it is empty
    TextJoinValue,  // `text` and the value as one element
    TextThenValue,  // `text`, then the value as an element of its own
    TextJoinRest,   // `text` and the argument after `skip` characters, in `rest_case`
    TextThenRest,   // `text`, then that rest as an element of its own
    RawOutput,      // "--raw" unless the list already holds it
    Failure,        // fails with `text`, "{}" filled by the argument in `rest_case`
    Custom,         // `handler` decides
};

// The output of one translation while it is built.
struct TranslateState {
    ArgList out;
    // Set by a flag that chose the output form; read once at the end.
    bool form_set = false;
    // Files a translator collects and appends last.
    ArgList sources;
};

// The argument being translated and its neighbours.
struct ArgCursor {
    std::span<const std::string> args;
    std::size_t position = 0;
    std::string_view folded;

    const std::string& arg() const { return args[position]; }
    bool has_next() const { return position + 1 < args.size(); }
    const std::string& next() const { return args[position + 1]; }
    bool value_follows() const { return next_is_value(args, position); }
};

// How many arguments after the current one were consumed, or the failure.
using RowHandler = std::expected<std::size_t, std::string> (*)(const ArgCursor&, TranslateState&);

struct FlagRow {
    std::string_view flag;
    Match match = Match::Whole;
    std::size_t min_length = 0;
    Needs needs = Needs::Nothing;
    Produce produce = Produce::Text;
    std::string_view text = {};
    std::size_t skip = 0;
    RestCase rest_case = RestCase::AsTyped;
    bool sets_form = false;
    RowHandler handler = nullptr;
};

struct FlagTable {
    Fold fold = Fold::Lower;
    std::span<const FlagRow> rows;
    // The tool's message for an unrecognised flag, "{}" for the argument.
    std::string_view unrecognised;
    // Takes the arguments no row matches, in place of the unrecognised-flag
    // rule; none for the rule itself.
    RowHandler fallback = nullptr;
};

// "--dialect=" of the kind, then the arguments walked through the table.
std::expected<TranslateState, std::string> translate_flags(ToolKind kind, const FlagTable& table,
                                                           std::span<const std::string> args);

// For the tools that take their sources first: the leading sources are split
// off, the rest translated, `close` (when given) adds the closing options,
// and the sources come last.
Translation translate_sources_first(ToolKind kind, const FlagTable& table,
                                    std::span<const std::string> args,
                                    void (*close)(TranslateState&) = nullptr);

// Walks the arguments through the table, appending to `state`.
std::expected<void, std::string> apply_flag_table(const FlagTable& table,
                                                  std::span<const std::string> args,
                                                  TranslateState& state);

// The message with its "{}" replaced by `value`.
std::string fill_message(std::string_view message, std::string_view value);

}  // namespace asm_tool
