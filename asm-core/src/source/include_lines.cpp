/*
 * Decides whether one source line pulls in another file or names a search directory, and cuts out
 * the path and any labels before it. Searching and parsing are separate stages: the pair search
 * finds candidate positions, the keyword check confirms them, and parse_include_line parses just
 * the lines that pass, first as a bare directive and then behind labels. The functions keep no
 * state between calls. Searches answer the text's size for "not found", so callers compare with
 * that. Label scans and INCDIR directories are views into the caller's text, while include paths
 * and label prefixes are strings of their own.
 */
#include "asm-core/src/source/include_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "host/src/whitespace.hpp"

namespace asm_core {

namespace {

// Leading Unicode white space removed. Lines almost always start with ASCII,
// which is settled here without the general trimmer.
std::string_view trim_unicode_start(std::string_view text) {
    // ASCII blanks go one at a time; the first byte beyond ASCII hands the rest to the general
    // trimmer, which settles it in one call.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            const std::string_view trimmed = host::trim_unicode_whitespace(text);
            // The general trimmer also cuts the end, so its result serves just to tell where the
            // text starts; the cut is made on `text`, which keeps its trailing blanks.
            return trimmed.empty()
                       ? std::string_view()
                       : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
        }
        // The range from tab to CR also takes in LF, vertical tab and form feed.
        if (c != ' ' && (c < '\t' || c > '\r')) {
            break;
        }
        text.remove_prefix(1);
    }
    return text;
}

// Mirror of the start trim: the leading blanks are counted back in, so the result still begins
// where `text` begins.
std::string_view trim_unicode_end(std::string_view text) {
    const std::string_view trimmed = host::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return {};
    }
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A bare GET operand such as "move.l" is an instruction, not a file.
bool names_statement_keyword(std::string_view operand) {
    // The base ends at the first dot, so "move.l" is looked up as "move"; the lookup therefore
    // also matches a file such as "move.i", which a GET has to write in quotes or with a
    // separator.
    const std::string_view base = operand.substr(0, operand.find('.'));
    const UpperName upper = upper_name_32(base);
    return is_instruction_mnemonic(upper) || is_directive_name(upper);
}

// `trimmed` must not be empty, since its first byte is read unchecked; both callers test for that
// first.
bool is_comment_line(std::string_view trimmed, bool star_comments) {
    return trimmed.front() == ';' || (star_comments && trimmed.front() == '*');
}

} // namespace

std::string normalize_include_path(std::string_view text) {
    std::string path;
    path.reserve(text.size());
    for (char c : text) {
        const bool separator = c == '/' || c == '\\';
        // Looking at the last byte written, not the last one read, joins mixed runs too: "a\\/b"
        // becomes "a/b". A leading run shrinks to one '/', so an absolute path stays absolute.
        if (separator && !path.empty() && path.back() == '/') {
            continue;
        }
        path.push_back(separator ? '/' : c);
    }
    return path;
}

bool is_source_include_path(std::string_view path) noexcept {
    constexpr std::array<std::string_view, 6> suffixes = {".s", ".i", ".asm", ".inc", ".mac",
                                                          ".defs"};
    // Just the ending is compared, so "DEFS.INC" passes and "defs.inc.bak" does not.
    return std::ranges::any_of(suffixes, [&](std::string_view suffix) {
        return path.size() >= suffix.size() &&
               equal_ignoring_ascii_case(path.substr(path.size() - suffix.size()), suffix);
    });
}

