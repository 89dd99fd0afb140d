#include "asm-core/src/source/include_conditionals.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

std::size_t word_end(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::find_if(text, is_line_blank) - text.begin());
}

// What a word means to the block tracking.
enum class IncludeBlockWord : std::uint8_t {
    None,
    Macro,           // MACRO
    EndMacro,        // ENDM
    EndConditional,  // ENDC, ENDIF
    Else,            // ELSE, ELSEC
    ElseIf,          // ELIF, ELSEIF, ELSEIFEQ, ELSEIFNE
    Conditional,     // IF and its forms
    Repeat,          // REPT, REP
    Iterate,         // IRP, IRPC
    EndRepeat,       // ENDR, ERPT
};

struct IncludeBlockWordRow {
    std::string_view word;
    IncludeBlockWord kind;
};

constexpr std::array<IncludeBlockWordRow, 33> block_word_rows = {{
    {"IF", IncludeBlockWord::Conditional},       {"IFB", IncludeBlockWord::Conditional},
    {"IFC", IncludeBlockWord::Conditional},      {"IFD", IncludeBlockWord::Conditional},
    {"IFEQ", IncludeBlockWord::Conditional},     {"IFGE", IncludeBlockWord::Conditional},
    {"IFGT", IncludeBlockWord::Conditional},     {"IFLE", IncludeBlockWord::Conditional},
    {"IFLT", IncludeBlockWord::Conditional},     {"IFNB", IncludeBlockWord::Conditional},
    {"IFNC", IncludeBlockWord::Conditional},     {"IFND", IncludeBlockWord::Conditional},
    {"IFNE", IncludeBlockWord::Conditional},     {"IFDEF", IncludeBlockWord::Conditional},
    {"IFNDEF", IncludeBlockWord::Conditional},   {"IFMACROD", IncludeBlockWord::Conditional},
    {"IFMACROND", IncludeBlockWord::Conditional}, {"IRP", IncludeBlockWord::Iterate},
    {"IRPC", IncludeBlockWord::Iterate},         {"REP", IncludeBlockWord::Repeat},
    {"REPT", IncludeBlockWord::Repeat},          {"ELIF", IncludeBlockWord::ElseIf},
    {"ELSEIF", IncludeBlockWord::ElseIf},        {"ELSEIFEQ", IncludeBlockWord::ElseIf},
    {"ELSEIFNE", IncludeBlockWord::ElseIf},      {"ELSE", IncludeBlockWord::Else},
    {"ELSEC", IncludeBlockWord::Else},           {"ENDC", IncludeBlockWord::EndConditional},
    {"ENDIF", IncludeBlockWord::EndConditional}, {"ENDM", IncludeBlockWord::EndMacro},
    {"ENDR", IncludeBlockWord::EndRepeat},       {"ERPT", IncludeBlockWord::EndRepeat},
    {"MACRO", IncludeBlockWord::Macro},
}};

// A word of two to nine letters, upper-cased, as numbers compared at once:
// its first eight bytes in memory order (the first in the low byte), and
// its length with the ninth byte above it.
struct PackedWord {
    std::uint64_t head = 0;
    std::uint16_t tail = 0;

    friend constexpr bool operator==(const PackedWord&, const PackedWord&) = default;
};

constexpr PackedWord pack_upper_word(std::string_view word) noexcept {
    PackedWord packed;
    const std::size_t size = std::min<std::size_t>(word.size(), 9);
    for (std::size_t index = 0; index < size && index < 8; ++index) {
        packed.head |= std::uint64_t{static_cast<unsigned char>(to_ascii_upper(word[index]))}
                       << (8 * index);
    }
    packed.tail = static_cast<std::uint16_t>(
        size | (size == 9 ? unsigned{static_cast<unsigned char>(to_ascii_upper(word[8]))} << 8
                          : 0u));
    return packed;
}

// The rows' words packed, in the rows' order.
constexpr std::array<PackedWord, block_word_rows.size()> packed_block_words = [] {
    std::array<PackedWord, block_word_rows.size()> packed{};
    for (std::size_t index = 0; index < block_word_rows.size(); ++index) {
        packed[index] = pack_upper_word(block_word_rows[index].word);
    }
    return packed;
}();

static_assert(std::ranges::all_of(block_word_rows, [](const IncludeBlockWordRow& row) {
    return row.word.size() >= 2 && row.word.size() <= 9;
}));

