/*
 * Produces two kinds of warning: register names just past d7 and a7 that the document does not
 * define itself, and immediates too large for a .b or .w instruction. A first pass over the
 * document gathers the names it defines or declares, which leaves the register names worth
 * reporting; a second pass checks each line. Both checks append to one list and stop at
 * kMaxServerWarnings. Columns are counted in UTF-16 units of the full line, while the searches
 * work on bytes.
 */
#include "asm/src/lsp/extra_checks.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/lsp/hover.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_tool::lsp {
namespace {

constexpr std::string_view kCheckSource = "ri-dez-iru";

// Both cases are listed because the search in the code is case-sensitive. Each name is two
// characters long, which the warning's length relies on.
constexpr std::string_view kMissingRegisters[] = {"d8", "d9", "a8", "a9", "D8", "D9", "A8", "A9"};

constexpr std::string_view kDeclarationWords[] = {"XREF",   "XDEF",   "WEAK",   "GLOBAL", "EXTERN", "IMPORT",
                                                  "EXPORT", "PUBLIC", "GLOBL",  "EXTRN",  "ENTRY"};

// Words that, as the second token of a line, define the first one: in "d8 equ 5" the name is d8.
constexpr std::string_view kDefiningWords[] = {
    "=",     "RS",    "DS",    "DC",    "EQU",   "SET",   "REG",   "DCB",   "EQUR",  "FEQU",  "RS.B", "RS.W",
    "RS.L",  "DS.B",  "DS.W",  "DS.L",  "DC.B",  "DC.W",  "DC.L",  "DCB.B", "DCB.W", "DCB.L", "MACRO",
};

bool is_one_of(std::span<const std::string_view> words, std::string_view word) {
    return std::ranges::find(words, word) != words.end();
}

// The names the document defines or declares itself, upper-cased.
std::set<std::string, std::less<>> known_names(const Document& document) {
    std::set<std::string, std::less<>> known;
    for_each_code_line(document, [&](std::uint32_t, std::string_view line, std::string_view code,
                                     std::string_view trimmed) {
        // The tokens and `rest` are views into `upper`, which has to outlive them. Taking token 0
        // relies on the line holding some code.
        const std::string upper = asm_core::ascii_upper_string(trimmed);
        const std::vector<std::string_view> upper_tokens = split_tokens(upper);
        if (is_one_of(kDeclarationWords, strip_leading(upper_tokens[0], '.'))) {
            const std::size_t first_end = upper.find(upper_tokens[0]) + upper_tokens[0].size();
            std::string_view rest = trim_blanks(std::string_view(upper).substr(first_end));
            // The names are split at commas: "xref d8, a9:" adds D8 and A9.
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                const std::string_view piece = without_trailing_colons(trim_blanks(rest.substr(0, comma)));
                if (!piece.empty()) known.emplace(piece);
                // Must come before the remove_prefix: npos + 1 is 0, so nothing would be removed
                // and the loop would not end.
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            return;
        }
        // A label does not end the tests, since the same line may also define a name through its
        // second token.
        if (const auto label = parse_label_definition(line, code)) {
            known.insert(asm_core::ascii_upper_string(label->name));
        }
        const std::vector<std::string_view> tokens = split_tokens(trimmed);
        if (tokens.size() < 2) return;
        // Here the name follows the keyword, as in "macro d8"; the form "d8 macro" is caught by
        // kDefiningWords below.
        if (asm_core::equal_ignoring_ascii_case(tokens[0], "macro")) {
            const std::string_view name = without_trailing_colons(tokens[1]);
            if (!name.empty()) known.insert(asm_core::ascii_upper_string(name));
            return;
        }
        const std::string_view name = without_trailing_colons(tokens[0]);
        if (!name.empty() && is_one_of(kDefiningWords, asm_core::ascii_upper_string(tokens[1]))) {
            known.insert(asm_core::ascii_upper_string(name));
        }
    });
    return known;
}

// Whether a register name at `at` in the code part stands alone; quotes
// before it are counted by the caller.
bool is_register_use(std::string_view code, std::size_t at, std::size_t length) {
    // A letter, digit, quote, '$', '.', '@' or '_' before the name makes it part of something
    // longer, as in the hex number $d8. After it a letter, digit, quote or '_' does the same, as
    // in d80, but a dot does not, so d8.w is a use.
    if (at > 0) {
        const char32_t c = char_before(code, at);
        if (is_letter_or_digit(c) || c == U'"' || c == U'$' || c == U'\'' || c == U'.' || c == U'@' || c == U'_') {
            return false;
        }
    }
    if (at + length < code.size()) {
        const char32_t c = atari_text::utf8::decode_at(code, at + length).code_point;
        if (is_letter_or_digit(c) || c == U'\'' || c == U'_' || c == U'"') return false;
    }
    return true;
}

// The UTF-16 column of byte offsets into one line, asked in rising order:
// a line of many findings is walked once.
class ColumnCursor {
 public:
    explicit ColumnCursor(std::string_view line) : line_(line) {}

    std::uint32_t column_at(std::size_t at) {
        // A smaller offset than the last restarts from the beginning of the line: still right,
        // only slower.
        if (at < walked_) {
            walked_ = 0;
            units_ = 0;
        }
        // Only the stretch since the last call is counted. If a line starts with U+00E9 and a
        // blank, the next character is at byte 3 but column 2.
        units_ += utf16_len(line_.substr(walked_, at - walked_));
        walked_ = at;
        return units_;
    }