// `text` has to start at the directive itself: a leading blank leaves an empty keyword, which is
// refused. Each early return means "not an include", and none of them reports an error.
std::optional<IncludeDirective> parse_include_directive(std::string_view text) {
    IncludeDirective directive;
    if (!text.empty() && text.front() == '#') {
        directive.hash_form = true;
        // Blanks may stand between the '#' and the keyword, as in "#  include".
        text = trim_unicode_start(text.substr(1));
    }
    bool dotted = false;
    if (!text.empty() && text.front() == '.') {
        dotted = true;
        text.remove_prefix(1);
    }
    const std::size_t keyword_end = std::ranges::find_if(text, is_line_blank) - text.begin();
    // A keyword that runs to the end of the text has no operand. This also refuses a quote written
    // directly against the keyword, because the keyword is cut at the first blank.
    if (keyword_end >= text.size()) {
        return std::nullopt;
    }
    const std::string_view keyword = text.substr(0, keyword_end);
    // GET counts without a dot, while INCLUDE is accepted with or without one.
    if (equal_ignoring_ascii_case(keyword, "get") && !dotted) {
        directive.get_form = true;
    } else if (!equal_ignoring_ascii_case(keyword, "include")) {
        return std::nullopt;
    }
    std::string_view operand = trim_unicode_start(text.substr(keyword_end));
    if (operand.empty() || operand.front() == ';') {
        return std::nullopt;
    }
    std::string_view path;
    if (operand.front() == '"' || operand.front() == '\'') {
        // The path closes at the same quote character that opened it, so "it's.i" in double quotes
        // keeps its apostrophe. Whatever follows the closing quote is ignored, and the checks on
        // bare operands below do not apply to quoted ones.
        const std::size_t close = operand.find(operand.front(), 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        path = operand.substr(1, close - 1);
    } else {
        const std::size_t end = std::ranges::find_if(operand, is_line_blank) - operand.begin();
        path = operand.substr(0, end);
        const std::string_view after = trim_unicode_start(operand.substr(end));
        // After a bare GET operand just a comment may follow; other text there means the line is
        // something else. INCLUDE ignores what follows its path.
        if (directive.get_form && !after.empty() && after.front() != '*' && after.front() != ';') {
            return std::nullopt;
        }
        // A bare operand needs a dot or a separator to count as a path: "include macros.i" is
        // taken, "include macros" is not.
        if (path.find_first_of("./\\") == std::string_view::npos) {
            return std::nullopt;
        }
        // A separator settles that the operand is a path, so the mnemonic and directive lookup is
        // left to plain dotted names.
        if (directive.get_form && path.find_first_of("/\\") == std::string_view::npos &&
            names_statement_keyword(path)) {
            return std::nullopt;
        }
    }
    directive.path = normalize_include_path(path);
    // The '#' form is held to source suffixes, so a C header such as "#include <stdio.h>" is not
    // treated as an assembler include.
    if (directive.hash_form && !is_source_include_path(directive.path)) {
        return std::nullopt;
    }
    return directive;
}

// The label keeps its colons and any blanks before them, and callers read its last byte to tell
// "name:" from a bare name.
std::optional<LabelScan> scan_label_name(std::string_view text) {
    std::size_t pos = 0;
    bool numeric = false;
    if (!text.empty() && is_decimal_digit(text.front())) {
        numeric = true;
        while (pos < text.size() && is_decimal_digit(text[pos])) ++pos;
        // At most one '$' belongs to a number: "10$:" is a label, "10$$:" is not.
        if (pos < text.size() && text[pos] == '$') ++pos;
    } else if (!text.empty() && (is_ascii_alpha(text.front()) || text.front() == '.' ||
                                 text.front() == '@' || text.front() == '_')) {
        ++pos;
        while (pos < text.size() && (is_ascii_alpha(text[pos]) || is_decimal_digit(text[pos]) ||
                                     text[pos] == '_' || text[pos] == '.' || text[pos] == '$' ||
                                     text[pos] == '@')) {
            ++pos;
        }
    } else {
        return std::nullopt;
    }
    // The name's end is kept apart from `pos`, which moves on over blanks to look for a colon.
    const std::size_t name_end = pos;
    while (pos < text.size() && is_line_blank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        std::size_t after = pos;
        while (after < text.size() && is_line_blank(text[after])) ++after;
        // A second colon may stand after blanks. When there is none, `pos` stays just behind the
        // first colon and the blanks go to `rest`.
        if (after < text.size() && text[after] == ':') {
            pos = after + 1;
        }
        return LabelScan{text.substr(0, pos), text.substr(pos)};
    }
    // Without a colon, at least one blank must follow the name, and a number does not qualify. A
    // name that reaches the end of the text is therefore no label here.
    if (!numeric && pos > name_end) {
        return LabelScan{text.substr(0, name_end), text.substr(name_end)};
    }
    return std::nullopt;
}

// `a` and `b` must already be lower case: the text's bytes are folded here but these two are not,
// and an upper-case letter would match nothing. A `from` at or past the end gives the size.
std::size_t find_either_letter(std::string_view text, std::size_t from, char a, char b) noexcept {
    // Setting bit 5 of a byte folds an upper-case letter onto its lower
    // case and no other byte onto a letter. A word of eight folded bytes
    // holds `a` where a byte of (word ^ a in every byte) is zero. The
    // borrow test below may also flag bytes above a true zero, never below
    // one, so on a little-endian load its lowest flag is the first match.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // Subtracting one from a zero byte sets its top bit, and `~word` drops bytes whose top bit was
    // set before the subtraction.
    const auto zero_flags = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
    const std::uint64_t every_a = ones * static_cast<unsigned char>(a);
    const std::uint64_t every_b = ones * static_cast<unsigned char>(b);
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen folded bytes a step, each compared whole with both letters:
    // the lowest lane of either match is the first.
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i lanes_a = _mm_set1_epi8(a);
    const __m128i lanes_b = _mm_set1_epi8(b);
    while (i + 16 <= size) {
        const __m128i block = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), bit5);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, lanes_a), _mm_cmpeq_epi8(block, lanes_b))));
        if (mask != 0) {
            // Bit k of the mask stands for lane k, so the count of trailing zeros is the offset of
            // the first match.
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
        i += 16;
    }