// A packed word's slot in `block_word_slots` under the multiplier `factor`.
constexpr std::size_t block_word_slot(const PackedWord& word, std::uint64_t factor) noexcept {
    const std::uint64_t key = word.head ^ (std::uint64_t{word.tail} * 0x9E3779B97F4A7C15ull);
    return static_cast<std::size_t>((key * factor) >> 57);
}

// The first multiplier under which no two rows share a slot of 128.
constexpr std::uint64_t block_word_factor = [] {
    for (std::uint64_t factor = 0xD6E8FEB86659FD93ull;; factor += 2) {
        std::array<bool, 128> taken{};
        bool apart = true;
        for (const PackedWord& word : packed_block_words) {
            const std::size_t slot = block_word_slot(word, factor);
            apart = apart && !taken[slot];
            taken[slot] = true;
        }
        if (apart) {
            return factor;
        }
    }
}();

// Each slot's row plus one; zero for a slot no row holds.
constexpr std::array<std::uint8_t, 128> block_word_slots = [] {
    std::array<std::uint8_t, 128> slots{};
    for (std::size_t index = 0; index < packed_block_words.size(); ++index) {
        slots[block_word_slot(packed_block_words[index], block_word_factor)] =
            static_cast<std::uint8_t>(index + 1);
    }
    return slots;
}();

// Every line of a source comes here, so most words leave at the length or
// first-letter test: the block words are 2 to 9 letters and start with E,
// I, M or R.
IncludeBlockWord classify_block_word(std::string_view word) noexcept {
    if (word.size() < 2 || word.size() > 9) {
        return IncludeBlockWord::None;
    }
    // Bit n: some block word of n letters starts with this letter.
    std::uint16_t lengths = 0;
    switch (to_ascii_upper(word.front())) {
    case 'E': lengths = 0b1'0111'0000; break;
    case 'I': lengths = 0b11'0111'1100; break;
    case 'M': lengths = 0b0'0010'0000; break;
    case 'R': lengths = 0b0'0001'1000; break;
    default: return IncludeBlockWord::None;
    }
    if ((lengths & (1u << word.size())) == 0) {
        return IncludeBlockWord::None;
    }
    // Rows lie in slots no two share: only the row of the word's slot can
    // be the word.
    const PackedWord packed = pack_upper_word(word);
    const std::uint8_t row = block_word_slots[block_word_slot(packed, block_word_factor)];
    return row != 0 && packed_block_words[row - 1u] == packed ? block_word_rows[row - 1u].kind
                                                              : IncludeBlockWord::None;
}

// Bit b of row a: some word of the tracking, or INCDIR, starts with the
// letters 'A' + a, 'A' + b.
constexpr std::array<std::uint32_t, 26> block_word_starts = [] {
    std::array<std::uint32_t, 26> rows{};
    auto add = [&rows](std::string_view word) {
        rows[static_cast<std::size_t>(word[0] - 'A')] |= 1u << (word[1] - 'A');
    };
    for (const IncludeBlockWordRow& row : block_word_rows) add(row.word);
    add("INCDIR");
    return rows;
}();

// The scan in find_block_word_candidate looks only at these first letters,
// and with sixteen positions a step only at these pairs.
static_assert([] {
    for (std::size_t letter = 0; letter < block_word_starts.size(); ++letter) {
        const char c = static_cast<char>('A' + letter);
        if (block_word_starts[letter] != 0 && c != 'E' && c != 'I' && c != 'M' && c != 'R') {
            return false;
        }
    }
    return true;
}());
constexpr std::array<std::string_view, 8> tracking_pairs = {"EL", "EN", "ER", "IF",
                                                            "IN", "IR", "MA", "RE"};
static_assert([] {
    std::array<std::uint32_t, 26> covered{};
    for (std::string_view pair : tracking_pairs) {
        covered[static_cast<std::size_t>(pair[0] - 'A')] |= 1u << (pair[1] - 'A');
    }
    for (std::size_t letter = 0; letter < covered.size(); ++letter) {
        if ((block_word_starts[letter] & ~covered[letter]) != 0) {
            return false;
        }
    }
    return true;
}());

std::string_view drop_dot(std::string_view word) {
    return !word.empty() && word.front() == '.' ? word.substr(1) : word;
}

struct KeywordSplit {
    std::string_view keyword;
    std::string_view after;  // the text after the keyword
    IncludeBlockWord kind = IncludeBlockWord::None;
    std::size_t first_end = 0;  // where the line's first word ends
};

