/*
 * Decides from single lines where a mixed source changes between the 680x0 and the DSP56000. A
 * line is first reduced to its code, then split into a first word and a rest; an optional label is
 * taken off, and what follows is matched as a DSP block opener or as a switch back to the host.
 * The text searches apply these tests line by line and skip ENDM lines. Nothing is kept between
 * calls, and the macro names that can hide an opener come from the caller.
 */
#include "asm/src/hetero/mixed_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/decode/spelling_key.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm/src/driver/paths.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

constexpr std::array<std::string_view, 7> kMixed68kCpuNumbers = {"68000", "68008", "68010", "68020",
                                                                 "68030", "68040", "68060"};

bool mixed_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool mixed_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An empty line counts as starting in column 1; otherwise any leading whitespace, Unicode
// included, makes the line indented.
bool starts_in_column_one(std::string_view line) {
    return line.empty() || host::unicode_whitespace_length(line) == 0;
}

using WordSplit = std::pair<std::string_view, std::string_view>;

// A first word ending with ':' names a label; all its colons go. Nothing
// when the word is no label, an invalid label when what is left is no
// identifier.
enum class LabelRead : std::uint8_t { None, Label, Invalid };

// The label argument is written only when the result is Label. "foo::" gives "foo", while ":" and
// "1:" are Invalid, the first because nothing is left and the second because an identifier cannot
// start with a digit.
LabelRead read_explicit_label(std::string_view word, std::string_view& label) {
    if (!word.ends_with(':')) return LabelRead::None;
    while (word.ends_with(':')) word.remove_suffix(1);
    if (!is_mixed_identifier(word)) return LabelRead::Invalid;
    label = word;
    return LabelRead::Label;
}

// Matches the words after any label. "dsp" must stand without a dot, while "cpu", "56001" and
// "pushcpu" may have one. "cpu" and "pushcpu" open a block only with a DSP target, so "cpu 68020"
// returns nothing here; in "cpu dsp, packed" the options start after the target. A bad option is
// recorded in the opener and does not stop it from being one.
std::optional<DspOpener> opener_form(std::string_view word, std::string_view rest) {
    const std::string keyword = ascii_lowercase(word);
    DspOpener opener;
    bool needs_target = false;
    std::string_view bare = keyword;
    if (bare.starts_with('.')) bare.remove_prefix(1);
    if (keyword == "dsp") {
        opener.deprecated_dsp = true;
    } else if (bare == "cpu") {
        needs_target = true;
    } else if (bare == "56001") {
        opener.bare_cpu_name = true;
    } else if (bare == "pushcpu") {
        needs_target = true;
        opener.push_cpu = true;
    } else {
        return std::nullopt;
    }
    std::string_view options = rest;
    if (needs_target) {
        const auto target = split_first_word(rest);
        if (!target) return std::nullopt;
        const std::string name = ascii_lowercase(target->first);
        if (name != "dsp" && name != "dsp56k" && name != "56001") return std::nullopt;
        options = target->second;
    }
    opener.options = parse_dsp_block_options(options);
    return opener;
}

// The set must hold lowercase names, since only the word is folded here.
bool names_macro(const MacroNameSet& macro_names, std::string_view word) {
    return macro_names.contains(ascii_lowercase(word));
}

// The word stripped of all its leading dots is "endm" or "endmacro".
bool is_endm_word(std::string_view word) {
    while (word.starts_with('.')) word.remove_prefix(1);
    const std::string lower = ascii_lowercase(word);
    return lower == "endm" || lower == "endmacro";
}

