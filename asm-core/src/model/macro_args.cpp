/*
 * Rewrites a macro body, or a piece of one, into the text of a single call.
 * `append_substituted_macro_args` serves standard and Madmac bodies, `substitute_named_macro_args`
 * those with named parameters only. Both first replace words in a `WorkingText`, then scan the
 * result from left to right, copying plain characters and resolving escapes into a separate
 * output. Text inserted in the first step is therefore still scanned for escapes, while text
 * appended by the scan is not. The argument cursor and the label stack in `MacroTable` outlive a
 * call of the standard route, so the lines of an expansion must be substituted in order.
 */
#include "asm-core/src/model/macro_args.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

constexpr bool is_name_char(char c) noexcept {
    return is_ascii_alpha(c) || is_decimal_digit(c) || c == '_';
}

// Characters that make a neighbour part of a longer word.
constexpr bool joins_before(char c) noexcept {
    // The backslash joins on the left side only: "\name" is left to the escape scan, whereas in
    // "name\@" the name ends at the backslash and is a whole word.
    return is_name_char(c) || c == '@' || c == '.' || c == '\\';
}
constexpr bool joins_after(char c) noexcept {
    return is_name_char(c) || c == '@' || c == '.';
}

// Whether text[pos, pos + length) stands as a whole word. A '?' before it
// joins only when it is itself escaped ("\?name").
bool is_whole_word_at(std::string_view text, std::size_t pos, std::size_t length) {
    if (pos > 0) {
        const char before = text[pos - 1];
        if (joins_before(before)) return false;
        if (before == '?' && pos >= 2 && text[pos - 2] == '\\') return false;
    }
    const std::size_t after = pos + length;
    return after >= text.size() || !joins_after(text[after]);
}

// A text that is copied only once a replacement is due.
class WorkingText {
public:
    explicit WorkingText(std::string_view text) : view_(text) {}
    std::string_view view() const noexcept { return view_; }
    // Callers build the new text from `view()`, so it must be complete before this call. A view
    // taken earlier must not be used afterwards, because the old storage is given up here.
    void replace(std::string text) {
        storage_ = std::move(text);
        view_ = storage_;
    }

private:
    std::string_view view_;
    std::string storage_;
};

// Replaces every occurrence of `marker` + name (+ `closer` when given).
void replace_marked(WorkingText& text, std::string_view marker, std::string_view name,
                    std::string_view closer, std::string_view value) {
    const std::string_view t = text.view();
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t pos = t.find(marker); pos != std::string_view::npos;
         pos = t.find(marker, pos + 1)) {
        // The name is compared before the closer: only after a full match is `name_at +
        // name.size()` known to lie within the text, and `substr` throws for a start beyond the
        // end. With an empty closer nothing checks what follows the name.
        const std::size_t name_at = pos + marker.size();
        if (t.substr(name_at, name.size()) != name ||
            t.substr(name_at + name.size(), closer.size()) != closer) {
            continue;
        }
        // With marker "\{", name "n", closer "}" and value "5", the text "a\{n}b" gives "a" and
        // "5" here; `copied` goes from 0 to 5, and the tail "b" is added after the loop.
        out.append(t.substr(copied, pos - copied));
        out.append(value);
        copied = name_at + name.size() + closer.size();
        changed = true;
        // The loop's own `pos + 1` then resumes right behind the replaced piece.
        pos = copied - 1;
    }
    if (changed) {
        out.append(t.substr(copied));
        text.replace(std::move(out));
    }
}

// The plain search comes first so that a text without the word is not copied. Its data pointer
// then stays the same, which `append_substituted_macro_args` uses to tell that nothing was
// replaced.
void replace_word_in(WorkingText& text, std::string_view word, std::string_view value) {
    if (!word.empty() && text.view().find(word) != std::string_view::npos) {
        text.replace(replace_whole_word(text.view(), word, value));
    }
}

// In invocation 7 the local "loop" becomes "loop7". A text that names the local only on its LOCAL
// line stays as it is; once the name is used on another line, the replacement covers the LOCAL
// line too.
void replace_locals(WorkingText& text, const MacroInvocation& invocation) {
    for (const std::string& local : invocation.locals) {
        if (local_name_used(text.view(), local)) {
            text.replace(replace_whole_word(text.view(), local,
                                            fmt::format("{}{}", local, invocation.number)));
        }
    }
}

// Whether "NARG" or "narg" occurs (no other letter case): one pass that
// stops at their first letters, asked for every line of every expansion.
bool holds_narg(std::string_view t) noexcept {
    for (std::size_t pos = 0; pos + 4 <= t.size(); ++pos) {
        const char c = t[pos];
        if ((c == 'N' && t.substr(pos, 4) == "NARG") || (c == 'n' && t.substr(pos, 4) == "narg")) {
            return true;
        }
    }
    return false;
}

