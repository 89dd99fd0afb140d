#include "asm-core/src/encoder/encoder_chain.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/encoder/m68000_encoder.hpp"
#include "asm-core/src/encoder/mnemonic_key.hpp"
#include "asm-core/src/encoder/movec_group.hpp"

namespace asm_core {

namespace {

// Every spelling the 68020 and 68010 levels take (DIVS, DIVU, MULS and MULU
// only in their long size), in key order. TRAPcc is told by its prefix.
constexpr std::string_view chain_level_words[] = {
    "BFCHG", "BFCLR", "BFEXTS", "BFEXTU", "BFFFO", "BFINS", "BFSET", "BFTST", "BKPT",
    "CALLM", "CAS",   "CAS2",   "CHK2",   "CMP2",  "DIVS",  "DIVSL", "DIVU",  "DIVUL",
    "EXTB",  "MOVEC", "MOVES",  "MULS",   "MULU",  "PACK",  "RTD",   "RTM",   "UNPK",
};
constexpr auto chain_level_keys = mnemonic_keys(chain_level_words);
static_assert(keys_ascend(chain_level_keys));
constexpr KeyFilter chain_level_filter{chain_level_keys};
static_assert(filter_passes_all(chain_level_filter, chain_level_keys));

// Whether a mnemonic, given as the key of its upper-case spelling, may be
// taken above the 68000 level of the 68000 and 68020 chain; any other goes
// straight to the 68000 encoder, where both levels above would hand it.
bool may_take_above_68000(std::uint64_t key) noexcept {
    return key_begins_with(key, "TRAP") ||
           (chain_level_filter.may_hold(key) && find_key(chain_level_keys, key).has_value());
}

} // namespace

bool encode_for_target(m68k::CpuKind cpu, const InstructionStatement& statement,
                       PassState& state, EvalContext& context, Diagnostics& sink,
                       std::string_view file) {
    switch (cpu) {
    case m68k::CpuKind::M68010: return encode_movec_group(statement, state, context, sink, file);
    case m68k::CpuKind::M68030:
        if (encode_pmmu_instruction(statement, state, context, sink, file)) {
            return true;
        }
        return encode_020_statement(statement, state, context, sink, file);
    case m68k::CpuKind::M68040:
        return encode_extended_statement(statement, state, context, sink, file);
    case m68k::CpuKind::M68060:
        return encode_lpstop_or_extended(statement, state, context, sink, file);
    case m68k::CpuKind::ColdFire:
        return encode_coldfire_instruction(statement, state, context, sink, file);
    case m68k::CpuKind::M68000:
    case m68k::CpuKind::M68020: break;
    }
    const std::uint64_t key = upper_mnemonic_key(statement.mnemonic);
    if (!may_take_above_68000(key)) {
        return encode_m68000_keyed(statement, key, state, context, sink, file);
    }
    return encode_020_statement(statement, state, context, sink, file);
}

} // namespace asm_core
