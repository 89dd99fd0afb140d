/*
 * Turns refused command-line input into the text the user sees. The builder functions put a
 * finished message, an optional tip and the show_usage flag into a UsageError; render_usage_error
 * then adds the "error: " prefix, the usage line and the pointer to help. Argument names come from
 * display_form and arg_table, so the wording follows the argument table.
 */
#include "asm/src/cli/usage_error.hpp"

#include <utility>
#include <vector>

#include "asm/src/cli/similarity.hpp"

namespace asm_tool {
namespace {

// The first argument whose action prints help; messages point the user to it.
std::string help_argument() {
    for (const ArgDef& def : arg_table()) {
        if (def.action == ArgAction::LongHelp || def.action == ArgAction::ShortHelp) {
            return display_form(def);
        }
    }
    // With no help argument in the table, render_usage_error quotes this empty string and its last
    // line ends in "try ''."
    return {};
}

// The text is not escaped, so a quote inside it shows up as it is; the two extra bytes reserved
// are for the enclosing quotes.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

std::string invalid_value_head(std::string_view text, const ArgDef& def) {
    return "invalid value " + quoted(text) + " for " + quoted(display_form(def));
}

// Errors about an enumerated value list the possible values instead of
// showing the usage line.
UsageError with_possible_values(std::string message, const ValueSet& set) {
    // The two spaces put the list on a continuation line of the message. The tip starts out empty
    // so that invalid_enum_value can still fill it in.
    message.append("\n  ").append(possible_values_line(set));
    return {std::move(message), std::nullopt, false};
}

}  // namespace

std::string usage_line(std::string_view program) {
    std::string line = "Usage: ";
    line.append(program);
    bool has_options = false;
    std::string positional;
    for (const ArgDef& def : arg_table()) {
        if (def.action == ArgAction::Positional) {
            // A later positional overwrites an earlier one, so the line ends in at most one of
            // them, after "[OPTIONS]" wherever it stands in the table.
            positional = display_form(def);
        } else {
            has_options = true;
        }
    }
    if (has_options) line.append(" [OPTIONS]");
    if (!positional.empty()) line.append(" ").append(positional);
    return line;
}

// Each block ends in a newline and the next one opens with another, which makes the blank line
// between them. An absent tip or usage line therefore leaves no double gap.
std::string render_usage_error(const UsageError& error, std::string_view program) {
    std::string text = "error: ";
    text.append(error.message).append("\n");
    if (error.tip) text.append("\n  tip: ").append(*error.tip).append("\n");
    if (error.show_usage) text.append("\n").append(usage_line(program)).append("\n");
    text.append("\nFor more information, try ").append(quoted(help_argument())).append(".\n");
    return text;
}

std::string possible_values_line(const ValueSet& set) {
    std::string line = "[possible values: ";
    // The separator goes before each member but the first, so an empty set gives "[possible
    // values: ]".
    for (std::size_t i = 0; i < set.members.size(); ++i) {
        if (i > 0) line.append(", ");
        line.append(set.members[i].name);
    }
    line.append("]");
    return line;
}

// The caller has already chosen the similar name; invalid_enum_value, by contrast, searches for
// its own suggestion.
UsageError unexpected_argument(std::string_view shown, std::optional<std::string_view> similar) {
    UsageError error{"unexpected argument " + quoted(shown) + " found", std::nullopt, true};
    if (similar) error.tip = "a similar argument exists: " + quoted(*similar);
    return error;
}

UsageError invalid_enum_value(std::string_view text, const ArgDef& def, const ValueSet& set) {
    UsageError error = with_possible_values(invalid_value_head(text, def), set);
    // Only names are offered, never aliases.
    std::vector<std::string_view> names;
    names.reserve(set.members.size());
    for (const ValueMember& member : set.members) names.push_back(member.name);
    // The suggestion is copied into the tip here, so the error does not depend on the local vector
    // of names.
    if (const auto similar = closest_match(text, names)) {
        error.tip = "a similar value exists: " + quoted(*similar);
    }
    return error;
}

UsageError missing_enum_value(const ArgDef& def, const ValueSet& set) {
    // Only the message of missing_value is reused; its usage line gives way to the list of values.
    return with_possible_values(missing_value(def).message, set);
}

UsageError missing_value(const ArgDef& def) {
    return {"a value is required for " + quoted(display_form(def)) + " but none was supplied",
            std::nullopt, true};
}

UsageError refused_value(std::string_view text, const ArgDef& def, std::string_view reason) {
    // The reason follows the colon, so it reads as a fragment: "12x" refused by parse_u64 ends in
    // ": invalid digit found in string".
    return {invalid_value_head(text, def) + ": " + std::string(reason), std::nullopt, false};
}

UsageError equals_needed(const ArgDef& def) {
    return {"equal sign is needed when assigning values to " + quoted(display_form(def)),
            std::nullopt, true};
}

UsageError unexpected_value(std::string_view text, const ArgDef& def) {
    return {"unexpected value " + quoted(text) + " for " + quoted(display_form(def)) +
                " found; no more were expected",
            std::nullopt, true};
}

UsageError conflicting_arguments(const ArgDef& def, std::span<const ArgDef* const> others) {
    std::string message = "the argument " + quoted(display_form(def)) + " cannot be used with";
    // A single rival is quoted on the same line. Otherwise the message ends in a colon and lists
    // them unquoted, one per indented line.
    if (others.size() == 1) {
        message.append(" ").append(quoted(display_form(*others.front())));
    } else {
        message.append(":");
        for (const ArgDef* other : others) message.append("\n  ").append(display_form(*other));
    }
    return {std::move(message), std::nullopt, true};
}

UsageError repeated_argument(const ArgDef& def) {
    return {"the argument " + quoted(display_form(def)) + " cannot be used multiple times",
            std::nullopt, true};
}

UsageError missing_required_arguments(std::span<const ArgDef* const> missing) {
    std::string message = "the following required arguments were not provided:";
    for (const ArgDef* def : missing) message.append("\n  ").append(display_form(*def));
    return {std::move(message), std::nullopt, true};
}

UsageError invalid_utf8() {
    return {"invalid UTF-8 was detected in one or more arguments", std::nullopt, true};
}

}  // namespace asm_tool