// NARG as a whole word in any letter case becomes the argument count; a
// backslash before it does not protect it.
void replace_narg(WorkingText& text, std::size_t count) {
    const std::string_view t = text.view();
    // A text whose only spelling is mixed, such as "Narg", ends here unchanged. When "NARG" or
    // "narg" occurs as well, the loop below replaces the mixed spellings along with it.
    if (!holds_narg(t)) {
        return;
    }
    const std::string number = std::to_string(count);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos + 4 <= t.size(); ++pos) {
        if (!equal_ignoring_ascii_case(t.substr(pos, 4), "NARG")) continue;
        // `joins_before` is not used because it would reject a preceding backslash. That backslash
        // stays in the text: with three arguments "\NARG" becomes "\3", which the later escape
        // scan reads as the third argument.
        if (pos > 0 && (is_name_char(t[pos - 1]) || t[pos - 1] == '@' || t[pos - 1] == '.')) continue;
        if (pos + 4 < t.size() && joins_after(t[pos + 4])) continue;
        out.append(t.substr(copied, pos - copied));
        out.append(number);
        copied = pos + 4;
        pos += 3;
    }
    out.append(t.substr(copied));
    text.replace(std::move(out));
}

// Positions count from 1. Position 0 and positions past the last argument give an empty text, and
// defaults are not consulted, unlike in `param_value`.
std::string_view arg_at(const MacroInvocation& invocation, std::uint64_t position) {
    if (position >= 1 && position <= invocation.args.size()) {
        return invocation.args[position - 1];
    }
    return {};
}

// A parameter's value: its argument, else its default, else nothing.
std::string_view param_value(const MacroInvocation& invocation, std::size_t index) {
    // An argument given as empty text still counts as given, so a default applies only when the
    // call has too few arguments to reach this zero-based index.
    if (index < invocation.args.size()) {
        return invocation.args[index];
    }
    if (index < invocation.defaults.size() && invocation.defaults[index]) {
        return *invocation.defaults[index];
    }
    return {};
}

// Letter case matters here, and of two equal names the first declared is found.
std::optional<std::size_t> param_index(const MacroInvocation& invocation, std::string_view name) {
    auto it = std::ranges::find(invocation.params, name);
    if (it == invocation.params.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - invocation.params.begin());
}

std::string_view first_word(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    return line.substr(start, end - start);
}

// Calls `visit` for each line, without its LF and one CR before it, until a visit returns true. An
// empty text has no lines, and a final line feed does not add an empty one.
template <typename Visit>
bool any_body_line(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (visit(line)) return true;
        pos = end + 1;
    }
    return false;
}

} // namespace

// Widened before adding 1, so that the largest 32-bit number gives "_4294967296" instead of
// wrapping to "_000000". The number 0 gives "_000001".
std::string unique_macro_label(std::uint32_t n) {
    return fmt::format("_{:06}", static_cast<std::uint64_t>(n) + 1);
}

// Word boundaries are judged in the original text and the replacement is not searched again, so it
// may contain the word itself. Replacing "a" by "x" in "a+ab.a" gives "x+ab.a": the second "a"
// runs into "b" and the third follows a dot.
std::string replace_whole_word(std::string_view text, std::string_view word,
                               std::string_view replacement) {
    if (word.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t pos = text.find(word); pos != std::string_view::npos;
         pos = text.find(word, pos)) {
        if (is_whole_word_at(text, pos, word.size())) {
            out.append(text.substr(copied, pos - copied));
            out.append(replacement);
            pos += word.size();
            copied = pos;
        } else {
            // A rejected match advances by one character only, so that an occurrence overlapping
            // it is still tested.
            ++pos;
        }
    }
    out.append(text.substr(copied));
    return out;
}

bool local_name_used(std::string_view text, std::string_view name) {
    if (name.empty()) {
        return false;
    }
    return any_body_line(text, [&](std::string_view line) {
        if (equal_ignoring_ascii_case(first_word(line), "local")) {
            return false;
        }
        for (std::size_t pos = line.find(name); pos != std::string_view::npos;
             pos = line.find(name, pos + 1)) {
            if (is_whole_word_at(line, pos, name.size())) return true;
        }
        return false;
    });
}

