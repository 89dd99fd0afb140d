/*
 * Maps a 16-bit opcode word to an InstructionClass by bit tests alone: the top four bits choose a
 * line, then a helper or a few tests in the final switch settle the class. The word is split once
 * into OpcodeFields, and the CPU's feature flags decide encodings that differ between processors.
 * Within a line, narrow patterns are tested before the broad ones that contain them, so reordering
 * tests can change results. No state is kept between calls, and build_class_table runs the same
 * function over all words, so the table and a direct call agree.
 */
#include "680x0/src/decode/classify_opcode.hpp"

#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_form.hpp"

namespace m68k {

namespace {

using enum InstructionClass;

// The fields of an opcode word the rules below read.
struct OpcodeFields {
    std::uint16_t w;
    unsigned b;  // bits 11-8
    unsigned s;  // bits 7-6
    unsigned m;  // bits 5-3, effective-address mode
    unsigned r;  // bits 2-0, effective-address register

    explicit constexpr OpcodeFields(std::uint16_t word) noexcept
        : w(word), b((word >> 8) & 15u), s((word >> 6) & 3u), m((word >> 3) & 7u), r(word & 7u) {}

    constexpr bool bit(unsigned n) const noexcept { return ((w >> n) & 1u) != 0; }

    // Dn, (An), (An)+, -(An), (d16,An), indexed, absolute short or long.
    constexpr bool alterable_data() const noexcept { return m != 1 && !(m == 7 && r >= 2); }
};

// s is two bits wide, so the index stays in range. Callers handle s 0 themselves because BTST only
// reads its operand and accepts more modes than the other three.
InstructionClass bit_operation(unsigned s) noexcept {
    constexpr InstructionClass by_s[] = {Btst, Bchg, Bclr, Bset};
    return by_s[s];
}

// Only memory that can be written qualifies: register modes 0 and 1 are refused, and mode 7 passes
// just for absolute short and long. CAS2 words use mode 7, register 4, so callers must test for
// them first.
InstructionClass compare_and_swap(const OpcodeFields& f) noexcept {
    if (f.m < 2) return Illegal;
    if (f.m != 7) return Cas;
    return f.r <= 1 ? Cas : Illegal;
}

// Bit operations, immediates, MOVEP, MOVES, CAS, CMP2 and the ColdFire bit
// operations.
InstructionClass classify_line_0(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    if (f.bit(8)) {
        // Mode 1 has to be taken before the bit operations, which have no address register form:
        // 0x0108 is Movep, not Btst.
        if (f.m == 1) return cpu.is_68060 ? Illegal : Movep;
        // With the bit number in a register, BTST may even test an immediate: 0x013C is Btst. The
        // form with an immediate bit number, handled under case 0x8, refuses that mode, so 0x083C
        // is Illegal.
        if (f.s == 0) return (f.m == 7 && f.r >= 5) ? Illegal : Btst;
        return f.alterable_data() ? bit_operation(f.s) : Illegal;
    }
    if (f.b == 0xE && cpu.not_68000) {
        if (f.s != 3 || !cpu.is_68020_up) return Moves;
        if (f.w == 0x0EFC) return Cas2;
        return compare_and_swap(f);
    }
    // These words have size bits 3, which the switch below refuses for the same b values, so they
    // must be picked out first: 0x04C0 is Ff1.
    if (cpu.is_coldfire && f.m == 0 && f.s == 3) {
        if (f.b == 0) return Bitrev;
        if (f.b == 4) return Ff1;
        if (f.b == 2) return Byterev;
    }
    // Size 3 is no operand size, which leaves these words free for CMP2 and CAS. b 8 is left out
    // because there s selects the bit operation, and 3 means Bset.
    if (f.s == 3 && cpu.is_68020_up) {
        if (f.b == 0 || f.b == 2 || f.b == 4) return Cmp2;
        if (f.w == 0x0CFC) return Cas2;
        if (f.b == 0xA || f.b == 0xC || f.b == 0xE) return compare_and_swap(f);
    }
    if (f.b > 0xC) return Illegal;
    switch (f.b) {
    case 0x0:
    case 0x2:
    case 0xA: {
        if (f.s == 3) return Illegal;
        const InstructionClass logic = f.b == 0x0 ? Ori : f.b == 0x2 ? Andi : Eori;
        if (f.alterable_data()) return logic;
        // The forms to CCR (byte) and to SR (word).
        if (f.m == 7 && f.r == 4 && f.s <= 1) return logic;
        return Illegal;
    }
    case 0x4:
    case 0x6:
        if (f.s == 3) return Illegal;
        if (!f.alterable_data()) return Illegal;
        return f.b == 0x4 ? Subi : Addi;
    case 0xC:
        if (f.s == 3) return Illegal;
        if (f.m == 0 || (f.m >= 2 && f.m <= 6)) return Cmpi;
        if (f.m == 1) return cpu.is_68020_up ? Cmpi : Illegal;
        // The mode is 7 from here on. Registers 0 and 1 are absolute addresses; 2 and 3 are
        // PC-relative, which CMPI can compare against from the 68020 on.
        if (f.r <= 1) return Cmpi;
        if ((f.r == 2 || f.r == 3) && cpu.is_68020_up) return Cmpi;
        return Illegal;
    case 0x8:
        if (f.s == 0) return (f.m == 1 || (f.m == 7 && f.r >= 4)) ? Illegal : Btst;
        return f.alterable_data() ? bit_operation(f.s) : Illegal;
    default:
        return Illegal;
    }
}

// MOVE.B (line 1), MOVE.L (line 2) and MOVE.W (line 3).
InstructionClass classify_move(const OpcodeFields& f, unsigned line) noexcept {
    // The destination has its mode and register in the opposite order to the source. 0x2040 gives
    // destination mode 1, register 0 and source mode 0, hence Movea from D0 to A0.
    const unsigned destination_mode = (f.w >> 6) & 7u;
    const unsigned destination_reg = (f.w >> 9) & 7u;
    // A byte move into an address register does not exist.
    if (line == 1 && destination_mode == 1) return Illegal;
    // Mode 7 destinations are limited to the two absolute forms, while a source may also be
    // PC-relative or immediate, up to register 4.
    if (destination_mode == 7 && destination_reg >= 2) return Illegal;
    if (f.m == 7 && f.r >= 5) return Illegal;
    return destination_mode == 1 ? Movea : Move;
}

InstructionClass classify_line_4_misc(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    const std::uint16_t w = f.w;
    if (w >= 0x4E40 && w <= 0x4E4F) return Trap;
    if (w >= 0x4E50 && w <= 0x4E57) return Link;
    if (w >= 0x4E58 && w <= 0x4E5F) return Unlk;
    if (w >= 0x4E60 && w <= 0x4E6F) return MoveUsp;
    if (w >= 0x4E70 && w <= 0x4E77) {
        const InstructionClass fixed = fixed_word_class_4e70(w & 7u);
        // RTD came with the 68010: on the 68000 its word is unassigned.
        return fixed == Rtd && !cpu.not_68000 ? Illegal : fixed;
    }
    if (w == 0x4E7A || w == 0x4E7B) return cpu.not_68000 ? Movec : Illegal;
    // Bits 7-6 alone decide JSR and JMP; the addressing mode is not examined, so the class does
    // not prove that the operand is valid.
    if (w >= 0x4E80 && w <= 0x4EBF) return Jsr;
    if (w >= 0x4EC0 && w <= 0x4EFF) return Jmp;
    return Illegal;
}

InstructionClass classify_line_4(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    const std::uint16_t w = f.w;
    // These words overlap general patterns below and must go first: 0x4C80 would otherwise become
    // Movem and 0x40E7 MoveFromSr.
    if (cpu.is_coldfire) {
        if (w == fixed_word::halt) return Halt;
        if (w == fixed_word::pulse) return Pulse;
        if (w >= 0x4C80 && w <= 0x4C87) return Sats;
        if (w == 0x40E7) return Stldsr;
    }
    if (f.bit(8)) {
        // LEA cannot take a data register as its source, so mode 0 of this row holds the
        // byte-to-long EXT. Tested after Lea, it would never be found.
        if (w >= 0x49C0 && w <= 0x49C7 && (cpu.is_68020_up || cpu.is_coldfire)) return Ext;
        if (f.s == 2) return Chk;
        if (f.s == 3) return Lea;
        return Illegal;
    }
    switch (f.b) {
    case 0x0: return f.s == 3 ? MoveFromSr : Negx;
    case 0x2:
        if (f.s != 3) return Clr;
        return cpu.not_68000 ? MoveFromCcr : Illegal;
    case 0x4: return f.s == 3 ? MoveToCcr : Neg;
    case 0x6: return f.s == 3 ? MoveToSr : Not;
    case 0x8:
        if (f.s == 3) return f.m == 0 ? Ext : Movem;
        if (f.m == 0) {
            // Three entries suffice because s 3 has already returned: 0x4840 has s 1 and gives
            // Swap, 0x4880 has s 2 and gives Ext.
            constexpr InstructionClass by_s[] = {Nbcd, Swap, Ext};
            return by_s[f.s];
        }
        if (f.s == 1) {
            if (w >= 0x4848 && w <= 0x484F) return cpu.not_68000 ? Bkpt : Pea;
            return Pea;
        }
        if (f.s == 2) return Movem;
        // LINK.L shares its words with NBCD An, which does not exist.
        if (f.m == 1) return cpu.is_68020_up ? Link : Nbcd;
        return Nbcd;
    case 0xA:
        // The ILLEGAL word lies inside the TAS range, so it must be tested first.
        if (w == fixed_word::illegal) return Illegal;
        if (w >= 0x4AC0) return Tas;
        if (!cpu.is_68020_up && !cpu.is_coldfire) {
            return (f.m == 1 || (f.m == 7 && f.r >= 2)) ? Illegal : Tst;
        }
        // The 68020 family and ColdFire let TST read address registers, PC-relative operands and
        // immediates; the older CPUs above do not.
        return (f.m == 7 && f.r >= 5) ? Illegal : Tst;
    case 0xC:
        // Bit 7 separates MOVEM from the long multiply and divide, which share one class whatever
        // bit 6 says.
        if (f.bit(7)) return Movem;
        if (!cpu.is_68020_up && !cpu.is_coldfire) return Illegal;
        if (f.m == 1 || (f.m == 7 && f.r >= 5)) return Illegal;
        return MulDivLong;
    case 0xE: return classify_line_4_misc(f, cpu);
    default: return Illegal;  // odd b values have bit 8 set and are handled above
    }
}

InstructionClass classify_line_5(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    // On ColdFire these words would otherwise end as Scc, since the Trapcc test below asks for a
    // 68020 or later.
    if (cpu.is_coldfire && f.w >= 0x51FA && f.w <= 0x51FC) return Tpf;
    if (f.s != 3) return f.bit(8) ? Subq : Addq;
    // Scc cannot write to an address register, nor to mode 7 registers 2 to 4, and those gaps hold
    // DBcc and TRAPcc. 0x57FC is Trapcc on a 68020 but Scc on a 68000.
    if (f.m == 1) return Dbcc;
    if (f.m != 7) return Scc;
    return (cpu.is_68020_up && f.r >= 2 && f.r <= 4) ? Trapcc : Scc;
}

InstructionClass classify_line_a(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    if (!cpu.is_coldfire) return LineA;
    const std::uint16_t w = f.w;
    if ((w & 0xF1C0) == 0xA140) return (f.m == 7 && f.r >= 2) ? Illegal : Mov3q;
    // The mask drops bits 10-9, the accumulator number, and bits 2-0, the register: 0xA383 reduces
    // to 0xA180 and is MoveAcc.
    const unsigned accumulator_form = w & 0xF9F8;
    if (accumulator_form == 0xA100 || accumulator_form == 0xA180) return MoveAcc;
    if (accumulator_form == 0xA1C0) return Movclr;
    if ((w & 0xF978) == 0xA900) {
        // Bits 10-9 name the MAC register, and bit 7 is masked out of the test above, so both of
        // its values share a class. 0xAD00 has index 2 and gives MoveMask.
        constexpr InstructionClass by_register[] = {MoveMacsr, MoveAcc, MoveMask, MoveAcc};
        return by_register[(w >> 9) & 3u];
    }
    if ((w & 0xF100) != 0xA000) return Illegal;
    // Bits 5-4 both set mean mode 6 or 7, which the MAC forms do not accept.
    if (((w >> 4) & 3u) == 3) return Illegal;
    return Mac;
}

InstructionClass classify_line_e(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    // Bit-field words look like memory shifts with bit 11 set, so they must be taken before the
    // shift type is read.
    if (cpu.is_68020_up && f.bit(11) && f.bit(7) && f.bit(6)) {
        constexpr InstructionClass bit_fields[] = {Bftst, Bfextu, Bfchg, Bfexts,
                                                   Bfclr, Bfffo,  Bfset, Bfins};
        return bit_fields[(f.w >> 8) & 7u];
    }
    // Memory shifts have size bits 3 and keep their type in bits 10-9; register shifts keep it in
    // bits 4-3. 0xE2D0 gives type 1 with bit 8 clear, so Lsr; 0xE348 gives type 1 with bit 8 set,
    // so Lsl.
    const unsigned type = f.s == 3 ? (f.w >> 9) & 3u : (f.w >> 3) & 3u;
    constexpr InstructionClass left[] = {Asl, Lsl, Roxl, Rol};
    constexpr InstructionClass right[] = {Asr, Lsr, Roxr, Ror};
    return f.bit(8) ? left[type] : right[type];
}

InstructionClass classify_line_f(const OpcodeFields& f, const CpuFeatures& cpu) noexcept {
    const std::uint16_t w = f.w;
    if (cpu.is_coldfire) {
        if (w >= 0xF428 && w <= 0xF42F) return Intouch;
        if (w >= 0xFBC0 && w <= 0xFBFF) return Wdebug;
        if (w >= 0xFB00 && w <= 0xFBBF) return Wddata;
    }
    if (cpu.is_68040_up) {
        const unsigned op = (w >> 3) & 31u;
        if (f.b == 6 && op >= 4 && op <= 8) return Move16;
        if (f.b == 4) return CinvCpush;
        if (f.b == 5) {
            // op is bits 7-3, leaving the register number out. The 68060 lacks PTEST but has PLPA,
            // so 0xF548, with op 9, is PflushPtest on the 68040 and LineF on the 68060.
            switch (op) {
            case 0:
            case 2: return Pflushn;
            case 1:
            case 3: return PflushPtest;
            case 9:
            case 13: return cpu.is_68060 ? LineF : PflushPtest;
            case 17:
            case 25: return cpu.is_68060 ? Plpa : LineF;
            default: return LineF;
            }
        }
        return LineF;
    }
    // The operation is in the extension word, which is not seen here, so a single class covers the
    // whole row.
    if (cpu.is_68030 && (w & 0xFFC0) == 0xF000) return Pmmu030;
    return LineF;
}

}  // namespace

InstructionClass classify_opcode(std::uint16_t word, CpuFeatures features) noexcept {
    const OpcodeFields f(word);
    const unsigned line = word >> 12;
    switch (line) {
    case 0x0: return classify_line_0(f, features);
    case 0x1:
    case 0x2:
    case 0x3: return classify_move(f, line);
    case 0x4: return classify_line_4(f, features);
    case 0x5: return classify_line_5(f, features);
    // Conditions 0 and 1 would be "true" and "false"; their encodings serve BRA and BSR instead.
    case 0x6: return f.b == 0 ? Bra : f.b == 1 ? Bsr : Bcc;
    case 0x7:
        if (!f.bit(8)) return Moveq;
        if (!features.is_coldfire) return Illegal;
        return f.bit(7) ? MoveZeroExtend : MoveSignExtend;
    case 0x8: {
        // Both patterns would fall through to Or below. OR to memory has no use for modes 0 and 1,
        // which is why PACK, UNPK and SBCD fit there.
        if (features.is_68020_up) {
            if ((word & 0xF1F0) == 0x8140) return Pack;
            if ((word & 0xF1F0) == 0x8180) return Unpk;
        }
        const unsigned opmode = (word >> 6) & 7u;
        if (opmode == 3) return Divu;
        if (opmode == 7) return Divs;
        if ((word & 0x01F0) == 0x0100) return Sbcd;
        return Or;
    }
    case 0x9:
        if (f.s == 3) return Suba;
        // Bit 8 set with bits 5-4 clear means a memory destination in mode 0 or 1, which SUB
        // lacks: 0x9388 is Subx. ADDX below follows the same rule.
        return (word & 0x0130) == 0x0100 ? Subx : Sub;
    case 0xA: return classify_line_a(f, features);
    case 0xB:
        if (f.s == 3) return Cmpa;
        if (!f.bit(8)) return Cmp;
        return f.m == 1 ? Cmpm : Eor;
    case 0xC: {
        const unsigned opmode = (word >> 6) & 7u;
        if (opmode == 3) return Mulu;
        if (opmode == 7) return Muls;
        if (!f.bit(8)) return And;
        const unsigned low_bits = (word >> 3) & 31u;  // bits 7-3
        // Size and mode are matched together, as EXG has just three valid pairs: Dn with Dn, An
        // with An, and Dn with An. 0xC188 yields 0b10001, the last of them.
        if (low_bits == 0b01000 || low_bits == 0b01001 || low_bits == 0b10001) return Exg;
        if (low_bits == 0b00000 || low_bits == 0b00001) return Abcd;
        return And;
    }
    case 0xD:
        if (f.s == 3) return Adda;
        return (word & 0x0130) == 0x0100 ? Addx : Add;
    case 0xE: return classify_line_e(f, features);
    default: return classify_line_f(f, features);
    }
}

InstructionClass classify_opcode_for(std::uint16_t word, CpuKind cpu) noexcept {
    return classify_opcode(word, cpu_features(cpu));
}

std::vector<InstructionClass> build_class_table(CpuKind cpu) {
    const CpuFeatures features = cpu_features(cpu);
    std::vector<InstructionClass> table(0x10000);
    // The counter must be wider than 16 bits: a uint16_t would wrap to 0 after 0xFFFF and the loop
    // would not end.
    for (std::size_t word = 0; word < table.size(); ++word) {
        table[word] = classify_opcode(static_cast<std::uint16_t>(word), features);
    }
    return table;
}

}  // namespace m68k
