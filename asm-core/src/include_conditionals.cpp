/*
 * Follows the block structure of a source line by line, keeping a stack of open conditionals, a
 * stack of open repeats, and counts of the skipped, undecided and untouched entries. track_line is
 * the entry point: it takes a line's keyword and operand, decides a numeric condition when the
 * operand is a plain literal, and moves the stacks through the push, pop and set_state helpers. A
 * condition that needs a symbol or a string stays undecided instead of being guessed. Lines must
 * come in source order, since each one is judged by the blocks opened before it.
 */
#include "asm-core/src/include_conditionals.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "asm-core/src/include_lines.hpp"
#include "asm-core/src/line_chars.hpp"
#include "asm-core/src/name_hash.hpp"

namespace asm_core {

namespace {

// Without a blank in the text this is the full length, so a lone word is its own first word.
std::size_t word_end(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::find_if(text, is_line_blank) - text.begin());
}

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::ranges::any_of(
        words, [&](std::string_view candidate) { return equal_ignoring_ascii_case(word, candidate); });
}

// Words that open a conditional and so need an ENDIF or ENDC. Those that test strings, definitions
// or macros are listed too, although eval_numeric_conditional leaves them undecided: they must
// still be pushed for the closing words to pair up.
constexpr std::array<std::string_view, 17> conditional_keywords = {
    "IF",  "IFB",  "IFC",  "IFD",   "IFEQ",   "IFGE",     "IFGT",     "IFLE", "IFLT",
    "IFNB", "IFNC", "IFND", "IFNE", "IFDEF", "IFNDEF", "IFMACROD", "IFMACROND",
};

constexpr std::array<std::string_view, 16> block_words = {
    "IRP",  "REP",   "REPT",  "IRPC",  "ELIF",   "ELSE",     "ENDC",     "ENDM",
    "ENDR", "ERPT",  "MACRO", "ELSEC", "ENDIF",  "ELSEIF",   "ELSEIFEQ", "ELSEIFNE",
};

bool is_block_word(std::string_view word) { return is_one_of(word, block_words); }

// Takes off one leading dot, so that ".if" and "if" match the same table entry.
std::string_view drop_dot(std::string_view word) {
    return !word.empty() && word.front() == '.' ? word.substr(1) : word;
}

struct KeywordSplit {
    std::string_view keyword;
    std::string_view after;  // the text after the keyword
};

// The keyword of a line: its first word when that is a block or conditional
// word, else the first word after a leading label.
KeywordSplit find_keyword(std::string_view line) {
    const std::size_t first_end = word_end(line);
    const std::string_view first = drop_dot(line.substr(0, first_end));
    // The first word is tested as a keyword before it is tried as a label, so a line that begins
    // with "REPT" opens a repeat and does not define a label of that name.
    if (is_block_word(first) || is_conditional_keyword(first)) {
        return {first, line.substr(first_end)};
    }
    if (auto label = scan_label_name(line)) {
        const std::string_view rest = skip_line_blanks(label->rest);
        const std::size_t end = word_end(rest);
        return {drop_dot(rest.substr(0, end)), rest.substr(end)};
    }
    return {first, line.substr(first_end)};
}

// The text up to the first semicolon, trimmed. Without a semicolon find gives npos and substr
// keeps the whole text.
std::string_view operand_of(std::string_view after) {
    return trim_line_blanks(after.substr(0, after.find(';')));
}

std::string_view second_word(std::string_view line) {
    const std::string_view rest = skip_line_blanks(line.substr(word_end(line)));
    return rest.substr(0, word_end(rest));
}

} // namespace

bool is_conditional_keyword(std::string_view word) noexcept {
    return is_one_of(word, conditional_keywords);
}