#endif
    while (i + 8 <= size) {
        std::uint64_t word = 0;
        // The copy reads eight bytes from an address of any alignment without breaking the
        // aliasing rules.
        std::memcpy(&word, text.data() + i, sizeof word);
        word |= ones * 0x20u;
        const std::uint64_t flags = zero_flags(word ^ every_a) | zero_flags(word ^ every_b);
        if (flags != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                // The lowest flag of the union is the lower of the two
                // tests' lowest flags, both exact.
                return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            }
            // In other byte orders the lowest flag need not be the first match, so the byte loop
            // below goes over this word again from `i`.
            break;
        }
        i += 8;
    }
    for (; i < size; ++i) {
        const char c = static_cast<char>(text[i] | 0x20);
        if (c == a || c == b) {
            return i;
        }
    }
    return size;
}

std::size_t find_either_pair(std::string_view text, std::size_t from, char a0, char a1, char b0,
                             char b1) noexcept {
    const auto fold = [](char c) { return static_cast<char>(c | 0x20); };
    // Folding the sought bytes as well lets callers pass either case. For letters the test is
    // exact; some other bytes merge, such as '[' with '{', so a hit on those still has to be
    // checked by the caller.
    a0 = fold(a0);
    a1 = fold(a1);
    b0 = fold(b0);
    b1 = fold(b1);
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    // Lane k of the two loads holds the pair starting at i + k. The second
    // load is made only where a first letter matched: in most text the
    // letters sought are rare, and a block without them costs one compare
    // per letter.
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i first_a = _mm_set1_epi8(a0);
    const __m128i second_a = _mm_set1_epi8(a1);
    const __m128i first_b = _mm_set1_epi8(b0);
    const __m128i second_b = _mm_set1_epi8(b1);
    const auto load = [&text](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    };
    // Sixty-four positions a step while whole steps remain: where none of
    // them holds a first letter (most of a source for rare letters) the step
    // costs one test of the four blocks together; else the four blocks'
    // pairs are tested together, and only a step holding a pair is taken
    // apart for its lowest.
    while (i + 65 <= size) {
        // The step needs 65 bytes for 64 positions: the second bytes of the last block are loaded
        // from i + 49 to i + 64.
        const __m128i first0 = _mm_or_si128(load(i), bit5);
        const __m128i first1 = _mm_or_si128(load(i + 16), bit5);
        const __m128i first2 = _mm_or_si128(load(i + 32), bit5);
        const __m128i first3 = _mm_or_si128(load(i + 48), bit5);
        const __m128i a_0 = _mm_cmpeq_epi8(first0, first_a);
        const __m128i a_1 = _mm_cmpeq_epi8(first1, first_a);
        const __m128i a_2 = _mm_cmpeq_epi8(first2, first_a);
        const __m128i a_3 = _mm_cmpeq_epi8(first3, first_a);
        const __m128i b_0 = _mm_cmpeq_epi8(first0, first_b);
        const __m128i b_1 = _mm_cmpeq_epi8(first1, first_b);
        const __m128i b_2 = _mm_cmpeq_epi8(first2, first_b);
        const __m128i b_3 = _mm_cmpeq_epi8(first3, first_b);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(a_0, b_0), _mm_or_si128(a_1, b_1)),
                                         _mm_or_si128(_mm_or_si128(a_2, b_2), _mm_or_si128(a_3, b_3)));
        if (_mm_movemask_epi8(any) != 0) {
            // A lane survives when its first byte matched and the byte after it matches the
            // partner of that same letter, so 'g' followed by 'n' is no hit for "ge" or "in".
            const auto pairs = [&](__m128i starts_a, __m128i starts_b, std::size_t at) {
                const __m128i second = _mm_or_si128(load(at + 1), bit5);
                return _mm_or_si128(_mm_and_si128(starts_a, _mm_cmpeq_epi8(second, second_a)),
                                    _mm_and_si128(starts_b, _mm_cmpeq_epi8(second, second_b)));
            };
            const __m128i hits0 = pairs(a_0, b_0, i);
            const __m128i hits1 = pairs(a_1, b_1, i + 16);
            const __m128i hits2 = pairs(a_2, b_2, i + 32);
            const __m128i hits3 = pairs(a_3, b_3, i + 48);
            const __m128i any_hit =
                _mm_or_si128(_mm_or_si128(hits0, hits1), _mm_or_si128(hits2, hits3));
            if (_mm_movemask_epi8(any_hit) != 0) {
                const auto bits = [](__m128i hits) {
                    return static_cast<std::uint64_t>(
                        static_cast<unsigned>(_mm_movemask_epi8(hits)));
                };
                // Each block fills sixteen bits in text order, so lane 5 of the third block is bit
                // 37 and the answer is i + 37.
                const std::uint64_t mask = bits(hits0) | (bits(hits1) << 16) |
                                           (bits(hits2) << 32) | (bits(hits3) << 48);
                return i + static_cast<std::size_t>(std::countr_zero(mask));
            }
        }
        // Position i + 63 has been tested together with the byte at i + 64, so a pair lying across
        // two steps is not lost.
        i += 64;
    }
    // The same scheme for one block: sixteen positions and one more byte for the last pair.
    while (i + 17 <= size) {
        const __m128i first = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), bit5);
        const __m128i starts_a = _mm_cmpeq_epi8(first, first_a);
        const __m128i starts_b = _mm_cmpeq_epi8(first, first_b);
        if (_mm_movemask_epi8(_mm_or_si128(starts_a, starts_b)) != 0) {
            const __m128i second = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1)), bit5);
            const __m128i hits =
                _mm_or_si128(_mm_and_si128(starts_a, _mm_cmpeq_epi8(second, second_a)),
                             _mm_and_si128(starts_b, _mm_cmpeq_epi8(second, second_b)));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(mask));
            }
        }
        i += 16;
    }