bool body_has_backslash_references(std::string_view text) {
    return any_body_line(text, [](std::string_view line) {
        if (line.empty() || line.front() == '*' || line.find('\\') == std::string_view::npos) {
            return false;
        }
        // Quote state starts afresh on each line, so an unclosed quote cannot hide references on
        // later lines. Inside one kind of quote the other kind and ';' are ordinary characters.
        char quote = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ';') {
                return false;
            } else if (c == '\\' && i + 1 < line.size()) {
                const char next = line[i + 1];
                if (is_name_char(next) || next == '{') return true;
            }
        }
        return false;
    });
}

MacroBodyFacts scan_macro_body(std::string_view body) {
    static constexpr std::string_view size_placeholder = ".size";
    MacroBodyFacts facts;
    facts.backslash_references = body_has_backslash_references(body);
    facts.crlf_lines = body.find("\r\n") != std::string_view::npos;
    facts.narg_word = holds_narg(body);
    facts.question_mark = body.find('?') != std::string_view::npos;
    // A body without any backslash counts as numbered, provided it has no '@'. The loop stops at
    // the first backslash not followed by 1 to 9: "\1,\2" passes, while "\1\0" and a backslash at
    // the very end fail.
    bool numbered = body.find('@') == std::string_view::npos;
    for (std::size_t pos = body.find('\\'); numbered && pos != std::string_view::npos;
         pos = body.find('\\', pos + 2)) {
        numbered = pos + 1 < body.size() && body[pos + 1] >= '1' && body[pos + 1] <= '9';
    }
    facts.numbered_references_only = numbered;
    for (std::size_t pos = body.find('.'); pos != std::string_view::npos;
         pos = body.find('.', pos + 1)) {
        if (equal_ignoring_ascii_case(body.substr(pos, size_placeholder.size()),
                                      size_placeholder)) {
            facts.size_placeholder = true;
            break;
        }
    }
    return facts;
}

// "{ab}" gives the name "ab" with 4 characters consumed, and "{ab" gives the same name with 3. For
// "{}" the name is empty and callers treat the text as no reference, whatever `consumed` says. A
// name may start with a digit.
ParamName read_param_name(std::string_view text) noexcept {
    std::size_t pos = 0;
    const bool braced = !text.empty() && text.front() == '{';
    if (braced) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && is_name_char(text[pos])) ++pos;
    ParamName result{text.substr(start, pos - start), pos};
    if (braced && !result.name.empty() && pos < text.size() && text[pos] == '}') {
        ++result.consumed;
    }
    return result;
}

std::string substitute_macro_args(std::string_view text, const MacroInvocation& invocation,
                                  bool question_digits, bool madmac_mode, bool bare_names,
                                  std::uint64_t& cursor, MacroTable& table) {
    std::string out;
    out.reserve(text.size());
    append_substituted_macro_args(out, text, invocation, question_digits, madmac_mode, bare_names,
                                  cursor, table);
    return out;
}