// The keyword of a line: its first word when that is a block or conditional
// word, else the first word after a leading label.
KeywordSplit find_keyword(std::string_view line) {
    const std::size_t first_end = word_end(line);
    const std::string_view first = drop_dot(line.substr(0, first_end));
    if (const IncludeBlockWord kind = classify_block_word(first); kind != IncludeBlockWord::None) {
        return {first, line.substr(first_end), kind, first_end};
    }
    if (auto label = scan_label_name(line)) {
        const std::string_view rest = skip_line_blanks(label->rest);
        const std::size_t end = word_end(rest);
        const std::string_view keyword = drop_dot(rest.substr(0, end));
        return {keyword, rest.substr(end), classify_block_word(keyword), first_end};
    }
    return {first, line.substr(first_end), IncludeBlockWord::None, first_end};
}

std::string_view operand_of(std::string_view after) {
    return trim_line_blanks(after.substr(0, after.find(';')));
}

// The line's second word, its first ending at `first_end`.
std::string_view second_word(std::string_view line, std::size_t first_end) {
    const std::string_view rest = skip_line_blanks(line.substr(first_end));
    return rest.substr(0, word_end(rest));
}

} // namespace

std::size_t find_block_word_candidate(std::string_view text, std::size_t from) noexcept {
    const std::size_t size = text.size();
    // Bytes that fold onto 'a'..'z' when bit 5 is set are exactly the ASCII
    // letters.
    auto letter_index = [](char c) {
        return static_cast<unsigned>(static_cast<unsigned char>(c) | 0x20u) - 'a';
    };
    // A candidate is a letter after a non-letter whose pair of letters
    // starts a word of the tracking.
    auto is_candidate = [&](std::size_t i) {
        const unsigned first = letter_index(text[i]);
        const unsigned second = letter_index(text[i + 1]);
        return first < 26 && second < 26 && ((block_word_starts[first] >> second) & 1u) != 0;
    };
    if (from >= size) {
        return size;
    }
    bool after_letter = from > 0 && letter_index(text[from - 1]) < 26;
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen positions a block: only a pair of letters that starts a word
    // of the tracking (see `tracking_pairs`) is looked at, and whether it
    // starts a word is asked of the byte before it. Both bytes are compared
    // with bit 5 set, which folds upper onto lower case and no other byte
    // onto a letter.
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const auto lanes = [](char c) { return _mm_set1_epi8(c); };
    // Lane k of the answer: the pair at `at` + k is one of `tracking_pairs`.
    const auto pairs_at = [&](std::size_t at) {
        const __m128i first = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)), bit5);
        const __m128i second = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1)), bit5);
        const __m128i then_n_r =
            _mm_or_si128(_mm_cmpeq_epi8(second, lanes('n')), _mm_cmpeq_epi8(second, lanes('r')));
        const __m128i after_e =
            _mm_and_si128(_mm_cmpeq_epi8(first, lanes('e')),
                          _mm_or_si128(then_n_r, _mm_cmpeq_epi8(second, lanes('l'))));
        const __m128i after_i =
            _mm_and_si128(_mm_cmpeq_epi8(first, lanes('i')),
                          _mm_or_si128(then_n_r, _mm_cmpeq_epi8(second, lanes('f'))));
        const __m128i after_m =
            _mm_and_si128(_mm_cmpeq_epi8(first, lanes('m')), _mm_cmpeq_epi8(second, lanes('a')));
        const __m128i after_r =
            _mm_and_si128(_mm_cmpeq_epi8(first, lanes('r')), _mm_cmpeq_epi8(second, lanes('e')));
        return _mm_or_si128(_mm_or_si128(after_e, after_i), _mm_or_si128(after_m, after_r));
    };
    // Whether the pair at `at` starts a word that matters to the tracking.
    const auto candidate_at = [&](std::size_t at) {
        const bool word_start = at == from ? !after_letter : letter_index(text[at - 1]) >= 26;
        return word_start && is_candidate(at);
    };
    // The first candidate among the positions `base + k` whose bit k is set
    // in `pairs`, or `size` when none is.
    const auto first_candidate = [&](unsigned pairs, std::size_t base) {
        for (; pairs != 0; pairs &= pairs - 1) {
            const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(pairs));
            if (candidate_at(at)) {
                return at;
            }
        }
        return size;
    };
    // Thirty-two positions a step, tested together, while whole steps remain.
    while (i + 33 <= size) {
        const __m128i low = pairs_at(i);
        const __m128i high = pairs_at(i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            const unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                                   (static_cast<unsigned>(_mm_movemask_epi8(high)) << 16);
            if (const std::size_t at = first_candidate(pairs, i); at != size) {
                return at;
            }
        }
        i += 32;
    }
    while (i + 17 <= size) {
        const auto pairs = static_cast<unsigned>(_mm_movemask_epi8(pairs_at(i)));
        if (const std::size_t at = first_candidate(pairs, i); at != size) {
            return at;
        }
        i += 16;
    }
    after_letter = i == from ? after_letter : letter_index(text[i - 1]) < 26;
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the high bit of each byte lane says whether
        // it is a letter; word starts are letters whose lower lane (the byte
        // before) is not one. Sums stay inside their lane: a lane below
        // 0x80 plus 0x1F or 0x05 is at most 0x9E.
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
        while (i + 9 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t folded = (word | ones * 0x20u) & lows;
            const std::uint64_t at_least_a = folded + ones * (0x80u - 'a');
            const std::uint64_t above_z = folded + ones * (0x80u - 'z' - 1);
            const std::uint64_t letters = at_least_a & ~above_z & ~word & highs;
            std::uint64_t starts = letters & ~((letters << 8) | (after_letter ? 0x80u : 0u));
            while (starts != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(starts)) / 8;
                if (is_candidate(at)) {
                    return at;
                }
                starts &= starts - 1;
            }
            after_letter = (letters >> 63) != 0;
            i += 8;
        }
    }
    for (; i + 1 < size; ++i) {
        const bool letter = letter_index(text[i]) < 26;
        if (letter && !after_letter && is_candidate(i)) {
            return i;
        }
        after_letter = letter;
    }
    return size;
}