// Calls `visit` with every line of the text that is no ENDM line, until it
// returns true.
template <typename Visit>
bool any_mixed_line(std::string_view text, Visit visit) {
    // The bound is inclusive, so a text that ends in a line feed gets one more visit with an empty
    // line, and an empty text gets one visit.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!is_endm_line(line) && visit(line)) return true;
        if (last) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

// The views point into the text, which must outlive them. A final line feed adds no empty line:
// "a\n" gives one line and "a\n\n" gives two.
std::vector<std::string_view> mixed_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a line that ended in a line feed has next different from end. A carriage return is
        // therefore dropped as part of a line ending but kept at the end of an unterminated last
        // line: "a\r\nb\r" gives "a" and "b\r".
        if (next != end && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

bool is_mixed_comment_line(std::string_view line) {
    const std::string_view text = host::trim_unicode_whitespace_start(line);
    return text.starts_with('*') || text.starts_with("//");
}

// A returned part is never empty, which is why callers use the result of split_first_word on it
// without a test.
std::optional<std::string_view> mixed_code_part(std::string_view line) {
    if (is_mixed_comment_line(line)) return std::nullopt;
    const std::string_view code = host::trim_unicode_whitespace(strip_line_comment(line));
    if (code.empty()) return std::nullopt;
    return code;
}

std::string_view strip_line_comment(std::string_view text) {
    // Host lines quote and comment as DSP lines do.
    return dsp_asm_core::dsp_code_part(text);
}

std::optional<WordSplit> split_first_word(std::string_view text) {
    text = host::trim_unicode_whitespace(text);
    if (text.empty()) return std::nullopt;
    // The word ends at whitespace or a comma, and the rest then loses all leading commas and
    // whitespace: "a, ,b c" gives "a" and "b c". A text that starts with a comma gives an empty
    // word, not a missing result.
    std::size_t end = 0;
    while (end < text.size() && text[end] != ',' &&
           host::unicode_whitespace_length(text.substr(end)) == 0) {
        ++end;
    }
    std::string_view rest = text.substr(end);
    while (!rest.empty()) {
        if (rest.front() == ',') {
            rest.remove_prefix(1);
        } else if (const std::size_t space = host::unicode_whitespace_length(rest); space != 0) {
            rest.remove_prefix(space);
        } else {
            break;
        }
    }
    return WordSplit{text.substr(0, end), rest};
}

bool is_mixed_identifier(std::string_view text) {
    if (text.empty()) return false;
    const char first = text.front();
    // Digits and '$' are allowed only after the first character: "@loop$1" passes, "1loop" does
    // not.
    if (!mixed_ascii_letter(first) && first != '.' && first != '@' && first != '_') return false;
    return std::ranges::all_of(text.substr(1), [](char c) {
        return mixed_ascii_letter(c) || mixed_ascii_digit(c) || c == '_' || c == '.' || c == '$' ||
               c == '@';
    });
}

bool is_endm_line(std::string_view line) {
    const auto code = mixed_code_part(line);
    if (!code) return false;
    const auto first = split_first_word(*code);
    if (!first) return false;
    if (is_endm_word(first->first)) return true;
    // The second word is tested too, so that an ENDM behind a label, as in "done: endm", is
    // recognised.
    const auto second = split_first_word(first->second);
    return second && is_endm_word(second->first);
}

// The 680x0 words that, as the first word after a column-1 name, make that
// name a label rather than a DSP opener keyword: every spelling of the
// instruction table, with or without a size, and every directive name.
bool is_68k_keyword(std::string_view word) {
    // Cutting at the first dot removes a size, so "move.l" is looked up as "MOVE". A word with a
    // leading dot has an empty stem and is no keyword here.
    const std::string_view stem = word.substr(0, word.find('.'));
    if (stem.empty()) return false;
    const std::string upper = asm_core::ascii_upper_string(stem);
    return m68k::find_form(m68k::form_key(upper)).form != nullptr ||
           asm_core::is_directive_name(upper);
}

// Pieces are separated by spaces, tabs and commas, and empty ones are skipped. Of several layout
// words the last wins, so "packed,unpacked" gives Unpacked, whereas of several unknown options the
// first is the one reported.
DspBlockOptions parse_dsp_block_options(std::string_view text) {
    DspBlockOptions options;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece =
            host::trim_unicode_whitespace(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        const std::string lower = ascii_lowercase(piece);
        if (lower == "packed") {
            options.layout = DspWordLayout::Packed;
        } else if (lower == "unpacked") {
            options.layout = DspWordLayout::Unpacked;
        } else if (lower == "bootstrap") {
            options.layout = DspWordLayout::Bootstrap;
        } else if (lower == "noeven") {
            options.even = false;
        } else if (lower.starts_with("org=")) {
            // The value is taken from the lowercased piece, so "ORG=P:$40" gives "p:$40". It
            // cannot contain a separator, because the text was already split there.
            options.org = lower.substr(4);
        } else if (!options.option_error) {
            options.option_error = fmt::format("unknown DSP block option '{}'", piece);
        }
    }
    return options;
}

std::optional<DspOpener> parse_dsp_opener_line(std::string_view line,
                                               const MacroNameSet& macro_names) {
    const auto code = mixed_code_part(line);
    if (!code) return std::nullopt;
    auto words = split_first_word(*code);
    std::string_view label;
    const LabelRead read = read_explicit_label(words->first, label);
    if (read == LabelRead::Invalid) return std::nullopt;
    const bool explicit_label = read == LabelRead::Label;
    if (explicit_label) {
        // A label with a colon may also be indented, and it settles the label question: in "lbl:
        // dsp" the next word can only be the opener, whatever follows it.
        words = split_first_word(words->second);
        if (!words) return std::nullopt;
    }
    const auto [word, rest] = *words;
    const bool column_one = starts_in_column_one(line);

    bool as_label = false;
    if (!names_macro(macro_names, word)) {
        // In column 1, "dsp" alone or before a 680x0 word is a label.
        if (column_one && !explicit_label && ascii_lowercase(word) == "dsp") {
            const auto next = split_first_word(rest);
            // In column 1, "dsp move.l d0,d1" is an instruction labelled "dsp" and opens nothing,
            // and so is "dsp" alone. "dsp packed" is an opener as long as "packed" is no 680x0
            // word.
            as_label = !next || is_68k_keyword(next->first);
        }
        if (!as_label) {
            if (auto opener = opener_form(word, rest)) {
                if (explicit_label) opener->label = std::string(label);
                return opener;
            }
        }
    }
    // From here on the word can only be a column-1 name without a colon. An indented line or one
    // with an explicit label has had its only chance to be an opener.
    if (!as_label && (explicit_label || !column_one)) return std::nullopt;

    // A label without a colon, then the opener.
    if (!is_mixed_identifier(word) || is_68k_keyword(word) || names_macro(macro_names, word)) {
        return std::nullopt;
    }
    const auto next = split_first_word(rest);
    // A macro name after the label makes the line a macro call, even if the macro is called "cpu".
    // Otherwise "boot1 cpu dsp" gives an opener with the label "boot1".
    if (!next || names_macro(macro_names, next->first)) return std::nullopt;
    auto opener = opener_form(next->first, next->second);
    if (opener) opener->label = std::string(word);
    return opener;
}

std::optional<CpuSwitch> classify_mixed_line(std::string_view word, std::string_view rest) {
    std::string lower = ascii_lowercase(word);
    if (lower.starts_with('.')) lower.erase(0, 1);
    if (std::ranges::find(kMixed68kCpuNumbers, lower) != kMixed68kCpuNumbers.end()) {
        // The dot was removed for the comparison and is put back here, so "68020" and ".68020"
        // both give ".68020".
        return CpuSwitch{"." + lower, false};
    }
    if (lower == "cpu") {
        const auto target = split_first_word(rest);
        if (!target) return std::nullopt;
        const std::string name = ascii_lowercase(target->first);
        // The target is compared in lowercase but passed on as written, so "cpu 68EC020" keeps its
        // capitals. A DSP target returns nothing, because such a line is an opener and not a
        // switch back.
        if ((name.size() > 1 && name.starts_with("68")) || name == "coldfire") {
            return CpuSwitch{fmt::format("cpu {}", target->first), false};
        }
        return std::nullopt;
    }
    if (lower == "popcpu") return CpuSwitch{std::string("popcpu"), false};
    if (lower == "enddsp") return CpuSwitch{EndDsp{}, true};
    return std::nullopt;
}

std::optional<CpuSwitchLine> split_cpu_switch_line(std::string_view line) {
    const auto code = mixed_code_part(line);
    if (!code) return std::nullopt;
    const auto words = split_first_word(*code);
    const auto with_label = [](std::string_view label,
                               std::string_view text) -> std::optional<CpuSwitchLine> {
        const auto next = split_first_word(text);
        if (!next) return std::nullopt;
        auto found = classify_mixed_line(next->first, next->second);
        if (!found) return std::nullopt;
        // Read before the switch is moved into the result: the braces are evaluated from left to
        // right, so a later read would see a moved-from object.
        const bool deprecated = found->deprecated;
        return CpuSwitchLine{std::string(label), std::move(*found), deprecated};
    };

    std::string_view label;
    switch (read_explicit_label(words->first, label)) {
        case LabelRead::Invalid:
            return std::nullopt;
        case LabelRead::Label:
            return with_label(label, words->second);
        case LabelRead::None:
            break;
    }
    // The first word is tried as a switch before it is tried as a label, so "popcpu" in column 1
    // is a switch. In "foo 68000" the first test fails, and foo becomes the label of ".68000".
    if (auto found = classify_mixed_line(words->first, words->second)) {
        const bool deprecated = found->deprecated;
        return CpuSwitchLine{std::nullopt, std::move(*found), deprecated};
    }
    if (starts_in_column_one(line) && is_mixed_identifier(words->first)) {
        return with_label(words->first, words->second);
    }
    return std::nullopt;
}

std::optional<DspOpener> find_dsp_opener_line(std::string_view text,
                                              const MacroNameSet& macro_names) {
    std::optional<DspOpener> found;
    // Each visited line overwrites the result and the visit stops at the first opener, so the
    // result stays empty when no line matches.
    any_mixed_line(text, [&](std::string_view line) {
        found = parse_dsp_opener_line(line, macro_names);
        return found.has_value();
    });
    return found;
}

// Unlike the opener search this takes no macro names: a macro that shares its name with a switch
// word does not hide the switch.
bool has_cpu_switch_line(std::string_view text) {
    return any_mixed_line(
        text, [](std::string_view line) { return split_cpu_switch_line(line).has_value(); });
}

}  // namespace asm_tool