void append_substituted_macro_args(std::string& out, std::string_view text,
                                   const MacroInvocation& invocation, bool question_digits,
                                   bool madmac_mode, bool bare_names, std::uint64_t& cursor,
                                   MacroTable& table) {
    WorkingText working(text);
    if (!invocation.params.empty() || !invocation.locals.empty()) {
        for (std::size_t i = 0; i < invocation.params.size(); ++i) {
            const std::string& name = invocation.params[i];
            const std::string_view value = param_value(invocation, i);
            // The marked forms must go before the bare one: braces and '&' do not join a word, so
            // the bare replacement would turn "\{name}" into "\{value}". A value inserted here is
            // seen by the parameters after it, by the locals and by the escape scan.
            replace_marked(working, "\\{", name, "}", value);
            if (working.view().find('&') != std::string_view::npos) {
                replace_marked(working, "&", name, "", value);
            }
            if (bare_names) {
                replace_word_in(working, name, value);
            }
        }
        replace_locals(working, invocation);
    }
    // Even when the body lacks the word, a parameter value or a renamed local may have brought it
    // in; a changed data pointer shows that something was replaced. Arguments inserted by the scan
    // below come too late to be searched, so "NARG" inside the text for "\1" stays.
    if (!invocation.without_narg || working.view().data() != text.data()) {
        replace_narg(working, invocation.args.size());
    }

    // `t` points into `working`, which must not be replaced from here on.
    const std::string_view t = working.view();
    const std::size_t n = t.size();
    const std::uint32_t number = invocation.number;
    auto at = [&](std::size_t k) { return k < n ? t[k] : '\0'; };
    // The next character from `from` on that may start a substitution.
    auto next_escape = [&](std::size_t from) {
        // Without `question_digits` a '?' is plain text, so only backslashes can end a run.
        if (!question_digits) {
            return t.find('\\', from);
        }
        while (from < n && t[from] != '\\' && t[from] != '?') ++from;
        return from < n ? from : std::string_view::npos;
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = t[i];
        if (c == '?' && question_digits) {
            const char d = at(i + 1);
            if (d == '0') {
                out += unique_macro_label(number);
                i += 2;
            } else if (d >= '1' && d <= '9') {
                // "?1" to "?9" take the argument alone, whereas "\1" to "\9" below fall back to
                // the parameter's default when the argument is missing.
                out += arg_at(invocation, static_cast<std::uint64_t>(d - '0'));
                i += 2;
            } else {
                out.push_back('?');
                ++i;
            }
            continue;
        }
        if (c != '\\') {
            // Copy the run up to the next character that may start a
            // substitution in one step.
            const std::size_t next = next_escape(i + 1);
            const std::size_t stop = next == std::string_view::npos ? n : next;
            out.append(t.substr(i, stop - i));
            i = stop;
            continue;
        }
        // A backslash that ends the text has nothing to escape and is kept.
        if (i + 1 >= n) {
            out.push_back('\\');
            ++i;
            continue;
        }
        const char e = t[i + 1];
        if (e >= '1' && e <= '9') {
            const auto position = static_cast<std::size_t>(e - '0');
            out += param_value(invocation, position - 1);
            i += 2;
        } else if (e == '0') {
            // Madmac reads "\0" as the tenth argument. Elsewhere the call's size wins if there is
            // one; without it the arguments "a" and "b" give "a, b", unless `zero_is_size_only`
            // asks for nothing.
            if (madmac_mode) {
                out += arg_at(invocation, 10);
            } else if (!invocation.size.empty()) {
                out += invocation.size;
            } else if (!invocation.zero_is_size_only) {
                for (std::size_t k = 0; k < invocation.args.size(); ++k) {
                    if (k > 0) out += ", ";
                    out += invocation.args[k];
                }
            }
            i += 2;
        } else if (e == '#') {
            out += std::to_string(invocation.args.size());
            i += 2;
        } else if (e == '+') {
            // "\+" reads and then advances, while "\-" below steps back and then reads. From
            // cursor 1, "\+" gives argument 1 and leaves 2, and a following "\-" returns to 1 and
            // gives argument 1 again. A cursor of 0 reads as 1, and one past the last argument
            // gives an empty text.
            out += arg_at(invocation, std::max<std::uint64_t>(cursor, 1));
            ++cursor;
            i += 2;
        } else if (e == '-') {
            if (cursor >= 2) --cursor;
            out += arg_at(invocation, std::max<std::uint64_t>(cursor, 1));
            i += 2;
        } else if (e == '.') {
            out += arg_at(invocation, std::max<std::uint64_t>(cursor, 1));
            i += 2;
        } else if (e == '!') {
            if (madmac_mode) {
                if (!invocation.size.empty()) {
                    out.push_back('.');
                    out += invocation.size;
                }
                i += 2;
            } else {
                // Outside Madmac mode this is no escape: the backslash is copied alone and the '!'
                // follows as plain text in the next round.
                out.push_back('\\');
                ++i;
            }
        } else if (e == '?') {
            const char d = at(i + 2);
            // "\?3" gives the length of the third argument in characters, 0 when it is missing; a
            // default does not count.
            if (i + 2 < n && is_decimal_digit(d)) {
                out += d == '0' ? std::string("0")
                                : std::to_string(arg_at(invocation, static_cast<std::uint64_t>(d - '0')).size());
                i += 3;
                continue;
            }
            const ParamName param = madmac_mode ? read_param_name(t.substr(i + 2)) : ParamName{};
            if (param.name.empty()) {
                out += "\\?";
                i += 2;
                continue;
            }
            const std::optional<std::size_t> index = param_index(invocation, param.name);
            // An argument passed as empty text counts as absent, and a default does not make the
            // parameter present.
            const bool present =
                index && *index < invocation.args.size() && !invocation.args[*index].empty();
            out.push_back(present ? '1' : '0');
            // For "\?{ab}" this skips the two escape characters and the 4 that `read_param_name`
            // consumed, 6 in all.
            i += 2 + param.consumed;
        } else if (e == '@') {
            const char f = at(i + 2);
            // The stack belongs to the table, so a label saved by one invocation can be taken by
            // another.
            std::vector<std::uint32_t>& stack = table.unique_id_stack;
            if (i + 2 < n && f == '!') {
                stack.push_back(number);
                out += unique_macro_label(number);
                i += 3;
            } else if (i + 2 < n && f == '?') {
                if (stack.empty()) {
                    stack.push_back(number);
                } else {
                    // The number goes below the top entry. With 4 on the stack, "\@?" in
                    // invocation 7 leaves 7 under 4, so the next "\@@" gives "_000005" and the one
                    // after it "_000008".
                    stack.insert(stack.end() - 1, number);
                }
                out += unique_macro_label(number);
                i += 3;
            } else if (i + 2 < n && f == '@') {
                // With nothing saved, "\@@" gives the same label as a plain "\@" and leaves the
                // stack empty.
                if (stack.empty()) {
                    out += unique_macro_label(number);
                } else {
                    out += unique_macro_label(stack.back());
                    stack.pop_back();
                }
                i += 3;
            } else {
                out += unique_macro_label(number);
                i += 2;
            }
        } else if (e == '\\') {
            // Both backslashes are consumed together, so the second cannot start an escape: "\\1"
            // gives the plain text "\1".
            out.push_back('\\');
            i += 2;
        } else if (e == '~') {
            out += fmt::format("M{}", number);
            i += 2;
        } else if (table.lettered_arguments && e >= 'a' && e <= 'z' &&
                   (invocation.params.empty() ||
                    !param_index(invocation, read_param_name(t.substr(i + 1)).name))) {
            // A declared parameter's name keeps its meaning over the letter.
            out += arg_at(invocation, static_cast<std::uint64_t>(10 + (e - 'a')));
            // Only one letter is consumed: with no parameter called "ab", "\ab" gives argument 10
            // followed by the text "b".
            i += 2;
        } else if (is_ascii_alpha(e) || e == '_' || e == '{') {
            const ParamName param = read_param_name(t.substr(i + 1));
            // Reached for a '{' with no name behind it. Only the backslash is copied, and the
            // brace is then handled as plain text.
            if (param.name.empty()) {
                out.push_back('\\');
                ++i;
                continue;
            }
            if (const auto index = param_index(invocation, param.name)) {
                out += param_value(invocation, *index);
            } else {
                // An undeclared name is kept with its backslash, but without braces, since
                // `consumed` covers them.
                out.push_back('\\');
                out += param.name;
            }
            i += 1 + param.consumed;
        } else {
            out.push_back('\\');
            ++i;
        }
    }
}

