/*
 * Sorts the words of assembler source into kinds: directives, instruction mnemonics, branch words,
 * macros, register names and size suffixes. The word tables are compile-time arrays; the
 * instruction lists are filtered out of the instruction rows and checked for order as they
 * compile, so lookups can use binary search or, for mnemonics, a hash index. Table tests compare
 * bytes exactly and need an upper-case word, while the register tests and split_size_suffix take
 * either case. Questions that depend on aliases run one test through follow_aliases, on the word
 * first and then along its chain of targets. No mutable state is kept here: options, macros and
 * aliases arrive as arguments.
 */
#include "asm-core/src/parse/keywords.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "680x0/src/condition_codes.hpp"
#include "680x0/src/decode/instruction_form_rows.hpp"
#include "680x0/src/fpu_predicates.hpp"
#include "asm-core/src/parse/word_rows.hpp"

namespace asm_core {

namespace {

// Directive names, ascending byte order.
constexpr std::array<std::string_view, 215> directive_names = {
    "ABS", "ALIGN", "ALTMACRO", "ARCH", "ASCII", "ASCIIL", "ASCIIZ", "ASCIZ", "ASSERT",
    "BALIGN", "BLK", "BLKB", "BLKL", "BLKW", "BSS", "BSSD", "BSSI", "BSSLONG", "BYTE",
    "CARGS", "CHIP", "CLIST", "CLRFO", "CLRSO", "CNOP", "CODE", "COMLINE", "COMM",
    "COMMENT", "CPU", "CSEG", "DATA", "DATLONG", "DB", "DC", "DCB", "DL", "DPHRASE", "DR",
    "DS", "DSEG", "DW", "DX", "EINLINE", "EJECT", "ELIF", "ELSE", "ELSEC", "ELSEIF", "END",
    "ENDC", "ENDIF", "ENDM", "ENDMOD", "ENDPART", "ENDR", "ENDSEC", "ENDSPE", "ENTRY",
    "EQU", "EQUR", "ER68_ASS", "EREM", "ERROR", "EVEN", "EVEN.L", "EVEN.Q", "EVEN.W",
    "EXITM", "EXP", "EXPORT", "EXTERN", "EXTRN", "FAIL", "FILE", "FILL", "FO", "FORMAT",
    "FPU", "GET", "GLOBAL", "GLOBL", "GOTO", "HIDDEN", "IBYTES", "IDENT", "IDNT", "IF",
    "IFB", "IFC", "IFD", "IFDEF", "IFEQ", "IFGE", "IFGT", "IFLE", "IFLT", "IFMACROD",
    "IFMACROND", "IFNB", "IFNC", "IFND", "IFNDEF", "IFNE", "IIF", "IMPORT", "INCBIN",
    "INCDIR", "INCLUDE", "INFORM", "INIT", "INLINE", "INT", "IRP", "IRPC", "LCOMM", "LIST",
    "LLEN", "LOAD", "LOC", "LOCAL", "LONG", "LS", "LST", "MACHINE", "MACRO", "MAC_BUFFL",
    "MASK2", "MEXIT", "MLIST", "MODUL", "MODULE", "NLIST", "NOALTMACRO", "NOEXP",
    "NOFORMAT", "NOL", "NOLIST", "NOPAGE", "ODD", "OFFSET", "OPSYN", "OPT", "ORG", "OUTPUT",
    "P2ALIGN", "PAGE", "PAGELEN", "PAGEWID", "PARGS", "PART", "PATH", "PHRASE", "PIC",
    "PLEN", "POPCPU", "POPP", "POPSECTION", "PRGFLAGS", "PRINT", "PRVD", "PRVI", "PUBLIC",
    "PUSHCPU", "PUSHP", "PUSHSECTION", "QPHRASE", "REG", "REM", "REP", "REPEAT", "REPT",
    "RORG", "RS", "RSEND", "RSEVEN", "RSRESET", "RSSET", "RSSTRUCT", "RSUNION", "RUN",
    "SAVE", "SECTION", "SET", "SETFO", "SETSO", "SETSTR", "SHORT", "SHRD", "SHRI", "SIZE",
    "SO", "SPACE", "SPC", "STRING", "SUBTTL", "TEXT", "TITLE", "TTL", "TXTLONG", "TYPE",
    "UNDEFMAC", "UNTIL", "UNTILEQ", "UNTILGE", "UNTILGT", "UNTILLE", "UNTILLT", "UNTILNE",
    "WEAK", "WHILE", "WORD", "XDEF", "XLIST", "XREF",
};

// The instruction words the parser must know by name, read from the
// instruction table's rows while compiling, each list in ascending byte
// order: the column-one mnemonics (they drive the column-one heuristics and
// stay the set they were even where the encoders know more names), the
// words that never take operands, those that take none only outside GNU
// syntax, and the branch and jump words.
template <m68k::form_flag::Bits Flag>
constexpr std::size_t flagged_row_count() {
    // Counts the rows that flagged_spellings will copy, because the size of a std::array must be
    // known before it is filled. Both loops must keep the same condition. If this one counted more
    // rows, blank names would be left at the end and the ascending check would fail.
    std::size_t count = 0;
    for (const m68k::InstructionForm& form : m68k::form_rows_table::form_rows) {
        if (form.has(Flag) && !form.has(m68k::form_flag::shares_spelling)) {
            ++count;
        }
    }
    return count;
}

// The owning rows come first in spelling order, so the spellings ascend.
template <m68k::form_flag::Bits Flag>
constexpr auto flagged_spellings() {
    std::array<std::string_view, flagged_row_count<Flag>()> names{};
    std::size_t next = 0;
    for (const m68k::InstructionForm& form : m68k::form_rows_table::form_rows) {
        // Rows marked shares_spelling are passed over, so a spelling used by several forms is not
        // listed twice. A repeat would break the strict order that ascending demands.
        if (form.has(Flag) && !form.has(m68k::form_flag::shares_spelling)) {
            names[next++] = form.spelling;
        }
    }
    return names;
}

constexpr auto mnemonic_names = flagged_spellings<m68k::form_flag::keyword>();
constexpr auto operandless_names = flagged_spellings<m68k::form_flag::operandless>();
constexpr auto rare_operandless_names = flagged_spellings<m68k::form_flag::rare_operandless>();
constexpr auto branch_words = flagged_spellings<m68k::form_flag::branch_word>();
// A row's flag that changes changes which lines read as labels: the sizes
// are held here so that such a change is made on purpose.
static_assert(mnemonic_names.size() == 304);
static_assert(operandless_names.size() == 15);
static_assert(rare_operandless_names.size() == 4);
static_assert(branch_words.size() == 63);

// The comparison is strict, so a duplicate fails as well as a misplaced name. Order is by byte
// value, not by dictionary: MACRO comes before MAC_BUFFL because 'R' (0x52) is below '_' (0x5F). A
// directive added in the wrong place stops the build instead of making some lookups miss.
template <std::size_t N>
constexpr bool ascending(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(names[i - 1] < names[i])) {
            return false;
        }
    }
    return true;
}
static_assert(ascending(directive_names), "binary search needs ascending names");
static_assert(ascending(mnemonic_names), "binary search needs ascending names");
static_assert(ascending(operandless_names), "binary search needs ascending names");
static_assert(ascending(branch_words), "binary search needs ascending names");
static_assert(ascending(rare_operandless_names), "binary search needs ascending names");

