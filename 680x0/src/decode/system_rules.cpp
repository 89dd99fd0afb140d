/*
 * Fills in mnemonic, operands and size for the cache, MMU and ColdFire classes, with one
 * dispatcher choosing a rule by the record's class. The rules share the builder's cursor, so
 * extension words must be read in the order they lie in memory, before any that belong to an
 * effective address. The 68030 PMMU words branch once more, on the top bits of their extension
 * word. A rule that returns false may already have consumed words or changed the record, so the
 * result counts only on true.
 */
#include "680x0/src/decode/instruction_rules.hpp"

#include <array>

#include "680x0/src/decode/instruction_form_rows.hpp"

namespace m68k {

namespace {

using SystemRuleBuilder = InstructionBuilder;

Operand system_reg_operand(OperandKind kind, unsigned reg) noexcept {
    return Operand::with_reg(kind, reg);
}

// ---- Caches and the 68040 / 68060 MMU ----

// The cache words' spellings by bits 5-3 of the word: push in 5, scope in
// 4-3 (1 line, 2 page, 3 all). Scope 0 has none.
constexpr auto cache_spellings = [] {
    std::array<std::string_view, 8> out{};
    // The spellings come from the instruction table itself, each placed at bits 5-3 of its row's
    // opcode, the same index rule_cache takes from the word.
    for (const InstructionForm& form : form_rows_table::form_rows) {
        if (!form.has(form_flag::classless) && form.value == InstructionClass::CinvCpush &&
            form.layout == FieldLayout::CacheReg) {
            out[(form.opcode >> 3) & 7u] = form.spelling;
        }
    }
    return out;
}();
// Stops the build if a table row goes missing, so at run time an empty spelling can only mean
// scope 0.
static_assert(cache_spellings[0].empty() && cache_spellings[4].empty() &&
                  !cache_spellings[1].empty() && !cache_spellings[2].empty() &&
                  !cache_spellings[3].empty() && !cache_spellings[5].empty() &&
                  !cache_spellings[6].empty() && !cache_spellings[7].empty(),
              "a spelling for each scope of invalidate and push");

bool rule_cache(SystemRuleBuilder& b) {
    const std::string_view spelling = cache_spellings[(b.w >> 3) & 7u];
    if (spelling.empty()) {
        return false;  // scope 0
    }
    const unsigned scope = (b.w >> 3) & 3u;
    b.mnemonic(spelling);
    b.add(system_reg_operand(OperandKind::CacheSelector, (b.w >> 6) & 3u));
    // Scope 3 acts on the whole cache and has no address. Bits 5-3 of 5 give a push of one line
    // with (An); 7 gives a push of everything with the cache selector alone.
    if (scope != 3) b.add(system_reg_operand(OperandKind::AddressIndirect, b.ry()));
    return true;
}

// The one-word MMU operations of the 68040 and 68060 (words 0xF5xx).
bool rule_mmu_040(SystemRuleBuilder& b) {
    // Bits 7-3 select the operation: 0xF518 gives 3, PFLUSHA, and 0xF548 gives 9, PTESTW. A value
    // without a case keeps PFLUSH, so this rule rejects nothing.
    const unsigned operation = (b.w >> 3) & 31u;
    std::string_view mnemonic = "PFLUSH";
    switch (operation) {
    case 0: mnemonic = "PFLUSHN"; break;
    case 2: mnemonic = "PFLUSHAN"; break;
    case 3: mnemonic = "PFLUSHA"; break;
    case 9: mnemonic = "PTESTW"; break;
    case 13: mnemonic = "PTESTR"; break;
    case 17: mnemonic = "PLPAW"; break;
    case 25: mnemonic = "PLPAR"; break;
    default: break;
    }
    b.mnemonic(mnemonic);
    if (operation != 2 && operation != 3) {
        b.add(system_reg_operand(OperandKind::AddressIndirect, b.ry()));
    }
    return true;
}

// ---- ColdFire ----

bool rule_coldfire_data_register(SystemRuleBuilder& b) {
    // The mnemonic is left alone: the record arrives with that of its class.
    b.add(Operand::data_register(b.ry()));
    b.sized(OpSize::Long);
    return true;
}

bool rule_stldsr(SystemRuleBuilder& b) {
    // The second word is the MOVE to SR that the instruction carries.
    if (b.word() != 0x46FC) return false;
    // This second read takes the word after 0x46FC, the new status register value, and keeps it
    // zero-extended.
    b.add(Operand::immediate(b.word()));
    return true;
}

bool rule_wdebug(SystemRuleBuilder& b) {
    // The fixed word comes before the extension words of the address, so it must be consumed
    // before ea() runs.
    if (b.word() != 0x0003) return false;
    b.add(b.ea(4));
    return true;
}

bool rule_wddata(SystemRuleBuilder& b) {
    const unsigned s = b.s();
    // Size field 3 counts as long here, in step with op_size_of_field. immediate_bytes_of_size
    // would give 2 bytes for it and the two would disagree.
    b.add(b.ea(s == 0 ? 1 : s == 1 ? 2 : 4));
    b.sized(op_size_of_field(s));
    return true;
}

constexpr std::string_view msac_spelling = form_rows_table::class_spelling(InstructionClass::Msac);

// MAC and MSAC, word or long, with or without a parallel load.
bool rule_mac(SystemRuleBuilder& b) {
    const std::uint16_t x = b.word();
    // The record arrives as MAC; bit 8 of the extension word alone turns it into MSAC.
    if ((x & 0x0100u) != 0) {
        b.refine(InstructionClass::Msac);
        b.mnemonic(msac_spelling);
    }
    const bool is_long = (x & 0x0800u) != 0;
    b.sized(is_long ? OpSize::Long : OpSize::Word);
    if (((x >> 9) & 3u) == 2) return false;  // reserved scale factor
    if ((x & 0x0020u) != 0) return false;
    // Bits 7 and 6 choose register halves in the word form. A long operand has no halves, so they
    // must be clear.
    if (is_long && (x & 0x00C0u) != 0) return false;

    unsigned rx = 0;  // bit 3 the address-register flag, bits 2-0 the number
    unsigned ry = 0;
    if (((b.w >> 4) & 3u) != 0) {
        // With a load from memory: only the extension words of the address count.
        if (b.mode() < 2 || b.mode() > 5) return false;
        (void)b.ea(4);
        // With a load, the low opcode bits hold the address, so both factors are named in the
        // extension word. The ea() call above is still needed to move the cursor past a
        // displacement.
        rx = (x >> 12) & 15u;
        ry = x & 15u;
    } else {
        // Without a load the factors sit in the opcode, and the extension word's register fields
        // must be zero. Bits 11-9 of 2 with bit 6 set give rx = 10, which is A2.
        if ((x & 0xF00Fu) != 0) return false;
        rx = b.rx() | (b.bit(6) ? 8u : 0u);
        ry = b.w & 15u;
    }
    if (is_long) {
        b.add(Operand::general_register((ry & 8u) != 0, ry & 7u),
              Operand::general_register((rx & 8u) != 0, rx & 7u));
    } else {
        // Bit 6 picks the half of ry and bit 7 that of rx; ry is listed first.
        b.add(Operand::mac_register(ry & 7u, (ry & 8u) != 0, (x & 0x0040u) != 0),
              Operand::mac_register(rx & 7u, (rx & 8u) != 0, (x & 0x0080u) != 0));
    }
    return true;
}

// ---- The 68030 PMMU ----

// (An), (d16,An), indexed, absolute short or long.
bool is_control_alterable(unsigned mode, unsigned reg) noexcept {
    return mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 1);
}

// A data register (01), an immediate (10), or SFC / DFC (00 with 0 or 1).
bool is_valid_function_code(unsigned fc) noexcept {
    // Bits 4-3 give the kind: 10 is 01 010, data register 2, while 2 is 00 010 and is rejected, as
    // is kind 3.
    const unsigned kind = (fc >> 3) & 3u;
    return kind == 1 || kind == 2 || (kind == 0 && fc <= 1);
}

bool pmmu_load_or_flush(SystemRuleBuilder& b, std::uint16_t x, bool control_alterable) {
    const unsigned operation = (x >> 8) & 31u;
    // The flush of all entries takes no operands, so every other bit must be zero: only 0x2400
    // with a zero address field matches.
    if (operation == 0b00100 && (x & 0x00FFu) == 0 && (b.w & 0x3Fu) == 0) {
        b.mnemonic("PFLUSHA");
        b.refine(InstructionClass::PflushPtest);
        return true;
    }
    const unsigned fc = x & 31u;
    if (!is_valid_function_code(fc)) return false;
    const Operand function_code = system_reg_operand(OperandKind::FunctionCode, fc);
    const Operand mask = Operand::immediate((x >> 5) & 7u);
    if ((operation == 0b00000 || operation == 0b00010) && (x & 0x01E0u) == 0 &&
        control_alterable) {
        b.mnemonic(operation == 0b00010 ? "PLOADR" : "PLOADW");
        // The class is set in each branch because records of either PMMU class can arrive here.
        b.refine(InstructionClass::Pmmu030);
        b.add(function_code, b.ea(4));
        return true;
    }
    // 0x30F0 gives operation 16, mask 7 and function code 16, an immediate 0. This form has no
    // address, so the opcode's low six bits must be zero.
    if (operation == 0b10000 && (b.w & 0x3Fu) == 0) {
        b.mnemonic("PFLUSH");
        b.refine(InstructionClass::PflushPtest);
        b.add(function_code, mask);
        return true;
    }
    if (operation == 0b11000 && control_alterable) {
        b.mnemonic("PFLUSH");
        b.refine(InstructionClass::PflushPtest);
        b.add(function_code, mask);
        b.add(b.ea(4));
        return true;
    }
    return false;
}

bool pmmu_test(SystemRuleBuilder& b, std::uint16_t x, bool control_alterable) {
    const unsigned fc = x & 31u;
    const bool with_register = (x & 0x0100u) != 0;
    const unsigned level = (x >> 10) & 7u;
    const unsigned address_register = (x >> 5) & 7u;
    if (!control_alterable || !is_valid_function_code(fc)) return false;
    // A result register needs a search level above 0, and without one its field must be zero.
    // 0x9F50 passes: PTESTR, level 7, register A2.
    if (with_register && level == 0) return false;
    if (!with_register && address_register != 0) return false;
    b.mnemonic((x & 0x0200u) != 0 ? "PTESTR" : "PTESTW");
    b.refine(InstructionClass::PflushPtest);
    b.add(system_reg_operand(OperandKind::FunctionCode, fc));
    b.add(b.ea(4));
    b.add(Operand::immediate(level));
    if (with_register) b.add(Operand::address_register(address_register));
    return true;
}

bool pmmu_move(SystemRuleBuilder& b, std::uint16_t x, bool control_alterable) {
    // The upper bound keeps x >> 10 at 24 or less, so the unmasked value stored in the operand
    // below equals the selector.
    if ((x & 0x00FFu) != 0 || !control_alterable || x >= 0x6400) return false;
    const unsigned selector = (x >> 10) & 31u;
    const bool flush_disable = (x & 0x0100u) != 0;
    const bool to_memory = (x & 0x0200u) != 0;
    switch (selector) {
    case 2:   // TT0
    case 3:   // TT1
    case 16:  // TC
    case 18:  // SRP
    case 19:  // CRP
        if (flush_disable) {
            // Flush disable is accepted only when a register is loaded from memory, not when it is
            // stored.
            if (to_memory) return false;
            b.mnemonic("PMOVEFD");
        } else {
            b.mnemonic("PMOVE");
        }
        break;
    case 24:  // MMUSR
        if (flush_disable) return false;
        b.mnemonic("PMOVE");
        break;
    default: return false;
    }
    const Operand memory = b.ea(4);
    const Operand mmu_register = system_reg_operand(OperandKind::MmuRegister, x >> 10);
    // Bit 9 sets the direction: 0x4200 is selector 16 with the bit set, so TC comes first and
    // memory second.
    if (to_memory) {
        b.add(mmu_register, memory);
    } else {
        b.add(memory, mmu_register);
    }
    b.refine(InstructionClass::Pmmu030);
    return true;
}

}  // namespace

