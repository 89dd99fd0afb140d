/*
 * Turns a macro call into the text that replaces it. A call goes through one entry point, which
 * finds the definition, completes the arguments, settles the size placeholder and then substitutes
 * by the definition's style. Standard bodies are built line by line, and a resulting line that
 * itself calls a known macro goes back through the same entry point. The table carries the state
 * shared by these levels: the invocation counter, the nesting depth, the count of nested calls and
 * the overflow flag. Overflow cuts the text short and shows only in that flag, so a returned
 * string alone does not prove a complete expansion.
 */
#include "asm-core/src/macro/macro_expand.hpp"

#include "asm-core/src/macro/macro_make_com.hpp"
#include "asm-core/src/model/macro_args.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

std::string join_arguments(std::span<const std::string> args, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += separator;
        out += args[i];
    }
    return out;
}

// Whether "?" and a digit is an escape on this line: only where it stands
// outside quotes, before any ';' comment and not after a backslash.
bool line_has_question_digits(std::string_view line) {
    // The search for '?' comes first as a cheap way out; the quote scan below is needed only for
    // lines that have one.
    if (line.empty() || line.front() == '*' || line.front() == ';' ||
        line.find('?') == std::string_view::npos) {
        return false;
    }
    // Column 0 is tested apart because the loop starts at 1 to be able to look back at line[i -
    // 1].
    if (line.front() == '?' && line.size() > 1 && is_decimal_digit(line[1])) {
        return true;
    }
    char quote = (line.front() == '"' || line.front() == '\'') ? line.front() : '\0';
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        // A quote ends at the next character of its own kind, so in `dc.b '?1',?2` the ?1 is
        // passed over and the ?2 gives true.
        if (quote != '\0') {
            if (c == quote) quote = '\0';
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return false;
        } else if (c == '?' && i + 1 < line.size() && is_decimal_digit(line[i + 1]) &&
                   line[i - 1] != '\\') {
            return true;
        }
    }
    return false;
}

// `name` is a view into the scanned line, so it must be used before that text changes; the
// arguments are copies.
struct NestedCall {
    std::string_view name;
    std::vector<std::string> args;
};

// An expanded line that is a plain call of a known macro: no label (':') and
// no assignment ('=') on it.
std::optional<NestedCall> nested_call_of(const MacroTable& table, std::string_view line) {
    const std::string_view text = trim_line_blanks(line);
    // Both characters are looked for in the whole line, so a '=' or ':' inside an argument, even a
    // quoted one, also keeps the line as plain text.
    if (text.empty() || text.front() == '*' || text.front() == ';' ||
        text.find(':') != std::string_view::npos || text.find('=') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t end = 0;
    while (end < text.size() && !is_line_blank(text[end]) && text[end] != ',') ++end;
    const std::string_view word = text.substr(0, end);
    if (word.empty() || !is_macro_name(table, word)) {
        return std::nullopt;
    }
    // A comma may directly follow the name: `foo,1` leaves ",1", which splits into an empty
    // argument and "1".
    const std::string_view rest = trim_line_blanks(text.substr(end));
    NestedCall call{word, {}};
    // Splitting an empty text would give one empty argument, so a call without operands skips it
    // and has none.
    if (!rest.empty()) {
        call.args = split_call_arguments(rest);
    }
    return call;
}

std::string expand_standard_body(MacroTable& table, std::string_view text,
                                 const MacroBodyFacts& facts,
                                 const MacroInvocation& invocation) {
    const bool bare_names = !facts.backslash_references;
    const std::string_view terminator = facts.crlf_lines ? "\r\n" : "\n";
    // Declared outside the loop so that one cursor serves all lines of this call.
    std::uint64_t cursor = 1;
    std::string out;
    // Room for the body with each argument once: most calls fit, and the
    // text is kept for the pass (see admit_expansion_text).
    std::size_t argument_bytes = 0;
    for (const std::string& argument : invocation.args) {
        argument_bytes += argument.size();
    }
    out.reserve(text.size() + argument_bytes);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = next;
        // The carriage return is taken off before substitution and comes back with `terminator`,
        // so arguments and the nested call test do not meet it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // The flag may have been set while the previous line was handled, by a nested call for
        // instance; the lines after it are then dropped.
        if (table.expansion_overflow || out.size() > macro_expansion_text_limit) {
            table.expansion_overflow = true;
            break;
        }
        // The line is substituted at the end of `out` and taken back when a
        // nested call replaces it.
        const std::size_t line_start = out.size();
        // A body without a '?' has no line to search for one.
        append_substituted_macro_args(out, line, invocation,
                                      facts.question_mark && line_has_question_digits(line),
                                      false, bare_names, cursor, table);
        // This view points into `out` and is good only until `out` is resized or appended to.
        const std::string_view substituted = std::string_view(out).substr(line_start);
        // A line already past the limit can only overflow; stopping here also
        // keeps a call whose arguments repeat themselves from doubling its
        // line at every nesting level before any result is measured.
        if (substituted.size() > macro_expansion_text_limit) {
            out.resize(line_start);
            table.expansion_overflow = true;
            break;
        }
        // At the depth limit the call is not an overflow: its line simply stays in the output as
        // text.
        if (auto call = nested_call_of(table, substituted);
            call && table.nesting_depth < macro_inline_depth_limit) {
            // The count covers the whole outermost call, not one level, because calls multiply:
            // ten per body over three levels make 10 + 100 + 1000 = 1110.
            if (table.nested_expansions >= macro_nested_call_limit) {
                table.expansion_overflow = true;
            } else {
                ++table.nested_expansions;
                // The depth must be above zero during the recursive call, or expand_macro would
                // take it for an outermost one and clear the count and the overflow flag.
                ++table.nesting_depth;
                std::optional<std::string> nested = expand_macro(
                    table, call->name, call->args, "", invocation.zero_is_size_only);
                --table.nesting_depth;
                // Without a result the substituted line is kept and gets its terminator below.
                if (nested) {
                    // The call's own line goes only now, since call->name pointed into it during
                    // the expansion.
                    out.resize(line_start);
                    if (out.size() + nested->size() > macro_expansion_text_limit) {
                        table.expansion_overflow = true;
                        break;
                    }
                    out += *nested;
                    // An empty expansion also gets a terminator, so it leaves a blank line in
                    // place of the call.
                    if (!nested->ends_with('\n')) out += terminator;
                    continue;
                }
            }
        }
        out += terminator;
    }
    return out;
}

} // namespace