 private:
    std::string_view line_;
    std::size_t walked_ = 0;
    std::uint32_t units_ = 0;
};

Diagnostic warning(std::uint32_t line, std::uint32_t start, std::uint32_t length, std::string code,
                   std::string message) {
    return Diagnostic{Range{{line, start}, {line, start + length}}, kSeverityWarning, std::move(code),
                      std::string(kCheckSource), std::move(message)};
}

// The server's warnings stop where the assembler's reports do.
constexpr std::size_t kMaxServerWarnings = asm_core::diagnostic_limit;

// The register names a document leaves undefined, looked up once for all its lines.
std::vector<std::string_view> missing_registers(const std::set<std::string, std::less<>>& known) {
    // The result views the constant names and not `known`, so it may outlive the set.
    std::vector<std::string_view> missing;
    for (const std::string_view name : kMissingRegisters) {
        if (!known.contains(asm_core::ascii_upper_string(name))) missing.push_back(name);
    }
    return missing;
}

void check_registers(std::string_view line, std::string_view code, std::uint32_t line_number,
                     std::span<const std::string_view> missing, std::vector<Diagnostic>& out) {
    for (const std::string_view name : missing) {
        // Made anew for each name, because offsets rise only within one name's search. Offsets
        // found in `code` are used in `line`, so the two must start at the same character.
        ColumnCursor columns(line);
        std::size_t counted = 0;
        std::size_t double_quotes = 0;
        std::size_t single_quotes = 0;
        for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + name.size())) {
            // Only the quotes since the last match are counted and added to the totals, so the
            // line is not rescanned for each match.
            const std::string_view between = code.substr(counted, at - counted);
            double_quotes += static_cast<std::size_t>(std::ranges::count(between, '"'));
            single_quotes += static_cast<std::size_t>(std::ranges::count(between, '\''));
            counted = at;
            // An odd count means a string is still open: in `dc.b "use d8"` one quote comes before
            // d8, so it is text.
            if (double_quotes % 2 != 0 || single_quotes % 2 != 0) continue;
            if (!is_register_use(code, at, name.size())) continue;
            if (out.size() >= kMaxServerWarnings) return;
            out.push_back(warning(line_number, columns.column_at(at), 2, "invalid-register",
                                  fmt::format("'{}' is not a valid 68000 register (d0-d7, a0-a7). It is treated "
                                              "as an external memory address; if this is an external label, "
                                              "declare it with 'xref {}'.",
                                              name, name)));
        }
    }
}

void check_immediates(std::string_view line, std::string_view operands, bool byte_size,
                      std::uint32_t line_number, std::vector<Diagnostic>& out) {
    ColumnCursor columns(line);
    std::size_t search_from = 0;
    while (out.size() < kMaxServerWarnings) {
        const std::size_t comma = operands.find(',');
        const std::string_view piece = trim_blanks(operands.substr(0, comma));
        if (piece.starts_with('#')) {
            // An immediate that is not a number literal has no value here and is passed over.
            const auto value = parse_number_literal(piece.substr(1));
            // Each range spans both the signed and the unsigned reading: for a byte -128 and 255
            // pass, -129 and 256 do not; for a word 65535 passes and 65536 does not.
            const bool too_big = value && (byte_size ? (*value < -128 || *value > 255)
                                                     : (*value < -32768 || *value > 65535));
            if (too_big) {
                // The pieces come in line order, so each is looked for after the last.
                const std::size_t at = line.find(piece, search_from);
                // A piece not found as written in the line has no column to point at and gives no
                // warning.
                if (at != std::string_view::npos) {
                    search_from = at + piece.size();
                    const std::string message =
                        byte_size ? fmt::format("Immediate value {} ({}) exceeds 8-bit range (-128..255) for byte "
                                                "operation.",
                                                *value, hex_form(*value))
                                  : fmt::format("Immediate value {} ({}) exceeds 16-bit range (-32768..65535) for "
                                                "word operation.",
                                                *value, hex_form(*value));
                    out.push_back(warning(line_number, columns.column_at(at), utf16_len(piece),
                                          "immediate-overflow", message));
                }
            }
        }
        // The last piece ends the loop here, before npos + 1 could wrap to 0 and repeat it.
        if (comma == std::string_view::npos) break;
        operands.remove_prefix(comma + 1);
    }
}

}  // namespace

std::vector<Diagnostic> run_extra_line_checks(const Document& document) {
    const std::vector<std::string_view> missing = missing_registers(known_names(document));
    std::vector<Diagnostic> out;
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count && out.size() < kMaxServerWarnings; ++i) {
        // Dereferenced without a test because i stays below line_count, where line_text has a
        // value.
        const std::string_view line = *document.line_text(i);
        const std::string_view code = code_part(line);
        const std::vector<std::string_view> tokens = split_tokens(code);
        if (tokens.empty()) continue;
        // Finds the token that is the instruction. In "loop: move.b #300,d0" and, from column 0,
        // "loop move.b #300,d0" it is token 1; on an indented line without a colon it is token 0.
        std::size_t instruction = 0;
        if (tokens[0].ends_with(':')) {
            if (tokens.size() == 1) continue;
            instruction = 1;
        } else if (!starts_with_blank(line) && tokens.size() > 1) {
            instruction = 1;
        }
        const std::string word = asm_core::ascii_upper_string(tokens[instruction]);
        // The size comes from the suffix alone, so .l and unsized instructions have their
        // registers checked but not their immediates.
        const bool byte_size = word.size() >= 2 && word.ends_with(".B");
        const bool word_size = word.size() >= 2 && word.ends_with(".W");

        check_registers(line, code, i, missing, out);
        if (byte_size || word_size) {
            check_immediates(line, join_tokens(tokens, instruction + 1), byte_size, i, out);
        }
    }
    return out;
}

}  // namespace asm_tool::lsp