// Reads a whole text as one signed number: "$1F" and "0x1F" give 31, "%101" gives 5, "- 5" gives
// -5. Anything left over, such as a symbol or an operator, makes the result empty, and so does a
// prefix without digits.
std::optional<std::int64_t> parse_int_literal(std::string_view text) noexcept {
    text = trim_line_blanks(text);
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text = skip_line_blanks(text.substr(1));
    }
    unsigned radix = 10;
    if (text.starts_with('$')) {
        radix = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('%')) {
        radix = 2;
        text.remove_prefix(1);
    } else if (text.starts_with("0b") || text.starts_with("0B")) {
        radix = 2;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t max = static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before the multiplication, so value never passes INT64_MAX. In decimal,
        // 922337203685477580 followed by 7 is accepted, while followed by 8 the limit drops to
        // 922337203685477579 and the text is refused. The smallest 64-bit integer is therefore
        // refused as well.
        if (digit >= radix || value > (max - digit) / radix) {
            return std::nullopt;
        }
        value = value * radix + digit;
    }
    const auto signed_value = static_cast<std::int64_t>(value);
    return negative ? -signed_value : signed_value;
}

// Compares a literal operand with zero in the way the keyword asks. A keyword outside the lists
// below, such as IFD, is undecided even with a literal operand.
IncludeTruth eval_numeric_conditional(std::string_view keyword, std::string_view operand) noexcept {
    const std::optional<std::int64_t> value = parse_int_literal(operand);
    if (!value) {
        return IncludeTruth::Undecided;
    }
    const std::int64_t v = *value;
    auto truth = [](bool b) { return b ? IncludeTruth::True : IncludeTruth::False; };
    auto is = [&](std::string_view word) { return equal_ignoring_ascii_case(keyword, word); };
    if (is("IF") || is("IFNE") || is("ELIF") || is("ELSEIF") || is("ELSEIFNE")) return truth(v != 0);
    if (is("IFEQ") || is("ELSEIFEQ")) return truth(v == 0);
    if (is("IFLT")) return truth(v < 0);
    if (is("IFLE")) return truth(v <= 0);
    if (is("IFGT")) return truth(v > 0);
    if (is("IFGE")) return truth(v >= 0);
    return IncludeTruth::Undecided;
}

// Changes an entry's state and the counters together; assigning the state directly would leave the
// counters wrong. Active entries are in neither counter. The delta of -1 becomes the largest
// unsigned value, and adding it wraps round to a subtraction of one.
void IncludeBlockState::set_state(IncludeConditional& entry, ConditionalState state) {
    auto count = [&](ConditionalState s, int delta) {
        if (s == ConditionalState::Skipped) false_entries_ += static_cast<std::uint32_t>(delta);
        if (s == ConditionalState::Undecided) undecided_entries_ += static_cast<std::uint32_t>(delta);
    };
    count(entry.state, -1);
    entry.state = state;
    count(state, 1);
}

void IncludeBlockState::push_conditional(IncludeConditional entry) {
    const ConditionalState state = entry.state;
    // The entry goes in as Active, which no counter holds, so that set_state has nothing to take
    // off and adds the real state once.
    entry.state = ConditionalState::Active;
    conditionals_.push_back(entry);
    set_state(conditionals_.back(), state);
}

void IncludeBlockState::pop_conditional() {
    if (conditionals_.empty()) {
        return;
    }
    // Turning the entry Active first takes it out of its counter before it is dropped.
    set_state(conditionals_.back(), ConditionalState::Active);
    conditionals_.pop_back();
}

// The flag is stored for each repeat so that pop_repeat can undo exactly what this added to the
// count.
void IncludeBlockState::push_repeat(bool untouched) {
    repeats_.push_back(untouched);
    untouched_repeats_ += untouched ? 1 : 0;
}

void IncludeBlockState::pop_repeat() {
    if (repeats_.empty()) {
        return;
    }
    untouched_repeats_ -= repeats_.back() ? 1 : 0;
    repeats_.pop_back();
}