#endif
    // The remaining positions, or all of them without SSE2. The last byte of the text cannot start
    // a pair, so it is not tried.
    for (; i + 1 < size; ++i) {
        const char first = fold(text[i]);
        const char second = fold(text[i + 1]);
        if ((first == a0 && second == a1) || (first == b0 && second == b1)) {
            return i;
        }
    }
    return size;
}

// Word borders are not looked at: the "get" inside "target" counts. A true answer therefore means
// that the line deserves parsing, not that it holds a directive.
bool is_include_keyword_at(std::string_view text, std::size_t at) noexcept {
    constexpr std::string_view include = "include";
    // Three bytes are the shortest keyword, and this bound covers the direct reads of the two
    // bytes after `at`.
    if (at + 3 > text.size()) {
        return false;
    }
    if ((text[at] | 0x20) == 'g') {
        return to_ascii_lower(text[at + 1]) == 'e' && to_ascii_lower(text[at + 2]) == 't';
    }
    // Near the end of the text the piece comes out shorter than seven bytes and so compares
    // unequal.
    return equal_ignoring_ascii_case(text.substr(at, include.size()), include);
}

std::size_t find_include_keyword(std::string_view text, std::size_t from) noexcept {
    const std::size_t size = text.size();
    // The condition ends the loop both when no pair is left, since the size plus three exceeds the
    // size, and when a pair stands too close to the end for any keyword.
    for (std::size_t i = find_either_pair(text, from, 'g', 'e', 'i', 'n'); i + 3 <= size;
         i = find_either_pair(text, i + 1, 'g', 'e', 'i', 'n')) {
        if (is_include_keyword_at(text, i)) return i;
    }
    return size;
}