bool is_conditional_keyword(std::string_view word) noexcept {
    return classify_block_word(word) == IncludeBlockWord::Conditional;
}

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
        if (digit >= radix || value > (max - digit) / radix) {
            return std::nullopt;
        }
        value = value * radix + digit;
    }
    const auto signed_value = static_cast<std::int64_t>(value);
    return negative ? -signed_value : signed_value;
}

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
    entry.state = ConditionalState::Active;
    conditionals_.push_back(entry);
    set_state(conditionals_.back(), state);
}

void IncludeBlockState::pop_conditional() {
    if (conditionals_.empty()) {
        return;
    }
    set_state(conditionals_.back(), ConditionalState::Active);
    conditionals_.pop_back();
}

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
    const IncludeBlockWord kind = split.kind;

    if (kind == IncludeBlockWord::Macro || equal_ignoring_ascii_case(second_word(line, split.first_end), "MACRO")) {
        ++macro_depth_;
        return true;
    }
    const bool block_keyword = kind != IncludeBlockWord::None;
    if (kind == IncludeBlockWord::EndMacro) {
        if (macro_depth_ > 0) {
            --macro_depth_;
        } else {
            pop_repeat();
        }
        return true;
    }
    if (macro_depth_ > 0) {
        return block_keyword;
    }
    switch (kind) {
    case IncludeBlockWord::EndConditional:
        pop_conditional();
        break;
    case IncludeBlockWord::Else:
        if (!conditionals_.empty()) {
            IncludeConditional& entry = conditionals_.back();
            if (entry.taken) {
                set_state(entry, ConditionalState::Skipped);
            } else if (entry.undecided) {
                set_state(entry, ConditionalState::Undecided);
            } else {
                set_state(entry, ConditionalState::Active);
                entry.taken = true;
            }
        }
        break;
    case IncludeBlockWord::ElseIf:
        if (!conditionals_.empty()) {
            IncludeConditional& entry = conditionals_.back();
            if (entry.taken) {
                set_state(entry, ConditionalState::Skipped);
            } else {
                switch (eval_numeric_conditional(split.keyword, operand_of(split.after))) {
                case IncludeTruth::False:
                    set_state(entry, ConditionalState::Skipped);
                    break;
                case IncludeTruth::Undecided:
                    entry.undecided = true;
                    set_state(entry, ConditionalState::Undecided);
                    break;
                case IncludeTruth::True:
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
        break;
    case IncludeBlockWord::Conditional:
        switch (eval_numeric_conditional(split.keyword, operand_of(split.after))) {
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
        break;
    case IncludeBlockWord::Repeat:
    case IncludeBlockWord::Iterate: {
        bool untouched = in_untouched_repeat() || in_false_region();
        if (!untouched && kind == IncludeBlockWord::Repeat) {
            untouched = parse_int_literal(operand_of(split.after)) == 0;
        }
        push_repeat(untouched);
        break;
    }
    case IncludeBlockWord::EndRepeat:
        pop_repeat();
        break;
    case IncludeBlockWord::None:
    case IncludeBlockWord::Macro:
    case IncludeBlockWord::EndMacro:
        break;
    }
    return block_keyword;
}

} // namespace asm_core
