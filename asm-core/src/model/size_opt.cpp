/*
 * Turns size-optimisation option tokens into changes to a caller's 32-bit word and supplies the
 * starting word of each dialect. Both public parsers go through apply_size_opt_token, which tries
 * option names, the all-on and all-off words, the plus and tilde numbers and then the Devpac
 * numbers; the first form that matches decides. The order matters because "+OALL" also looks like
 * the start of a numbered token. The word is the sole state carried between tokens, so a later
 * token overrides an earlier one on the same bits.
 */
#include "asm-core/src/model/size_opt.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

struct SizeOptRow {
    Dialect id;
    SizeOptFlags default_word;
    SizeOptFlags all_word;  // what "O+" / "+Oall" install
};

// Rows are reached by position, not by comparing id, so a new dialect needs its row at the
// matching place. For Madmac the default 0x20006 holds bits 1, 2 and 17, while "O+" installs
// 0x61FFF, which is bits 0 to 12 plus 17 and 18.
constexpr SizeOptRow size_opt_rows[] = {
    {Dialect::Vasm, standard_size_opts, standard_size_opts},
    {Dialect::Devpac1, standard_size_opts, standard_size_opts},
    {Dialect::Devpac2, standard_size_opts, standard_size_opts},
    {Dialect::Devpac3, standard_size_opts, standard_size_opts},
    {Dialect::Lattice, standard_size_opts, standard_size_opts},
    {Dialect::PureC, standard_size_opts, standard_size_opts},
    {Dialect::TurboAsm, standard_size_opts, standard_size_opts},
    {Dialect::Gas, 0x2100A, 0x2100A},
    {Dialect::Madmac, 0x20006, 0x61FFF},
    {Dialect::Rmac, 0x20000, 0x61FFF},
    {Dialect::Alcyon, standard_size_opts, standard_size_opts},
    {Dialect::Sozobon, standard_size_opts, standard_size_opts},
    {Dialect::Josy, standard_size_opts, standard_size_opts},
    {Dialect::Mwc, standard_size_opts, standard_size_opts},
    {Dialect::AssemPro, standard_size_opts, standard_size_opts},
    {Dialect::GfaAsm, standard_size_opts, standard_size_opts},
    {Dialect::Brainstorm, standard_size_opts, standard_size_opts},
    {Dialect::Metacomco, standard_size_opts, standard_size_opts},
    {Dialect::GstAsm, standard_size_opts, standard_size_opts},
    {Dialect::Seka, standard_size_opts, standard_size_opts},
    {Dialect::Aztec, standard_size_opts, standard_size_opts},
    {Dialect::Mri, standard_size_opts, standard_size_opts},
    {Dialect::Genpc, 0x20000, 0x20000},
    {Dialect::Easyrider, standard_size_opts, standard_size_opts},
};

// A missing row would let the unchecked index in default_size_opts and all_size_opts run past the
// table.
static_assert(std::size(size_opt_rows) == dialect_count);

static_assert(rows_in_dialect_order(size_opt_rows));

// A named option: its names (without the optional "opt-" prefix) and the
// bits it sets or clears. `phxass` has its own rule.
struct NamedSizeOpt {
    std::string_view name;
    SizeOptFlags bits;
};

// Entries are compared after apply_named_option has lowered the token, turned '_' into '-' and
// dropped "opt-", so a name must be stored in that folded form to be found. An entry may carry
// several bits: "~size" clears bits 0 and 5 together.
constexpr NamedSizeOpt named_size_opts[] = {
    {"jbra", size_opt_bit(SizeOpt::ShortBranches)},
    {"allbra", size_opt_bit(SizeOpt::ShortBranches)},
    {"brajmp", size_opt_bit(SizeOpt::JumpToBranch)},
    {"clr", size_opt_bit(SizeOpt::ClrToMoveq)},
    {"nmoveq", size_opt_bit(SizeOpt::MoveqLong)},
    {"pea", size_opt_bit(SizeOpt::AbsoluteToPcRelative)},
    {"st", size_opt_bit(SizeOpt::CmpZeroToTst) | size_opt_bit(SizeOpt::MoveZeroToSuba)},
    {"size", size_opt_bit(SizeOpt::AbsoluteWord) | size_opt_bit(SizeOpt::WordDisplacements)},
    // Accepted for parity with other tools' option sets; they change nothing.
    {"div", 0},            {"mul", 0},          {"lsl", 0},
    {"movem", 0},          {"fconst", 0},       {"speed", 0},
    {"generic", 0},
};

constexpr SizeOptFlags phxass_cleared_bits =
    size_opt_bit(SizeOpt::JumpToBranch) | size_opt_bit(SizeOpt::AbsoluteToPcRelative);

std::string ascii_lower_copy(std::string_view text) {
    std::string copy(text);
    for (char& c : copy) c = to_ascii_lower(c);
    return copy;
}

bool equals_any_ignoring_case(std::string_view token,
                              std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(
        words, [&](std::string_view word) { return equal_ignoring_ascii_case(token, word); });
}

constexpr bool is_letter_o(char c) noexcept { return c == 'O' || c == 'o'; }

// An unsigned decimal number that fits 32 bits; empty or other text fails.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing, since value is at most
        // 0xFFFFFFFF before a step. "4294967296" is refused at its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void set_or_clear(SizeOptFlags& word, SizeOptFlags bits, bool set) {
    if (set) {
        word |= bits;
    } else {
        word &= ~bits;
    }
}