// Needs a table that passed the ascending check and a word already in upper case, since the match
// is byte for byte: "EQU" is found among the directives and "equ" is not.
template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& names, std::string_view word) noexcept {
    return std::binary_search(names.begin(), names.end(), word);
}

// The mnemonic table indexed by number: asked for every statement, it is
// searched by a hash of the spelling's first eight bytes.
constexpr std::string_view mnemonic_spelling(std::string_view name) noexcept {
    // The word_row helpers ask a function for the spelling of a row. Here a row is itself the
    // spelling, so it is handed back unchanged.
    return name;
}
// Built from mnemonic_names, so every search through this index has to pass that same array and
// the same spelling function.
constexpr auto mnemonic_name_index = word_row_index(mnemonic_names, mnemonic_spelling);

bool in_mnemonic_table(std::string_view word) noexcept {
    return find_word_row(mnemonic_name_index, mnemonic_names, mnemonic_spelling, word).has_value();
}

bool any_of_words(std::string_view word, std::initializer_list<std::string_view> words) noexcept {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string to_upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        c = to_ascii_upper(c);
    }
    return out;
}

// Looks for ASCII a to z only. When it says no, the upper-case form equals the word, and callers
// can skip a second lookup and the string it would need.
bool has_lower(std::string_view word) noexcept {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// An alias entry for the word as written, or for its upper-case form.
const std::string* find_alias(const OpsynAliasMap& aliases, std::string_view word) {
    // The spelling as written wins over the upper-case one when both have entries. The pointer
    // returned refers into the map, so it must not outlive the entry.
    auto it = aliases.find(word);
    if (it == aliases.end() && has_lower(word)) {
        it = aliases.find(to_upper(word));
    }
    return it == aliases.end() ? nullptr : &it->second;
}

// Follows the alias chain from the word, testing each target (without its
// size suffix, upper-cased); a cycle ends the chain.
template <typename Test>
bool follow_aliases(const OpsynAliasMap& aliases, std::string_view word, Test test) {
    // The word itself is tested before any alias, so a word that already passes keeps its answer
    // even if an alias of the same name exists.
    if (test(word)) {
        return true;
    }
    if (aliases.empty()) {
        return false;
    }
    const std::string* target = find_alias(aliases, word);
    // The starting word is not put in this set, so a cycle back to it tests it once more before
    // the chain ends. With A aliased to B and B to A, the tests run A, B, A; then B is met a
    // second time and the result is false.
    NameSet visited;
    while (target != nullptr) {
        // An alias to "move.l" is tested as MOVE, and the next link is looked up under MOVE too.
        // The suffix of the target plays no part in the answer.
        std::string name = to_upper(split_size_suffix(*target).base);
        if (test(name)) {
            return true;
        }
        // The test has to come before this line, because the name is moved into the set. From here
        // on it is read through the set's iterator.
        auto [seen, fresh] = visited.insert(std::move(name));
        if (!fresh) {
            return false;
        }
        target = find_alias(aliases, *seen);
    }
    return false;
}

}  // namespace

