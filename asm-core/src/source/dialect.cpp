/*
 * Answers two questions about a dialect: how it is named and invoked, and which one a source text
 * seems to use. The first is a lookup by the enum's number in constant tables. The second runs a
 * fixed series of marker tests over the text; the first hit decides, so the order of the tests
 * ranks the dialects when a text carries markers of several. Tests bound to line starts share one
 * line walker, which hands over lines without their leading white space and stops as soon as a
 * test answers true.
 */
#include "asm-core/src/source/dialect.hpp"

#include <array>

#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "host/src/whitespace.hpp"

namespace asm_core {

namespace {

// A row's position is its key. The views point at string literals, which live as long as the
// program, so callers may keep them.
constexpr DialectInfo dialect_rows[] = {
    {Dialect::Vasm, "Vasm", "vasm", "vasm Motorola syntax (default)"},
    {Dialect::Devpac1, "Devpac1", "devpac1",
     "Devpac ST v1 / GenST \u2014 C precedence, GenST1 era warnings"},
    {Dialect::Devpac2, "Devpac2", "devpac2",
     "Devpac 2 / GenST2 \u2014 C precedence, GenST2 era warnings"},
    {Dialect::Devpac3, "Devpac3", "devpac3", "Devpac 3 / GenST3 (`devpac` aliases here)"},
    {Dialect::Lattice, "Lattice", "lattice",
     "Lattice C ASM \u2014 CSECT sections, no implicit insn alignment"},
    {Dialect::PureC, "PureC", "purec",
     "Pure C Assembler \u2014 colon-required labels, .GLOBL/.EXTERN"},
    {Dialect::TurboAsm, "TurboAsm", "turboasm",
     "Turbo Assembler \u2014 @@ locals, named macro params, BLKB/BLKW/BLKL"},
    {Dialect::Gas, "Gas", "gas",
     "GNU Assembler (GAS) m68k \u2014 | comments, 0x/0b literals, %reg prefix"},
    {Dialect::Madmac, "Madmac", "madmac",
     "Atari MADMAC \u2014 ?N macros, ^^defined, .iif, :: exports"},
    {Dialect::Rmac, "Rmac", "rmac",
     "Modern RMAC \u2014 .68000 CPU dirs, LTR precedence, RMAC .opt strings"},
    {Dialect::Alcyon, "Alcyon", "alcyon",
     "DR AS68 / Alcyon \u2014 no macros; use --obj=dri for DRI objects"},
    {Dialect::Sozobon, "Sozobon", "sozobon",
     "Sozobon jas \u2014 Alcyon-compatible; colon labels; no macros; --obj=dri"},
    {Dialect::Josy, "Josy", "josy",
     "Josy \u2014 Sozobon Mot + FPU/`muls.l`/`linea`; defaults --cpu=68020 --fpu=68881"},
    {Dialect::Mwc, "Mwc", "mwc", "Mark Williams C `as` \u2014 Lexicon Mot; use --obj=lout"},
    {Dialect::AssemPro, "AssemPro", "assempro",
     "AssemPro \u2014 `\\locals`, `?` MSB, `ALIGN`; GEM assemble deferred"},
    {Dialect::GfaAsm, "GfaAsm", "gfaasm",
     "GFA-Assembler \u2014 mandatory `label:`; ASCII `.IS` only; GEM assemble deferred"},
    {Dialect::Brainstorm, "Brainstorm", "brainstorm",
     "Brainstorm Assemble \u2014 Devpac3 + Pure/MadMac extras; --obj=dri"},
    {Dialect::Metacomco, "Metacomco", "metacomco", "Metacomco Macro Assembler (ST SDK)"},
    {Dialect::GstAsm, "GstAsm", "gstasm", "GST-ASM (historical; not the same as --obj=gst)"},
    {Dialect::Seka, "Seka", "seka", "K-Seka / A-SEKA"},
    {Dialect::Aztec, "Aztec", "aztec", "Aztec C M68k asm \u2014 CSEG/DSEG sections"},
    {Dialect::Mri, "Mri", "mri", "GAS MRI / Microtec ASM68K compatibility mode"},
    {Dialect::Genpc, "Genpc", "genpc",
     "sc68 / Pellandor-OVR GenPC-family syntax (brace macros, flat `.bin`)"},
    {Dialect::Easyrider, "Easyrider", "easyrider",
     "Merivane EasyRider Macro Assembler (ER68_ASS)"},
};

// The order check below looks only at rows that exist: a table short of its last row would pass it
// and then be read past its end.
static_assert(std::size(dialect_rows) == dialect_count);

static_assert(rows_in_dialect_order(dialect_rows));

// The usual output options of each dialect after its "--dialect=" argument.
struct EquivalentArgs {
    // Read by the compile-time order check alone; the lookup goes by position.
    Dialect id;
    std::array<std::string_view, 2> args;
    // How many entries of `args` are in use. The others are empty views and must not reach a
    // command line.
    std::size_t count;
};

// AssemPro and GfaAsm have a count of 0, so their list is the `--dialect=` argument alone.
constexpr EquivalentArgs equivalent_arg_rows[] = {
    {Dialect::Vasm, {"--raw", "--no-opt-size"}, 2},
    {Dialect::Devpac1, {"--prg", "--strip"}, 2},
    {Dialect::Devpac2, {"--obj=dri"}, 1},
    {Dialect::Devpac3, {"--obj=dri"}, 1},
    {Dialect::Lattice, {"--obj=hunk"}, 1},
    {Dialect::PureC, {"--obj=purec"}, 1},
    {Dialect::TurboAsm, {"--prg", "--strip"}, 2},
    {Dialect::Gas, {"--obj=elf"}, 1},
    {Dialect::Madmac, {"--obj=dri"}, 1},
    {Dialect::Rmac, {"--obj=elf", "--sym-order=discovery"}, 2},
    {Dialect::Alcyon, {"--obj=dri", "--long-addresses"}, 2},
    {Dialect::Sozobon, {"--obj=dri"}, 1},
    {Dialect::Josy, {"--obj=dri"}, 1},
    {Dialect::Mwc, {"--obj=lout"}, 1},
    {Dialect::AssemPro, {}, 0},
    {Dialect::GfaAsm, {}, 0},
    {Dialect::Brainstorm, {"--obj=dri"}, 1},
    {Dialect::Metacomco, {"--obj=gst"}, 1},
    {Dialect::GstAsm, {"--raw"}, 1},
    {Dialect::Seka, {"--obj=seka"}, 1},
    {Dialect::Aztec, {"--obj=dri"}, 1},
    {Dialect::Mri, {"--obj=elf"}, 1},
    {Dialect::Genpc, {"--raw", "--no-opt-size"}, 2},
    {Dialect::Easyrider, {"--obj=dri"}, 1},
};

static_assert(std::size(equivalent_arg_rows) == dialect_count);

static_assert(rows_in_dialect_order(equivalent_arg_rows));

// --- text helpers -----------------------------------------------------------

bool starts_with_ci(std::string_view text, std::string_view prefix) noexcept {
    return equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// Calls `visit` with every line, stripped of leading white space, until it
// answers true; answers whether it did. Lines end at LF (a CR before the LF
// is dropped); a last piece without LF counts when not empty.
template <typename Visit>
bool any_stripped_line(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    // A text that ends in LF yields no extra empty line: "a" and one LF give one visit, "a" and
    // two LFs give "a" and an empty line.
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line;
        if (lf == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, lf - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos = lf + 1;
        }
        // A blank line arrives as an empty view, so a visitor has to allow for that before it
        // calls front().
        if (visit(host::trim_unicode_whitespace_start(line))) return true;
    }
    return false;
}

// Compares byte for byte over the whole text, so a marker inside a comment or a string counts too.
bool contains(std::string_view text, std::string_view needle) noexcept {
    return text.find(needle) != std::string_view::npos;
}

// Whether MAC_BUFFL or SETSTR stands anywhere in the text, in any letter
// case: one walk stops at their letters F and T, rare in code, and tries
// the word that has the letter there.
bool mentions_easyrider_word(std::string_view text) noexcept {
    constexpr std::string_view buffl = "mac_buffl";  // its first F at 6
    constexpr std::string_view setstr = "setstr";    // its first T at 2
    const std::size_t size = text.size();
    // A T at 12 puts a possible SETSTR at 12 - 2 = 10. An F or T in another place gives a wrong
    // start, fails the comparison, and the walk goes on from the next byte.
    for (std::size_t i = find_either_letter(text, 0, 'f', 't'); i < size;
         i = find_either_letter(text, i + 1, 'f', 't')) {
        const bool f = (text[i] | 0x20) == 'f';
        const std::string_view word = f ? buffl : setstr;
        const std::size_t anchor = f ? 6 : 2;
        // The first test must come first: i - anchor would wrap below zero for a letter near the
        // start of the text. Word boundaries are not checked, as a false hit only costs the line
        // test in looks_like_easyrider.
        if (i >= anchor && i - anchor + word.size() <= size &&
            equal_ignoring_ascii_case(text.substr(i - anchor, word.size()), word)) {
            return true;
        }
    }
    return false;
}

constexpr bool is_word_break_char(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ';';
}

// Stripped line that starts with `word` (case-insensitively) and ends there
// or continues with a tab, LF, FF, CR, space or ";".
bool starts_with_word(std::string_view line, std::string_view word) noexcept {
    if (!starts_with_ci(line, word)) return false;
    return line.size() == word.size() || is_word_break_char(line[word.size()]);
}

// Accepts `END`, `.end ; done` and `end * done`. `endif` fails because a letter follows the word,
// and `end start` fails because an operand does.
bool is_end_line(std::string_view line) noexcept {
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    if (!starts_with_ci(line, "end")) return false;
    line.remove_prefix(3);
    if (!line.empty() && !is_word_break_char(line.front())) return false;
    const std::string_view rest = host::trim_unicode_whitespace_start(line);
    return rest.empty() || rest.front() == ';' || rest.front() == '*';
}

// A C-style literal prefix ("0x" / "0b") outside quotes, at the start or
// after a character that `separates` accepts.
template <typename Accept, typename Separates>
bool has_c_literal(std::string_view text, std::size_t min_length, Accept accept,
                   Separates separates) {
    // Kept apart from the walker's own answer, which is also true when the walk stops at an END
    // line without a literal.
    bool found = false;
    any_stripped_line(text, [&](std::string_view line) {
        if (is_end_line(line)) return true;  // nothing after END counts
        if (line.empty() || line.front() == ';' || line.front() == '*') return false;
        const std::size_t semicolon = line.find(';');
        if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
        if (line.size() < min_length) return false;
        // The quote state starts anew on each line, so an unclosed quote hides the rest of its own
        // line only.
        bool in_double = false;
        bool in_single = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // A quote of one kind inside the other is plain text: in "it's" the apostrophe opens
            // nothing.
            if (c == '"' && !in_single) {
                in_double = !in_double;
                continue;
            }
            if (c == '\'' && !in_double) {
                in_single = !in_single;
                continue;
            }
            if (in_double || in_single) continue;
            // In `#0x10` the `#` before the zero separates, so the literal counts; in `a0x10` a
            // letter stands there and it does not. Testing i == 0 first avoids a read before the
            // line.
            if (accept(line.substr(i)) && (i == 0 || separates(line[i - 1]))) {
                found = true;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The two characters are enough; what follows the x is not looked at.
bool has_c_hex(std::string_view text) {
    return has_c_literal(
        text, 2,
        [](std::string_view s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); },
        [](char c) { return !(is_ascii_alpha(c) || is_decimal_digit(c)) && c != '_'; });
}

// `$` is no separator here because `$0b1` is a Motorola hex number, 0xB1. In `#0b1` the `#` lets
// the literal through, and a `0b` without a 0 or 1 behind it is no hit.
bool has_c_binary(std::string_view text) {
    return has_c_literal(
        text, 3,
        [](std::string_view s) {
            return s.size() >= 3 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B') &&
                   (s[2] == '0' || s[2] == '1');
        },
        [](char c) { return !(is_ascii_alpha(c) || is_decimal_digit(c)) && c != '$' && c != '_'; });
}

// A Motorola binary number such as `%1010` is no hit, since a digit follows its percent sign.
bool has_register_prefix(std::string_view text) {
    for (std::string_view marker : {"%d", "%a", "%sp", "%pc", "%fp"}) {
        if (contains(text, marker)) return true;
    }
    return false;
}

// Only a bar that opens the line counts, so the operator in `1|2` is left alone.
bool has_bar_comment(std::string_view text) {
    return any_stripped_line(text, [](std::string_view line) {
        return line.starts_with('|') && !line.starts_with("||");
    });
}

// The markers with an LF demand that the name ends its line, so `.text 0` is no hit, while
// `.macro` counts whatever follows it.
bool has_gnu_directive(std::string_view text) {
    for (std::string_view marker : {".macro", ".MACRO", ".text\n", ".TEXT\n", ".data\n",
                                    ".DATA\n", "#NO_APP", "gcc_compiled."}) {
        if (contains(text, marker)) return true;
    }
    return false;
}

// The names must stand as whole words: plain `.bss` is shorter than `.bssi` and does not match,
// nor does `.bssinit`, where a letter follows.
bool has_mwc_section(std::string_view text) {
    return any_stripped_line(text, [](std::string_view line) {
        for (std::string_view name : {".prvi", ".shri", ".prvd", ".shrd", ".bssi", ".bssd"}) {
            if (starts_with_word(line, name)) return true;
        }
        return false;
    });
}

bool has_c_block_comments_only(std::string_view text) {
    const bool star_lines = any_stripped_line(text, [](std::string_view line) {
        return line.starts_with('*') && !line.starts_with("*/");
    });
    if (star_lines) return false;
    return any_stripped_line(text, [](std::string_view line) { return line.starts_with("/*"); });
}

bool has_rmac_marker(std::string_view text) {
    return any_stripped_line(text, [](std::string_view line) {
        // Six characters are the dot and five digits: `.68020` gives `68020`, which is in the
        // list.
        if (line.size() >= 6 && line.front() == '.') {
            const std::string_view cpu = line.substr(1, 5);
            for (std::string_view number :
                 {"68000", "68008", "68010", "68020", "68030", "68040", "68060", "68881", "68882"}) {
                if (cpu == number) return true;
            }
        }
        if (starts_with_ci(line, ".opt") && line.size() > 4 && line[4] == ' ') {
            // When the blank is the last character, substr(5) is a valid empty view, hence the
            // test for empty before front().
            const std::string_view rest = host::trim_unicode_whitespace_start(line.substr(5));
            if (!rest.empty() &&
                (rest.front() == '"' || rest.front() == '\'' || rest.front() == '+' ||
                 rest.front() == '~')) {
                return true;
            }
        }
        return false;
    });
}

bool has_madmac_marker(std::string_view text) {
    for (std::string_view marker : {"^^defined", "^^referenced", "^^date"}) {
        if (contains(text, marker)) return true;
    }
    // The `^^` words above may stand anywhere in exactly that spelling; `.iif` may be in any
    // letter case but has to open its line.
    return any_stripped_line(text, [](std::string_view line) { return starts_with_ci(line, ".iif"); });
}

bool has_aztec_section(std::string_view text) {
    return any_stripped_line(text, [](std::string_view line) {
        for (std::string_view word : {"dseg", "cseg"}) {
            // A letter or digit behind the word makes it a longer name: `cseg ; code` counts,
            // `cseg1` does not. The size test keeps the index inside the line.
            if (starts_with_ci(line, word) &&
                (line.size() == word.size() || !(is_ascii_alpha(line[word.size()]) || is_decimal_digit(line[word.size()])))) {
                return true;
            }
        }
        return false;
    });
}

bool has_lattice_section(std::string_view text) {
    return any_stripped_line(text, [](std::string_view line) {
        if (!starts_with_ci(line, "csect")) return false;
        if (line.size() == 5) return true;
        const char next = line[5];
        // `csect text` passes; `csects` and `csect_1` are other names.
        return !(is_ascii_alpha(next) || is_decimal_digit(next)) && next != '_';
    });
}

// Up to three words of a line, split at white space.
struct LineWords {
    // Views into the line passed in, so they must not outlive its text. Entries from `count` on
    // stay empty.
    std::array<std::string_view, 3> words;
    std::size_t count = 0;
};

// `name: SETSTR a b c` gives `name:`, `SETSTR` and `a`; the rest is not looked at. A stored word
// has at least one byte, so its front() may be read.
LineWords first_words(std::string_view line) {
    LineWords result;
    std::size_t i = 0;
    while (i < line.size() && result.count < result.words.size()) {
        std::size_t n = host::unicode_whitespace_length(line.substr(i));
        if (n != 0) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && host::unicode_whitespace_length(line.substr(i)) == 0) ++i;
        result.words[result.count++] = line.substr(start, i - start);
    }
    return result;
}

}  // namespace

std::span<const DialectInfo> dialect_table() noexcept { return dialect_rows; }

// There is no range check: the argument must be one of the enumerators, or the index runs past the
// table.
const DialectInfo& dialect_info(Dialect dialect) noexcept {
    return dialect_rows[dialect_index(dialect)];
}

std::string_view dialect_name(Dialect dialect) noexcept {
    return dialect_info(dialect).variant_name;
}

std::string_view dialect_option_value(Dialect dialect) noexcept {
    return dialect_info(dialect).option_value;
}

std::string_view dialect_description(Dialect dialect) noexcept {
    return dialect_info(dialect).description;
}

bool is_devpac_family(Dialect dialect) noexcept {
    return dialect == Dialect::Devpac1 || dialect == Dialect::Devpac2 ||
           dialect == Dialect::Devpac3 || dialect == Dialect::Brainstorm;
}

bool looks_like_easyrider(std::string_view text) {
    if (contains(text, "ER68_ASS")) return true;
    // Every line the test below accepts names MAC_BUFFL or SETSTR: one walk
    // over the bytes settles the usual source without splitting its lines
    // into words.
    if (!mentions_easyrider_word(text)) return false;
    bool verdict = false;
    any_stripped_line(text, [&](std::string_view line) {
        // Comment lines may mention the words in prose, so they are passed over before the split.
        if (line.empty() || line.starts_with('*') || line.starts_with(';') ||
            line.starts_with("//")) {
            return false;
        }
        line = line.substr(0, line.find(';'));
        line = line.substr(0, line.find("//"));
        const LineWords w = first_words(line);
        if (w.count < 2 || w.words[1].starts_with('*')) return false;
        const std::string_view w1 = w.words[0];
        const std::string_view w2 = w.words[1];
        // Without a label the operand must start like a number: `MAC_BUFFL 256` and `MAC_BUFFL
        // $100` count, while a name behind the word does not.
        if (equal_ignoring_ascii_case(w1, "mac_buffl")) {
            const char c = w2.front();
            if (is_decimal_digit(c) || c == '$' || c == '%' || c == '@') {
                verdict = true;
                return true;
            }
            return false;
        }
        // The labelled forms, `name SETSTR text` and `name: MAC_BUFFL 256`. They need a third
        // word, and one that opens with `*` is taken as a comment. The colon is demanded for
        // MAC_BUFFL alone.
        if (equal_ignoring_ascii_case(w2, "setstr") ||
            (w1.ends_with(':') && equal_ignoring_ascii_case(w2, "mac_buffl"))) {
            if (w.count >= 3 && !w.words[2].starts_with('*')) {
                verdict = true;
                return true;
            }
        }
        return false;
    });
    return verdict;
}

// The EasyRider test runs only when no other marker was found, so a text with `@@` stays TurboAsm
// even if it also names SETSTR.
Dialect detect_dialect(std::string_view text) {
    const Dialect dialect = detect_dialect_not_easyrider(text);
    if (dialect == Dialect::Vasm && looks_like_easyrider(text)) return Dialect::Easyrider;
    return dialect;
}

Dialect detect_dialect_not_easyrider(std::string_view text) {
    // Stands before the Gas tests, so a text with both `.shri` and a `0x` literal is Mwc.
    if (has_mwc_section(text)) return Dialect::Mwc;
    if (has_c_block_comments_only(text)) return Dialect::Gas;
    if (has_c_hex(text) || has_c_binary(text) || has_register_prefix(text) ||
        has_bar_comment(text) || has_gnu_directive(text)) {
        return Dialect::Gas;
    }
    // Stands before the Madmac test, so `.68000` together with `.iif` gives Rmac.
    if (has_rmac_marker(text)) return Dialect::Rmac;
    if (has_madmac_marker(text)) return Dialect::Madmac;
    if (has_aztec_section(text)) return Dialect::Aztec;
    if (contains(text, "@@")) return Dialect::TurboAsm;
    if (has_lattice_section(text)) return Dialect::Lattice;
    // Dialects without a test above, such as Devpac3 or PureC, are never the answer here.
    return Dialect::Vasm;
}

std::vector<std::string> dialect_equivalent_args(Dialect dialect) {
    const EquivalentArgs& row = equivalent_arg_rows[dialect_index(dialect)];
    std::vector<std::string> args;
    args.reserve(1 + row.count);
    args.push_back("--dialect=" + std::string(dialect_option_value(dialect)));
    // Rmac gives `--dialect=rmac`, `--obj=elf`, `--sym-order=discovery`. The loop ends at the
    // row's count and not at the array's size, which keeps unused empty entries out.
    for (std::size_t i = 0; i < row.count; ++i) args.emplace_back(row.args[i]);
    return args;
}

}  // namespace asm_core