bool mentions_include_keyword(std::string_view text) noexcept {
    return find_include_keyword(text, 0) != text.size();
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view word,
                                  std::size_t anchor) noexcept {
    const std::size_t size = text.size();
    // A word of one letter has no pair to search for, and an empty word is found in any text.
    if (word.size() < 2) {
        return word.empty() || find_either_letter(text, 0, word[0], word[0]) != size;
    }
    // An anchor at or past the last byte falls back to the last two bytes: for "inconce" anchor 0
    // searches "in" and anchor 6 searches "ce".
    const std::size_t pair = anchor + 1 < word.size() ? anchor : word.size() - 2;
    const char first = word[pair];
    const char second = word[pair + 1];
    // Starting at `pair` keeps `i - pair` from going below zero, as an earlier hit would put the
    // word's start before the text. One pair is passed twice because the search takes two.
    for (std::size_t i = find_either_pair(text, pair, first, second, first, second); i < size;
         i = find_either_pair(text, i + 1, first, second, first, second)) {
        const std::size_t start = i - pair;
        if (start + word.size() <= size &&
            equal_ignoring_ascii_case(text.substr(start, word.size()), word)) {
            return true;
        }
    }
    return false;
}

std::optional<IncludeLine> parse_include_line(std::string_view line, bool star_comments) {
    // This test comes first because it is cheap and settles lines without either keyword before
    // any trimming or label scanning.
    if (!mentions_include_keyword(line)) {
        return std::nullopt;
    }
    line = trim_unicode_start(line);
    // Where no token can start, the lexer passes over bytes beyond ASCII
    // (with a warning): a line that begins with them holds what follows.
    while (!line.empty() && static_cast<unsigned char>(line.front()) >= 0x80) {
        // One byte goes per pass, followed by any blanks behind it. What is dropped here does not
        // reach the label prefix, which is cut from the shortened line.
        line = trim_unicode_start(line.substr(1));
    }
    if (line.empty() || is_comment_line(line, star_comments)) {
        return std::nullopt;
    }
    std::string_view undotted = line.front() == '.' ? line.substr(1) : line;
    // Without this check "iif" and a blank would pass as a bare label in the scan below. The byte
    // after it is tested so that longer names such as "iifoo" remain usable as labels.
    if (starts_with_ignoring_case(undotted, "iif") &&
        (undotted.size() == 3 || is_line_blank(undotted[3]))) {
        return std::nullopt;
    }
    auto to_line = [](IncludeDirective&& directive, std::optional<std::string> prefix) {
        return IncludeLine{std::move(directive.path), directive.hash_form, directive.get_form,
                           std::move(prefix)};
    };
    // The bare directive has to be tried before labels, since "include" followed by a blank would
    // itself scan as a label.
    if (auto directive = parse_include_directive(line)) {
        return to_line(std::move(*directive), std::nullopt);
    }
    // Labels before the directive: the first may stand alone; every further
    // one must end in a colon, as must the one before it.
    std::string_view rest = line;
    // "a: b: include x.i" passes with both labels and "start include x.i" with one, while "a: b
    // include x.i" fails at the second label, which has no colon. A label takes at least one byte,
    // so the loop ends.
    for (bool first = true;; first = false) {
        const std::optional<LabelScan> label = scan_label_name(rest);
        if (!label || (!first && label->label.back() != ':')) {
            return std::nullopt;
        }
        rest = trim_unicode_start(label->rest);
        if (auto directive = parse_include_directive(rest)) {
            // `rest` is still a view into `line`, so the pointer distance is the length of
            // everything before the directive: 6 for "a: b: include x.i", trimmed to the prefix
            // "a: b:".
            const auto prefix_length = static_cast<std::size_t>(rest.data() - line.data());
            return to_line(std::move(*directive), std::string(trim_unicode_end(line.substr(0, prefix_length))));
        }
        if (label->label.back() != ':') {
            return std::nullopt;
        }
    }
}

