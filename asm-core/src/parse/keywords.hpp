#pragma once

// Word tests that tell directives, instruction mnemonics, registers and
// labels apart, mostly from one word in column one. The table tests compare
// exactly: callers pass upper-cased words (upper_name_32).

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// Keywords are compared on their first 32 bytes.
inline constexpr std::size_t keyword_length_limit = 32;

// A word upper-cased in ASCII, cut to at most 32 bytes on a character
// boundary. Holds its bytes itself, so building one never allocates.
class UpperName {
public:
    std::string_view view() const noexcept { return {bytes_, length_}; }
    operator std::string_view() const noexcept { return view(); }
    // The first eight bytes as one number, as word_prefix_key makes it: the
    // bytes past the name are zero, so no loop over its length is needed.
    std::uint64_t prefix_key() const noexcept {
        std::uint64_t key = 0;
        std::memcpy(&key, bytes_, sizeof key);
        if constexpr (std::endian::native == std::endian::little) {
            key = std::byteswap(key);
        }
        return key;
    }

private:
    friend UpperName upper_name_32(std::string_view word) noexcept;
    char bytes_[keyword_length_limit] = {};
    std::uint8_t length_ = 0;
};

UpperName upper_name_32(std::string_view word) noexcept;

// A final ".b" .. ".p" (either case) gives the base and the size; a final
// lone '.' is dropped without a size; anything else leaves the word whole.
struct SizeSplit {
    std::string_view base;
    std::optional<m68k::OpSize> size;
};

SizeSplit split_size_suffix(std::string_view word) noexcept;

// The fixed tables, in ascending byte order: 215 directive names, 304
// instruction mnemonics and 63 branch and jump words.
std::span<const std::string_view> directive_name_table() noexcept;
std::span<const std::string_view> instruction_mnemonic_table() noexcept;
std::span<const std::string_view> branch_word_table() noexcept;

// Membership in the fixed table of directive names.
bool is_directive_name(std::string_view upper_word) noexcept;

// The directive table under a dialect's rules: some names count only in
// some dialects, a few are added, and PUSH / POP / PUSHALL / POPALL give way
// to a macro of that name.
bool is_dialect_directive(const ParseOptions& options, const NameSet& known_macros,
                          std::string_view upper_word) noexcept;

// The fixed list of instruction mnemonics, or an extended mnemonic.
bool is_instruction_mnemonic(std::string_view upper_word) noexcept;

// Operand-less instructions and every TRAPcc and FTRAPcc spelling.
bool is_extended_mnemonic(std::string_view upper_word) noexcept;

// The three tests above, also true when an OPSYN alias chain leads from the
// word to a name that passes.
bool is_mnemonic_word(const OpsynAliasMap& aliases, std::string_view upper_word);
// The same for a name upper-cased already; a word of the fixed mnemonic list
// is found by its prefix number alone.
bool is_mnemonic_word(const OpsynAliasMap& aliases, const UpperName& upper_word);
bool is_directive_word(const ParseOptions& options, const NameSet& known_macros,
                       const OpsynAliasMap& aliases, std::string_view upper_word);
bool is_operandless_word(const OpsynAliasMap& aliases, std::string_view upper_word);

// True when `lookup_form`, or failing that `word` upper-cased, is a known
// macro name.
bool is_known_macro_name(const NameSet& known_macros, std::string_view word,
                         std::string_view lookup_form);

// Conditional and unconditional branch and jump words.
bool is_branch_word(std::string_view upper_word) noexcept;

// TPF, PULSE, VSYNC and BGND, except in GNU as syntax.
bool is_rare_operandless(std::string_view upper_word, bool gas) noexcept;

struct RegisterNumber {
    bool found = false;
    std::uint8_t number = 0;
};

// "fp0" .. "fp7", either case.
RegisterNumber is_fp_register_name(std::string_view word) noexcept;
// "d0" .. "d7" and "r0" .. "r7", either case.
RegisterNumber is_data_register_name(std::string_view word) noexcept;

enum class RegisterKind : std::uint8_t {
    Data = 0,
    Address = 1,
    None = 0xFF,
};

struct RegisterRef {
    RegisterKind kind = RegisterKind::None;
    std::uint8_t number = 0;
    bool operator==(const RegisterRef&) const = default;
};

// d0-d7 / r0-r7 data registers; a0-a7, r8-r15 (as a0-a7) and sp address
// registers; either case.
RegisterRef parse_register_name(std::string_view word) noexcept;

// FPCR 4, FPSR 2, FPIAR 1 (any case); zero when the word names none of them.
struct FpuControlMask {
    bool found = false;
    std::uint8_t mask = 0;
};

FpuControlMask fpu_control_register_mask(std::string_view word) noexcept;

// Exactly "fp", "pc" or "sp" in either case.
bool is_fp_word(std::string_view word) noexcept;
bool is_pc_word(std::string_view word) noexcept;
bool is_sp_word(std::string_view word) noexcept;

}  // namespace asm_core