// Folds a copy of the token and touches word only once a name has matched, so the caller can go on
// to the other token forms after a false. "~OPT_CLR" becomes "opt-clr" with set false, then "clr",
// and clears bit 7.
bool apply_named_option(SizeOptFlags& word, std::string_view token) {
    std::string name = ascii_lower_copy(token);
    bool set = true;
    if (name.starts_with('~')) {
        set = false;
        name.erase(0, 1);
        if (name.empty()) return false;
    }
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    // The length is taken with any "opt-" still in front. "opt-generic" just fits with 11
    // characters, so a longer table name needs a higher limit.
    if (name.size() < 2 || name.size() > 11) return false;
    if (name == "phxass") {
        // Setting replaces the whole word, whatever earlier tokens did, whereas "~phxass" clears
        // just bits 13 and 16: 0x73FEF becomes 0x61FEF.
        if (set) {
            word = standard_size_opts;
        } else {
            word &= ~phxass_cleared_bits;
        }
        return true;
    }
    std::string_view bare = name;
    if (bare.starts_with("opt-")) bare.remove_prefix(4);
    for (const NamedSizeOpt& option : named_size_opts) {
        if (option.name == bare) {
            set_or_clear(word, option.bits, set);
            return true;
        }
    }
    return false;
}

// "+On" / "~On" (with an optional "+" before n): bit n for n up to 9.
bool apply_rmac_number(SizeOptFlags& word, std::string_view token) {
    // The caller has checked for at least three characters, with '+' or '~' first and the letter O
    // second, so front() and substr(2) are valid here.
    const bool set = token.front() == '+';
    std::string_view rest = token.substr(2);
    if (rest.size() == 1 && (rest.front() == '+' || rest.front() == '-')) return false;
    if (rest.starts_with('+')) rest.remove_prefix(1);
    const std::optional<std::uint32_t> n = parse_decimal_u32(rest);
    if (!n) return false;
    // Higher numbers are accepted without effect, so "+O12" returns true and leaves the word
    // alone. The limit also keeps the shift below the width of the word.
    if (*n <= 9) set_or_clear(word, 1u << *n, set);
    return true;
}

// "On+" / "On-" of the Devpac family.
bool apply_devpac_number(SizeOptFlags& word, std::string_view token, Dialect dialect) {
    if (token.size() < 3 || !is_letter_o(token.front())) return false;
    const char sign = token.back();
    if (sign != '+' && sign != '-') return false;
    const std::optional<std::uint32_t> n = parse_decimal_u32(token.substr(1, token.size() - 2));
    if (!n) return false;
    // GenST 2 did not have options 8 to 12.
    if (dialect == Dialect::Devpac2 && *n >= 8 && *n <= 12) return false;
    SizeOptFlags bits = 0;
    // Devpac numbers are not bit positions: "O2+" sets bit 3, "O4-" clears bit 1, "O11+" sets bit
    // 15 and "O12+" sets bit 14. Other numbers leave bits at 0 and are accepted without changing
    // the word.
    switch (*n) {
    case 2: bits = size_opt_bit(SizeOpt::ZeroDisplacement); break;
    case 4: bits = size_opt_bit(SizeOpt::MoveqLong); break;
    case 11: bits = size_opt_bit(SizeOpt::LeaToQuickDevpac); break;
    case 12: bits = size_opt_bit(SizeOpt::AddaLongToWord); break;
    default: break;
    }
    set_or_clear(word, bits, sign == '+');
    return true;
}

}  // namespace

SizeOptFlags default_size_opts(Dialect dialect) noexcept {
    return size_opt_rows[dialect_index(dialect)].default_word;
}

SizeOptFlags all_size_opts(Dialect dialect) noexcept {
    return size_opt_rows[dialect_index(dialect)].all_word;
}

bool apply_size_opt_token(SizeOptFlags& word, std::string_view token, Dialect dialect,
                          bool from_directive) {
    // A failed name lookup falls through to the other forms, so "~O3" is first looked up as the
    // name "o3" and then read as a number.
    if ((!from_directive || dialect == Dialect::Vasm) && apply_named_option(word, token)) {
        return true;
    }
    if (equals_any_ignoring_case(token, {"O+", "+O", "OALL", "+OALL"})) {
        word = all_size_opts(dialect);
        return true;
    }
    if (equals_any_ignoring_case(token, {"O-", "~O", "~OALL"})) {
        word = 0;
        return true;
    }
    const bool devpac = is_devpac_family(dialect);
    // These must be taken before apply_devpac_number, which would refuse the W as a non-digit.
    if (devpac && equals_any_ignoring_case(token, {"OW+", "OW-"})) return true;
    // "+OALL" and "~OALL" are already handled, so only a number can succeed here. A failure is
    // final, since the Devpac form needs the letter O in first place.
    if (token.size() >= 3 && (token[0] == '+' || token[0] == '~') && is_letter_o(token[1])) {
        return apply_rmac_number(word, token);
    }
    if (devpac) return apply_devpac_number(word, token, dialect);
    return false;
}

bool parse_size_opt_arg(SizeOptFlags& word, std::string_view token, Dialect dialect) {
    return apply_size_opt_token(word, token, dialect, false);
}

bool parse_size_opt_directive(SizeOptFlags& word, std::string_view token, Dialect dialect) {
    return apply_size_opt_token(word, token, dialect, true);
}

}  // namespace asm_core
