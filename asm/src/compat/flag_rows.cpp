/*
 * Turns a heritage tool's argument list into the program's own options by walking a FlagTable. For
 * each argument reached, apply_flag_table builds an ArgCursor and looks for the first row that
 * row_matches accepts; apply_row carries that row out, and the table's fallback or
 * unrecognised_rule handles the rest. The count they return moves the walk on, and their output
 * collects in one TranslateState. translate_flags starts that state with the dialect option, and
 * translate_sources_first wraps it for tools whose sources come first. A failure ends the walk,
 * and its message is returned in place of a list.
 */
#include "asm/src/compat/flag_rows.hpp"

#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

std::string in_case(std::string_view text, RestCase rest_case) {
    switch (rest_case) {
        case RestCase::Lower:
            return ascii_lowercase(text);
        case RestCase::Upper:
            return ascii_uppercase(text);
        case RestCase::AsTyped:
            break;
    }
    return std::string(text);
}

// Cuts from the argument as typed, not from the folded copy, so names keep their case unless the
// row asks otherwise. A row's skip must not exceed the length its flag or min_length guarantees,
// since substr throws past the end.
std::string rest_of(const FlagRow& row, const ArgCursor& cursor) {
    return in_case(std::string_view(cursor.arg()).substr(row.skip), row.rest_case);
}

// Spelling is tested first, then what must follow. A row whose need is not met counts as no match,
// which lets a later row with the same flag take the argument without a value.
bool row_matches(const FlagRow& row, const ArgCursor& cursor) {
    bool spelled = false;
    switch (row.match) {
        case Match::Whole:
            spelled = cursor.folded == row.flag;
            break;
        case Match::Prefix:
            spelled = cursor.folded.starts_with(row.flag) && cursor.folded.size() >= row.min_length;
            break;
        case Match::Typed:
            spelled = cursor.arg() == row.flag;
            break;
    }
    if (!spelled) return false;
    switch (row.needs) {
        case Needs::Value:
            return cursor.value_follows();
        case Needs::NextArg:
            return cursor.has_next();
        case Needs::Nothing:
            break;
    }
    return true;
}

// Applies a matched row; answers the arguments consumed after the current one.
std::expected<std::size_t, std::string> apply_row(const FlagRow& row, const ArgCursor& cursor,
                                                  TranslateState& state) {
    // This comes before the switch so that it also holds for Custom rows, which return from inside
    // it.
    if (row.sets_form) state.form_set = true;
    // Both kinds of need take exactly one following argument.
    const std::size_t consumed = row.needs == Needs::Nothing ? 0 : 1;
    switch (row.produce) {
        case Produce::Text:
            // A row without text accepts its flag and drops it, which is how a flag with no
            // counterpart is ignored.
            if (!row.text.empty()) state.out.emplace_back(row.text);
            break;
        case Produce::TextJoinValue:
            // next() does not check the range, so a row that produces a value must also set needs
            // to Value or NextArg.
            state.out.push_back(std::string(row.text).append(cursor.next()));
            break;
        case Produce::TextThenValue:
            state.out.emplace_back(row.text);
            state.out.push_back(cursor.next());
            break;
        case Produce::TextJoinRest:
            state.out.push_back(std::string(row.text).append(rest_of(row, cursor)));
            break;
        case Produce::TextThenRest:
            state.out.emplace_back(row.text);
            state.out.push_back(rest_of(row, cursor));
            break;
        case Produce::RawOutput:
            ensure_raw_output(state.out);
            break;
        case Produce::Failure:
            return std::unexpected(fill_message(row.text, in_case(cursor.arg(), row.rest_case)));
        case Produce::Custom:
            // The handler's own count replaces the one computed above, so a handler that uses the
            // next argument has to answer 1 itself.
            return row.handler(cursor, state);
    }
    return consumed;
}

std::expected<std::size_t, std::string> unrecognised_rule(const FlagTable& table,
                                                          const ArgCursor& cursor,
                                                          TranslateState& state) {
    // A lone "-" counts as a flag and fails; an empty argument is passed on as an element.
    if (!cursor.arg().empty() && cursor.arg().starts_with('-')) {
        return std::unexpected(fill_message(table.unrecognised, cursor.arg()));
    }
    state.out.push_back(cursor.arg());
    return 0;
}

}  // namespace

std::string fill_message(std::string_view message, std::string_view value) {
    std::string out(message);
    // Only the first "{}" is filled, and a "{}" inside the value is left as it is. A message
    // without one comes back unchanged.
    if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

std::expected<TranslateState, std::string> translate_flags(ToolKind kind, const FlagTable& table,
                                                           std::span<const std::string> args) {
    TranslateState state;
    state.out.reserve(args.size() + 4);
    push_dialect_option(state.out, kind);
    if (auto applied = apply_flag_table(table, args, state); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    return state;
}

// The result is built as dialect option, translated flags, closing options, sources.
Translation translate_sources_first(ToolKind kind, const FlagTable& table,
                                    std::span<const std::string> args,
                                    void (*close)(TranslateState&)) {
    const LeadingSources split = split_leading_sources(args);
    auto state = translate_flags(kind, table, split.rest);
    if (!state) return std::unexpected(std::move(state.error()));
    // Runs after the last flag, when form_set is final, and before the sources are added, so its
    // options stay in front of them.
    if (close != nullptr) close(*state);
    state->out.insert(state->out.end(), split.sources.begin(), split.sources.end());
    // The list is a member of a local object, so without the move it would be copied.
    return std::move(state->out);
}

// On failure the state keeps what earlier arguments appended, so a caller should drop it along
// with the error.
std::expected<void, std::string> apply_flag_table(const FlagTable& table,
                                                  std::span<const std::string> args,
                                                  TranslateState& state) {
    std::size_t position = 0;
    while (position < args.size()) {
        // The cursor holds only a view of this string, which ends with the loop pass, so a handler
        // must not keep cursor.folded.
        const std::string folded = table.fold == Fold::Upper ? ascii_uppercase(args[position])
                                                             : ascii_lowercase(args[position]);
        const ArgCursor cursor{args, position, folded};
        std::expected<std::size_t, std::string> consumed;
        const FlagRow* row = nullptr;
        for (const FlagRow& candidate : table.rows) {
            if (row_matches(candidate, cursor)) {
                row = &candidate;
                break;
            }
        }
        if (row != nullptr) {
            consumed = apply_row(*row, cursor, state);
        } else if (table.fallback != nullptr) {
            // A fallback replaces the whole rule, so it must itself refuse unknown flags and pass
            // on or collect plain arguments.
            consumed = table.fallback(cursor, state);
        } else {
            consumed = unrecognised_rule(table, cursor, state);
        }
        if (!consumed) return std::unexpected(std::move(consumed.error()));
        // Consumed values are stepped over and so are not matched as flags. For "-o" and "out.o"
        // at positions 0 and 1 the count is 1 and the walk goes on at 2.
        position += 1 + *consumed;
    }
    return {};
}

}  // namespace asm_tool