std::string substitute_named_macro_args(std::string_view text, const MacroInvocation& invocation,
                                        bool alternate_mode) {
    // Locals are renamed before the scan, so a local's name that occurs inside an argument text is
    // not touched.
    WorkingText working(text);
    replace_locals(working, invocation);

    const std::string_view t = working.view();
    const std::size_t n = t.size();
    // Defaults are not read on this route; a missing argument becomes an empty text.
    auto arg_or_empty = [&](std::size_t index) {
        return index < invocation.args.size() ? std::string_view(invocation.args[index])
                                              : std::string_view();
    };
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const char c = t[i];
        if (c != '\\' || i + 1 >= n) {
            out.push_back(c);
            ++i;
            continue;
        }
        const char e = t[i + 1];
        if (e == '@') {
            out += unique_macro_label(invocation.number);
            i += 2;
            // The stack forms of other syntaxes mean the same label here.
            if (i < n && (t[i] == '!' || t[i] == '?' || t[i] == '@')) ++i;
        } else if (e == '~') {
            out += fmt::format("M{}", invocation.number);
            i += 2;
        } else if (is_ascii_alpha(e) || e == '_') {
            std::size_t end = i + 1;
            while (end < n && is_name_char(t[end])) ++end;
            const std::string_view name = t.substr(i + 1, end - i - 1);
            if (const auto index = param_index(invocation, name)) {
                out += arg_or_empty(*index);
            } else {
                // An undeclared name is copied whole, so no shorter parameter name is recognised
                // at its start.
                out.push_back('\\');
                out += name;
            }
            i = end;
        } else if (e == '\\') {
            out.push_back('\\');
            i += 2;
        } else {
            out.push_back('\\');
            ++i;
        }
    }

    if (alternate_mode && !invocation.params.empty()) {
        // Longer names first, so that a name is never replaced inside a
        // longer one that starts with it.
        std::vector<std::size_t> order(invocation.params.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::ranges::stable_sort(order, std::ranges::greater{},
                                 [&](std::size_t k) { return invocation.params[k].size(); });
        for (std::size_t k : order) {
            // Each round reads the result of the one before, argument texts included. With "ab"
            // standing for "c+1" and "c" for "5", the text "ab" becomes "c+1" and then "5+1".
            // Parameters of equal length go in declaration order.
            out = replace_whole_word(out, invocation.params[k], arg_or_empty(k));
        }
    }
    return out;
}

} // namespace asm_core