std::string substitute_size_placeholder(std::string_view body, std::string_view size) {
    constexpr std::string_view placeholder = ".size";
    std::string out;
    out.reserve(body.size());
    // Everything before `copied` is already in `out` or was a placeholder; the text between two
    // matches is appended in one piece.
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos + placeholder.size() <= body.size();) {
        if (body[pos] == '.' && equal_ignoring_ascii_case(body.substr(pos, placeholder.size()), placeholder)) {
            out.append(body.substr(copied, pos - copied));
            if (!size.empty()) {
                out.push_back('.');
                out.append(size);
            }
            pos += placeholder.size();
            copied = pos;
        } else {
            ++pos;
        }
    }
    out.append(body.substr(copied));
    return out;
}

// Splits at commas outside quotes, parentheses and leading `<...>` groups: `a,(b,c),<d,e>` gives
// "a", "(b,c)" and "d,e". The result has at least one element, as an empty text gives one empty
// argument.
std::vector<std::string> split_call_arguments(std::string_view text) {
    std::vector<std::string> args;
    // One argument, trimmed, with the brackets of a `<...>` group dropped.
    const auto take = [&args](std::string_view piece) {
        piece = trim_line_blanks(piece);
        if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') {
            piece = trim_line_blanks(piece.substr(1, piece.size() - 2));
        }
        args.emplace_back(piece);
    };
    std::size_t piece_start = 0;
    std::size_t depth = 0;  // open parentheses
    char quote = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            ++pos;
            continue;
        }
        // Only a '<' with nothing but blanks before it in its argument opens a group, so the shift
        // in `1<<2` is ordinary text.
        if (c == '<' && trim_line_blanks(text.substr(piece_start, pos - piece_start)).empty()) {
            // A group that starts an argument runs to its matching '>'.
            std::size_t open = 0;
            std::size_t close = pos;
            for (; close < text.size(); ++close) {
                // For `<a<b>c>` the count runs 1, 2, 1, 0 and stops at the last '>'. Commas,
                // quotes and semicolons on the way have no effect.
                open += text[close] == '<' ? 1 : 0;
                if (text[close] == '>' && --open == 0) break;
            }
            // Without a matching '>' the '<' falls through as an ordinary character, and commas
            // after it split again.
            if (close < text.size()) {
                pos = close + 1;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            // Only the nesting is counted; a ')' with none open is ignored, which keeps the
            // unsigned depth from wrapping.
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ';') {
            // A comment ends the list even inside open parentheses; the piece before it is still
            // taken below.
            break;
        } else if (c == ',' && depth == 0) {
            take(text.substr(piece_start, pos - piece_start));
            piece_start = pos + 1;
        }
        ++pos;
    }
    // The last piece is taken even when empty, so `a,` gives "a" and an empty argument.
    take(text.substr(piece_start, pos - piece_start));
    return args;
}