UpperName upper_name_32(std::string_view word) noexcept {
    // A longer word is cut, not rejected. The limit must fit both the bytes_ array and the
    // one-byte length_ it is stored in.
    std::size_t length = std::min(word.size(), keyword_length_limit);
    // Never split a UTF-8 character: back up over continuation bytes.
    if (length < word.size()) {
        // word[length] is the first byte to be dropped. If it is the second byte of a two-byte
        // character, length goes down by one, so the lead byte is dropped with it and no half
        // character remains.
        while (length > 0 && (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    UpperName name;
    for (std::size_t i = 0; i < length; ++i) {
        name.bytes_[i] = to_ascii_upper(word[i]);
    }
    name.length_ = static_cast<std::uint8_t>(length);
    return name;
}

SizeSplit split_size_suffix(std::string_view word) noexcept {
    // Only the last two bytes decide: a final '.', or '.' and one letter.
    const std::size_t size = word.size();
    // A bare final dot is removed but gives no size: "move." becomes "move" with nullopt. The base
    // is a view into the word passed in, not a copy.
    if (size >= 1 && word[size - 1] == '.') {
        return {word.substr(0, size - 1), std::nullopt};
    }
    // "move.l" gives "move" and Long; "a.b.w" gives "a.b" and Word, since earlier dots are not
    // looked at. The word ".b" gives an empty base with Byte, so callers must be ready for an
    // empty base.
    if (size >= 2 && word[size - 2] == '.') {
        std::optional<m68k::OpSize> letter;
        switch (to_ascii_lower(word[size - 1])) {
        case 'b': letter = m68k::OpSize::Byte; break;
        case 'w': letter = m68k::OpSize::Word; break;
        case 'l': letter = m68k::OpSize::Long; break;
        case 's': letter = m68k::OpSize::Single; break;
        case 'd': letter = m68k::OpSize::Double; break;
        case 'x': letter = m68k::OpSize::Ext; break;
        case 'p': letter = m68k::OpSize::Packed; break;
        default: break;
        }
        // With any other letter the dot belongs to the name: "EVEN.Q" comes back whole with no
        // size. "EVEN.L" does split, into EVEN and Long, so finding its own directive entry takes
        // the unsplit word.
        if (letter) {
            return {word.substr(0, size - 2), letter};
        }
    }
    return {word, std::nullopt};
}

// These spans view constant arrays with static storage, so callers may keep them for the life of
// the program.
std::span<const std::string_view> directive_name_table() noexcept { return directive_names; }
std::span<const std::string_view> instruction_mnemonic_table() noexcept { return mnemonic_names; }
std::span<const std::string_view> branch_word_table() noexcept { return branch_words; }

// Takes no account of the syntax options: WHILE is true here under every dialect. Use
// is_dialect_directive when the options matter.
bool is_directive_name(std::string_view upper_word) noexcept {
    return in_table(directive_names, upper_word);
}

bool is_dialect_directive(const ParseOptions& options, const NameSet& known_macros,
                          std::string_view word) noexcept {
    // These three words are not in directive_names, so without genpc_syntax they fall through
    // every later test and give false.
    if (options.genpc_syntax != 0 && any_of_words(word, {"DEFAULT", "RELOCATION", "RPT"})) {
        return true;
    }
    // This group and the next three return at once, even with false, because their words are also
    // in directive_names. If a switched-off WHILE went on to is_directive_name, it would be
    // accepted in every dialect. These tests must therefore stay above that call.
    if (any_of_words(word, {"ABS", "CARGS", "GOTO", "INIT", "UNDEFMAC"})) {
        return options.madmac_syntax != 0 || options.rmac_syntax != 0;
    }
    if (any_of_words(word, {"FILL", "HIDDEN", "SIZE", "TYPE"})) {
        return options.gas_syntax != 0;
    }
    if (any_of_words(word, {"LS", "LST", "RUN", "WHILE"})) {
        return options.genpc_syntax != 0;
    }
    if (any_of_words(word, {"ER68_ASS", "MAC_BUFFL", "MODUL"})) {
        return options.easyrider_syntax != 0;
    }
    if (options.rmac_syntax != 0 &&
        any_of_words(word, {"MC68000", "MC68008", "MC68010", "MC68020", "MC68030", "MC68040",
                            "MC68060", "MC68851", "MC68881", "MC68882"})) {
        return true;
    }
    // A macro of the same name takes precedence over these four words. They are the only ones here
    // for which known_macros is consulted.
    if (any_of_words(word, {"PUSH", "POP", "PUSHALL", "POPALL"})) {
        return !contains_name(known_macros, word);
    }
    if (is_directive_name(word)) {
        return true;
    }
    return options.lattice_syntax != 0 && word == "CSECT";
}

// The first letters of the words below: most words are turned away by
// theirs before any table is searched.
constexpr std::uint32_t extended_first_letters = [] {
    // T and F are set by hand because their words are recognised by parsing, not listed in a
    // table. A further parsed family with another first letter needs its bit here, or
    // is_extended_mnemonic will turn it away; a new operandless name adds its own bit below.
    std::uint32_t mask = (1u << ('T' - 'A')) | (1u << ('F' - 'A'));  // TRAPcc, FTRAPcc
    for (const std::string_view name : operandless_names) {
        mask |= 1u << (name.front() - 'A');
    }
    return mask;
}();

bool is_extended_mnemonic(std::string_view upper_word) noexcept {
    // The subtraction is unsigned, so one range check covers both sides of A to Z: '1' wraps round
    // to a huge value and 'n' gives 45, and both are turned away. The check also keeps the shift
    // below within the 32 bits of the mask.
    const unsigned letter = upper_word.empty() ? 0u : static_cast<unsigned char>(upper_word.front()) - 'A';
    if (letter >= 26 || ((extended_first_letters >> letter) & 1u) == 0) {
        return false;
    }
    return in_table(operandless_names, upper_word) ||
           m68k::parse_trapcc_condition(upper_word).has_value() ||
           m68k::parse_fpu_condition_suffix(upper_word, "FTRAP").has_value();
}

bool is_instruction_mnemonic(std::string_view upper_word) noexcept {
    return in_mnemonic_table(upper_word) || is_extended_mnemonic(upper_word);
}

bool is_mnemonic_word(const OpsynAliasMap& aliases, std::string_view upper_word) {
    return follow_aliases(aliases, upper_word,
                          [](std::string_view w) { return is_instruction_mnemonic(w); });
}

bool is_mnemonic_word(const OpsynAliasMap& aliases, const UpperName& upper_word) {
    const std::string_view word = upper_word.view();
    // The common case: an upper-case mnemonic is settled by one search using the key taken from
    // the UpperName, before any alias is looked at.
    if (find_word_row_keyed(mnemonic_name_index, mnemonic_names, mnemonic_spelling, word,
                            upper_word.prefix_key())) {
        return true;
    }
    // The keyed search has ruled the table out: without aliases only the
    // extended forms are left.
    if (aliases.empty()) {
        return is_extended_mnemonic(word);
    }
    // With aliases present the general overload starts again from the word. It repeats the table
    // search that just missed, then tries the extended forms and the alias chain.
    return is_mnemonic_word(aliases, word);
}

bool is_directive_word(const ParseOptions& options, const NameSet& known_macros,
                       const OpsynAliasMap& aliases, std::string_view upper_word) {
    return follow_aliases(aliases, upper_word, [&](std::string_view w) {
        return is_dialect_directive(options, known_macros, w);
    });
}

// TRAPcc and FTRAPcc words count as operandless here, as do the words of operandless_names,
// because the test is is_extended_mnemonic.
bool is_operandless_word(const OpsynAliasMap& aliases, std::string_view upper_word) {
    return follow_aliases(aliases, upper_word,
                          [](std::string_view w) { return is_extended_mnemonic(w); });
}

bool is_known_macro_name(const NameSet& known_macros, std::string_view word,
                         std::string_view lookup_form) {
    // Tries up to two spellings: lookup_form exactly as the caller made it, then the word in upper
    // case.
    if (contains_name(known_macros, lookup_form)) {
        return true;
    }
    if (!has_lower(word)) {
        return contains_name(known_macros, word);
    }
    // Asked for every statement: upper-case ordinary names on the stack.
    std::array<char, 64> buffer;
    // A word of 64 bytes still fits the buffer; from 65 on an allocated string is used, with the
    // same result.
    if (word.size() > buffer.size()) {
        return contains_name(known_macros, to_upper(word));
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        buffer[i] = to_ascii_upper(word[i]);
    }
    // The length has to be given, since the buffer holds no terminator and its bytes past the word
    // were never set.
    return contains_name(known_macros, std::string_view(buffer.data(), word.size()));
}

bool is_branch_word(std::string_view upper_word) noexcept {
    return in_table(branch_words, upper_word);
}

bool is_rare_operandless(std::string_view upper_word, bool gas) noexcept {
    return !gas && in_table(rare_operandless_names, upper_word);
}

RegisterNumber is_fp_register_name(std::string_view word) noexcept {
    // The digit is required and stops at 7, so "fp" alone and "fp8" both give the default,
    // not-found result.
    if (word.size() == 3 && to_ascii_lower(word[0]) == 'f' && to_ascii_lower(word[1]) == 'p' &&
        word[2] >= '0' && word[2] <= '7') {
        return {true, static_cast<std::uint8_t>(word[2] - '0')};
    }
    return {};
}

RegisterNumber is_data_register_name(std::string_view word) noexcept {
    // R0 to R7 are accepted as other names for D0 to D7. R8 and above fail here and are left to
    // parse_register_name.
    if (word.size() == 2 && (to_ascii_lower(word[0]) == 'd' || to_ascii_lower(word[0]) == 'r') &&
        word[1] >= '0' && word[1] <= '7') {
        return {true, static_cast<std::uint8_t>(word[1] - '0')};
    }
    return {};
}

// Maps the R names onto both register files: R0 to R7 are data registers and R8 to R15 are address
// registers 0 to 7. SP is address register 7, the same as R15.
RegisterRef parse_register_name(std::string_view word) noexcept {
    if (auto data = is_data_register_name(word); data.found) {
        return {RegisterKind::Data, data.number};
    }
    if (word.size() == 2 && to_ascii_lower(word[0]) == 'a' && word[1] >= '0' && word[1] <= '7') {
        return {RegisterKind::Address, static_cast<std::uint8_t>(word[1] - '0')};
    }
    if (word.size() == 2 && to_ascii_lower(word[0]) == 'r' && (word[1] == '8' || word[1] == '9')) {
        return {RegisterKind::Address, static_cast<std::uint8_t>(word[1] - '8')};
    }
    if (word.size() == 3 && to_ascii_lower(word[0]) == 'r' && word[1] == '1' && word[2] >= '0' &&
        word[2] <= '5') {
        // The last digit counts from R10, which is A2: "r13" gives 3 + 2 = 5, and "r15" gives 7.
        return {RegisterKind::Address, static_cast<std::uint8_t>(word[2] - '0' + 2)};
    }
    if (is_sp_word(word)) {
        return {RegisterKind::Address, 7};
    }
    return {};
}

FpuControlMask fpu_control_register_mask(std::string_view word) noexcept {
    // Each register has its own bit, so masks can be combined with OR: FPCR with FPIAR gives 4 | 1
    // = 5.
    if (equal_ignoring_ascii_case(word, "FPCR")) return {true, 4};
    if (equal_ignoring_ascii_case(word, "FPSR")) return {true, 2};
    if (equal_ignoring_ascii_case(word, "FPIAR")) return {true, 1};
    return {};
}

// FP on its own is only recognised as a word here; parse_register_name does not give it a register
// number as it does for SP.
bool is_fp_word(std::string_view word) noexcept { return equal_ignoring_ascii_case(word, "FP"); }
bool is_pc_word(std::string_view word) noexcept { return equal_ignoring_ascii_case(word, "PC"); }
bool is_sp_word(std::string_view word) noexcept { return equal_ignoring_ascii_case(word, "SP"); }

}  // namespace asm_core