// Unlike an include, INCDIR is looked for at the start of the line, without labels before it. The
// result points into `line`, so it lasts no longer than the caller's text.
std::optional<std::string_view> parse_incdir_line(std::string_view line, bool star_comments) {
    line = trim_unicode_start(line);
    if (line.empty() || is_comment_line(line, star_comments)) {
        return std::nullopt;
    }
    if (line.front() == '.') {
        line.remove_prefix(1);
    }
    // Emptiness is tested again because the line may have been a lone dot. The first letter then
    // turns away most other lines before the full comparison.
    if (line.empty() || (line.front() | 0x20) != 'i') {
        return std::nullopt;
    }
    constexpr std::string_view keyword = "incdir";
    // The size is tested before the byte after the keyword is read, and that byte must be a blank,
    // so "incdirs" does not match.
    if (!starts_with_ignoring_case(line, keyword) || line.size() == keyword.size() ||
        !is_line_blank(line[keyword.size()])) {
        return std::nullopt;
    }
    const std::string_view operand = trim_unicode_start(line.substr(keyword.size()));
    std::string_view directory;
    if (!operand.empty() && (operand.front() == '"' || operand.front() == '\'')) {
        const std::size_t close = operand.find(operand.front(), 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        directory = operand.substr(1, close - 1);
    } else {
        directory = operand.substr(0, std::ranges::find_if(operand, is_line_blank) - operand.begin());
    }
    // Covers both a missing operand and an empty pair of quotes.
    if (directory.empty()) {
        return std::nullopt;
    }
    return directory;
}

// Lines are judged one by one without block tracking, so an include inside a macro body or a false
// conditional counts too. The search stops at the first hit.
bool has_include_directive(std::string_view text, bool star_comments) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Lines are split at LF alone, and the CR of a CR LF ending is taken off here.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (parse_include_line(line, star_comments)) {
            return true;
        }
        // For a last line without LF this lands one past the size, which ends the loop.
        pos = end + 1;
    }
    return false;
}

} // namespace asm_core