// Returns nullopt when the name has no definition and no built-in record was made; the caller can
// then treat the line as something other than a macro call.
std::optional<std::string> expand_macro(MacroTable& table, std::string_view name,
                                        std::span<const std::string> args, std::string_view size,
                                        bool zero_is_size_only) {
    // Only an outermost call starts afresh. The flag is left standing on return, so it can be read
    // until the next outermost call.
    if (table.nesting_depth == 0) {
        table.nested_expansions = 0;
        table.expansion_overflow = false;
    }
    const MacroDef* found = find_macro_definition(table, name);
    if (equal_ignoring_ascii_case(name, "make_com") && args.size() >= 2) {
        // A user make_com stands unless its body builds text with SETSTR:
        // then it is an emulation of the built-in, which takes its place.
        const MacroDef* user = found;
        if (user == nullptr || body_uses_setstr(user->body)) {
            // The text was split at its commas, so it is joined again: for arguments a, b, c the
            // record gets "a" and "b,c".
            const std::string text = join_arguments(args.subspan(1), ",");
            if (auto record = make_com_record(args[0], text, table.invocation_counter)) {
                // The counter moves only when a record was made; otherwise the user's definition,
                // if any, is expanded with the unused number.
                ++table.invocation_counter;
                return record;
            }
        }
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    const MacroDef& definition = *found;

    // Declared at this level because `args` may point into it until the substitution is done.
    std::vector<std::string> extended;
    if (definition.style == MacroArgStyle::GasStyle && args.size() < definition.params.size()) {
        extended.assign(args.begin(), args.end());
        // Missing trailing arguments take their default or become empty: with three parameters, a
        // default of "4" for the second and one argument x, the list is x, "4" and "".
        for (std::size_t i = args.size(); i < definition.params.size(); ++i) {
            const bool has_default = i < definition.defaults.size() && definition.defaults[i];
            extended.push_back(has_default ? *definition.defaults[i] : std::string());
        }
        args = extended;
    }
    // The number is drawn before the body is expanded, so a nested call gets a higher one: 7 for
    // the outer call, 8 for the first inside it.
    const std::uint32_t number = table.invocation_counter++;
    // Owns the text that `text` views once the placeholder has been replaced, so it must live
    // until the return.
    std::string sized;
    std::string_view text = definition.body;
    MacroBodyFacts facts = definition.facts;
    if (facts.size_placeholder) {
        sized = substitute_size_placeholder(text, size);
        text = sized;
        // The size can join characters into a new reference or line end.
        facts = scan_macro_body(text);
    }
    const MacroInvocation invocation{definition.params, definition.defaults, definition.locals,
                                     args,       number,           size,
                                     !facts.narg_word, zero_is_size_only};
    // The first two styles substitute the whole body in one go; only the standard style looks for
    // nested calls here.
    switch (definition.style) {
    case MacroArgStyle::MadmacStyle: {
        std::uint64_t cursor = 1;
        return substitute_macro_args(text, invocation, true, true, !facts.backslash_references,
                                     cursor, table);
    }
    case MacroArgStyle::GasStyle:
        return substitute_named_macro_args(text, invocation, table.alternate_macro_mode);
    case MacroArgStyle::StandardStyle:
        break;
    }
    return expand_standard_body(table, text, facts, invocation);
}

// Each iteration is treated as a call with a single parameter and uses up one invocation number.
std::string expand_irp_iteration(MacroTable& table, std::string_view body,
                                 std::string_view parameter, std::string_view value) {
    const std::string params[] = {std::string(parameter)};
    const std::string args[] = {std::string(value)};
    const MacroInvocation invocation{params, {}, {}, args, table.invocation_counter++, {}};
    return substitute_named_macro_args(body, invocation, table.alternate_macro_mode);
}

// Substitutes the body with the alternate mode off and on, and gives a result only if both texts
// are equal, so that the mode does not matter.
std::optional<std::string> expand_irp_iteration_if_unambiguous(MacroTable& table,
                                                                std::string_view body,
                                                                std::string_view parameter,
                                                                std::string_view value) {
    const std::string params[] = {std::string(parameter)};
    const std::string args[] = {std::string(value)};
    const MacroInvocation invocation{params, {}, {}, args, table.invocation_counter, {}};
    std::string plain = substitute_named_macro_args(body, invocation, false);
    if (plain != substitute_named_macro_args(body, invocation, true)) {
        return std::nullopt;
    }
    // Advanced only on success: after nullopt the number is still free for whichever expansion is
    // made instead.
    ++table.invocation_counter;
    return plain;
}

} // namespace asm_core