bool IncludeBlockState::track_line(std::string_view line) {
    const KeywordSplit split = find_keyword(line);
    const std::string_view keyword = split.keyword;
    auto is = [&](std::string_view word) { return equal_ignoring_ascii_case(keyword, word); };

    // Tested before the macro depth, so a definition nested in a macro body raises the depth and
    // its own ENDM does not end the outer body. The second word is looked at for the "name MACRO"
    // form.
    if (is("MACRO") || equal_ignoring_ascii_case(second_word(line), "MACRO")) {
        ++macro_depth_;
        return true;
    }
    const bool block_keyword = is_block_word(keyword) || is_conditional_keyword(keyword);
    // Ends a macro while one is open, otherwise a repeat.
    if (is("ENDM")) {
        if (macro_depth_ > 0) {
            --macro_depth_;
        } else {
            pop_repeat();
        }
        return true;
    }
    // Conditionals and repeats in a macro body belong to its expansions, so they leave the stacks
    // alone here; the answer still tells whether the line holds a block word.
    if (macro_depth_ > 0) {
        return block_keyword;
    }
    if (is("ENDIF") || is("ENDC")) {
        pop_conditional();
    } else if (is("ELSE") || is("ELSEC")) {
        if (!conditionals_.empty()) {
            IncludeConditional& entry = conditionals_.back();
            // After "IF 0" nothing is taken or undecided, so ELSE becomes active and is marked
            // taken, and a further arm is skipped. After an undecided arm ELSE is undecided too,
            // for it depends on that arm.
            if (entry.taken) {
                set_state(entry, ConditionalState::Skipped);
            } else if (entry.undecided) {
                set_state(entry, ConditionalState::Undecided);
            } else {
                set_state(entry, ConditionalState::Active);
                entry.taken = true;
            }
        }
    } else if (is("ELIF") || is("ELSEIF") || is("ELSEIFEQ") || is("ELSEIFNE")) {
        if (!conditionals_.empty()) {
            IncludeConditional& entry = conditionals_.back();
            if (entry.taken) {
                set_state(entry, ConditionalState::Skipped);
            } else {
                switch (eval_numeric_conditional(keyword, operand_of(split.after))) {
                case IncludeTruth::False:
                    set_state(entry, ConditionalState::Skipped);
                    break;
                case IncludeTruth::Undecided:
                    entry.undecided = true;
                    set_state(entry, ConditionalState::Undecided);
                    break;
                case IncludeTruth::True:
                    // An earlier undecided arm may be the one that is assembled, so a true
                    // condition here proves nothing. taken stays false and the arms that follow
                    // remain undecided unless their own condition is false.
                    if (entry.undecided) {
                        set_state(entry, ConditionalState::Undecided);
                    } else {
                        set_state(entry, ConditionalState::Active);
                        entry.taken = true;
                    }
                    break;
                }
            }
        }
    } else if (is_conditional_keyword(keyword)) {
        // A conditional is pushed even inside a skipped arm; otherwise its ENDIF would close the
        // enclosing one.
        switch (eval_numeric_conditional(keyword, operand_of(split.after))) {
        case IncludeTruth::True:
            push_conditional({true, false, ConditionalState::Active});
            break;
        case IncludeTruth::False:
            push_conditional({false, false, ConditionalState::Skipped});
            break;
        case IncludeTruth::Undecided:
            push_conditional({false, true, ConditionalState::Undecided});
            break;
        }
    } else if (is("REPT") || is("REP") || is("IRP") || is("IRPC")) {
        // A repeat is untouched when an enclosing one is, when it stands in a false region, or
        // when its own count is a literal 0. A count that is not a literal compares unequal to 0
        // and leaves the repeat touched.
        bool untouched = in_untouched_repeat() || in_false_region();
        if (!untouched && (is("REPT") || is("REP"))) {
            untouched = parse_int_literal(operand_of(split.after)) == 0;
        }
        push_repeat(untouched);
    } else if (is("ENDR") || is("ERPT")) {
        pop_repeat();
    }
    return block_keyword;
}

} // namespace asm_core