bool decode_pmmu_030(InstructionBuilder& b) noexcept {
    const std::uint16_t x = b.word();
    // Leaves top-three-bit values 0 to 4; the default case below therefore receives 0, 2 and 3.
    if (x >= 0xA000) return false;
    const bool control_alterable = is_control_alterable(b.mode(), b.ry());
    switch (x >> 13) {
    case 0b001: return pmmu_load_or_flush(b, x, control_alterable);
    case 0b100: return pmmu_test(b, x, control_alterable);
    default: return pmmu_move(b, x, control_alterable);
    }
}

bool apply_system_rule(InstructionBuilder& b) noexcept {
    using enum InstructionClass;
    switch (b.out.instruction_class) {
    case CinvCpush: return rule_cache(b);
    case PflushPtest:
        // One class covers both MMU families, and the opcode's high byte tells them apart: 0xF5
        // marks the one-word forms, which have no extension word to read.
        if ((b.w >> 8) != 0xF5) return decode_pmmu_030(b);
        return rule_mmu_040(b);
    case Pflushn:
    case Plpa: return rule_mmu_040(b);
    case Pmmu030: return decode_pmmu_030(b);
    case Byterev:
    case Bitrev:
    case Ff1:
    case Sats: return rule_coldfire_data_register(b);
    case Intouch:
        b.add(Operand::address_register(b.ry()));
        return true;
    case Stldsr: return rule_stldsr(b);
    case Wdebug: return rule_wdebug(b);
    case Wddata: return rule_wddata(b);
    // MSAC has no case of its own, since rule_mac refines the class after reading the extension
    // word.
    case Mac: return rule_mac(b);
    default: return false;
    }
}

}  // namespace m68k
