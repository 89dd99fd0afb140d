// The ColdFire level: the ColdFire-only instructions, the MAC / EMAC
// multiply-accumulate forms and register moves, and the long conditional
// branches. Which ISA revision and units have them is checked after
// encoding, in the final pass.

#include <array>
#include <span>
#include <string>

#include <fmt/format.h>

#include "680x0/src/decode/fixed_words.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/m68020_encoder.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/isa/encode_target.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// Turns a ColdFire statement into instruction words appended to the current section. The entry
// function at the end tries the generic families, then the long branches, then a switch on the
// instruction class, and hands the rest to the 68020 level. The encoders share an EncodeCall that
// carries the statement, the output, the evaluation context and the diagnostics sink. They check
// operand shapes before writing words, and the order of emission is the layout of the instruction.
// Most shape errors write nothing, while a bad or still unknown immediate is reported where due
// and written anyway, so the length doesn't change between passes.
enum class MacRegisterClass : std::uint8_t {
    Accumulator = 0,
    Status = 1,
    Mask = 2,
    Extension01 = 3,
    Extension23 = 4,
    None = 255,
};

// A default-constructed value has kind None, which is how the parsers below say that an operand is
// no MAC register. The number tells accumulators 0 to 3 apart; the other kinds are fully named by
// their kind and keep 0.
struct MacRegister {
    MacRegisterClass kind = MacRegisterClass::None;
    std::uint8_t number = 0;
};

struct MacRegisterName {
    std::string_view name;
    MacRegister reg;
};

// Names are stored in upper case because the lookup compares them with an upper-cased operand, so
// a lower-case entry would not match. ACC and ACC0 both lead to accumulator 0, so either spelling
// gives the same words.
constexpr std::array<MacRegisterName, 9> mac_register_names{{
    {"ACC", {MacRegisterClass::Accumulator, 0}},
    {"ACC0", {MacRegisterClass::Accumulator, 0}},
    {"ACC1", {MacRegisterClass::Accumulator, 1}},
    {"ACC2", {MacRegisterClass::Accumulator, 2}},
    {"ACC3", {MacRegisterClass::Accumulator, 3}},
    {"MACSR", {MacRegisterClass::Status, 0}},
    {"MASK", {MacRegisterClass::Mask, 0}},
    {"ACCEXT01", {MacRegisterClass::Extension01, 0}},
    {"ACCEXT23", {MacRegisterClass::Extension23, 0}},
}};

// Looks the operand's name up without regard to case and returns a register of kind None when the
// operand has no register name or the name is not in the table. It doesn't consult the symbol
// table; MOVE does that first, through the wrapper below.
MacRegister parse_mac_register(const Operand& operand) {
    const std::optional<std::string_view> name = register_name_operand(operand);
    if (!name) {
        return {};
    }
    const UpperName upper = upper_name_32(*name);
    for (const MacRegisterName& entry : mac_register_names) {
        if (entry.name == upper.view()) {
            return entry.reg;
        }
    }
    return {};
}

// A MAC register unless the name is a symbol of the program.
MacRegister mac_register_of_move(const EncodeCall& call, const Operand& operand) {
    // A program may have a label called `mask`, and then `move.l mask,d0` has to stay an ordinary
    // memory move. An operand already parsed as a special register skips this test and keeps its
    // register meaning even if such a symbol exists.
    if (const std::optional<std::string_view> name = register_name_operand(operand);
        name && operand.kind() != OperandKind::SpecialRegister &&
        lookup_symbol(call.dest.symbols, *name) != nullptr) {
        return {};
    }
    return parse_mac_register(operand);
}

bool is_accumulator(const MacRegister& reg) {
    return reg.kind == MacRegisterClass::Accumulator;
}

// One multiplicand, held as separate fields instead of shifted bits because Rx moves between the
// two MAC forms: the plain form puts it in the first word, the load form in the second.
struct MacOperand {
    std::uint16_t address = 0;  // 1 for An
    std::uint16_t upper = 0;    // 1 for the upper word half
    std::uint16_t reg = 0;
};

// dN / rN, aN, r8..r15 and sp, for the word halves.
std::optional<MacOperand> mac_half_register(std::string_view base) {
    // SP is tested before the general register parser and stands for A7, hence address 1 and
    // number 7. The middle field, the half, is 0 in each result here; the caller fills it in after
    // reading the selector letter.
    if (is_sp_word(base)) {
        return MacOperand{1, 0, 7};
    }
    const RegisterRef ref = parse_register_name(base);
    if (ref.kind == RegisterKind::Data) {
        return MacOperand{0, 0, ref.number};
    }
    if (ref.kind == RegisterKind::Address) {
        return MacOperand{1, 0, ref.number};
    }
    return std::nullopt;
}

// Reads Ry or Rx. The long form takes a whole data or address register; the word form takes a
// register name with a trailing u or l for the half. An empty result means the error has already
// been reported, so the caller just returns.
std::optional<MacOperand> parse_mac_operand(const EncodeCall& call, const Operand& operand,
                                            bool word) {
    constexpr std::string_view register_message =
        "MAC operand must be a data or address register";
    if (!word) {
        if (is_data_register(operand)) {
            return MacOperand{0, 0, data_register_number(operand)};
        }
        if (is_address_register(operand)) {
            return MacOperand{1, 0, address_register_number(operand)};
        }
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), register_message);
        return std::nullopt;
    }
    const std::optional<std::string_view> name = register_name_operand(operand);
    if (!name || name->empty()) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand),
               "ColdFire MAC.W requires a register half selector (e.g. d0u or d1l)");
        return std::nullopt;
    }
    // The selector is the last character and what precedes it is the register name. `d1l` splits
    // into `d1` and the lower half, `spu` into `sp` and the upper half. The check for an empty
    // name above is what makes back() and the length minus one valid.
    const char selector = name->back();
    const bool upper = selector == 'u' || selector == 'U';
    if (!upper && selector != 'l' && selector != 'L') {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand),
               "ColdFire MAC.W operand needs a u/l half selector (e.g. d0u)");
        return std::nullopt;
    }
    std::optional<MacOperand> reg = mac_half_register(name->substr(0, name->size() - 1));
    if (!reg) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), register_message);
        return std::nullopt;
    }
    reg->upper = upper ? 1 : 0;
    return reg;
}

// Recognises the operand that starts the parallel-load form. The four kinds match the four modes
// passed to ea_field in encode_mac, so a change to one list needs the same change in the other.
bool is_mac_load_address(const Operand& operand) {
    switch (operand.kind()) {
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::Displacement: return true;
    default: return false;
    }
}

// Reads operands from left to right: Ry, Rx, an optional shift, then nothing, an accumulator, or a
// memory address with Rw and an optional accumulator. Both forms start with two words but place Rx
// and the accumulator differently, so each builds its own words around the shared bits in
// `common`. The errors reported here all return before the first emit.
void encode_mac(const EncodeCall& call, bool subtract) {
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MAC requires at least Ry,Rx");
        return;
    }
    const bool word = call.statement.size == OpSize::Word;
    const std::optional<MacOperand> ry = parse_mac_operand(call, call.operand(0), word);
    if (!ry) {
        return;
    }
    const std::optional<MacOperand> rx = parse_mac_operand(call, call.operand(1), word);
    if (!rx) {
        return;
    }
    // Only an explicit word size clears this bit, so a MAC written without a size is encoded as
    // long. That agrees with the operand parser, which asks for half selectors only when `word` is
    // set.
    const std::uint16_t size_bit = word ? 0 : 1;
    std::uint16_t scale = 0;
    std::size_t next = 2;
    // The shift is an operand of its own, so `next` moves past it only when it is present. The
    // field is 1 for a left shift, 3 for a right shift and 0 for none.
    if (next < call.operand_count()) {
        if (const auto* shift = operand_payload<MacShiftOperand>(call.operand(next))) {
            scale = shift->left ? 1 : 3;
            ++next;
        }
    }
    // These bits sit in the second word of both forms and cover bits 11 to 6. MAC.W D0u,D1l with a
    // left shift gives 0x0200 for the scale and 0x0040 for the upper half of Ry, so 0x0240; MSAC.L
    // D0,D1 gives 0x0800 and 0x0100, so 0x0900.
    const std::uint16_t common = static_cast<std::uint16_t>(
        size_bit << 11 | scale << 9 | (subtract ? 0x0100 : 0) | rx->upper << 7 | ry->upper << 6);
    const std::size_t rest = call.operand_count() - next;

    // A memory operand here selects the load form; otherwise whatever is left can only be a single
    // accumulator, which is checked further down.
    if (rest > 0 && is_mac_load_address(call.operand(next))) {
        // The count is settled before Rw and the accumulator are read, since operand(next + 1) and
        // operand(next + 2) exist only when 2 or 3 operands remain.
        if (rest != 2 && rest != 3) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "ColdFire MAC parallel-load form is Ry,Rx,<ea>,Rw[,ACCn]");
            return;
        }
        const Operand& address = call.operand(next);
        const Operand& rw = call.operand(next + 1);
        std::uint16_t rw_address = 0;
        std::uint16_t rw_reg = 0;
        if (is_data_register(rw)) {
            rw_reg = data_register_number(rw);
        } else if (is_address_register(rw)) {
            rw_address = 1;
            rw_reg = address_register_number(rw);
        } else {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   operand_span(call, rw), "MAC load destination Rw must be a register");
            return;
        }
        // Accumulator 0 is used when the statement names none. A name that is given but is not an
        // accumulator, such as MACSR, is an error and doesn't fall back to 0.
        std::uint16_t accumulator = 0;
        if (rest == 3) {
            const MacRegister acc = parse_mac_register(call.operand(next + 2));
            if (!is_accumulator(acc)) {
                report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                       operand_span(call, call.operand(next + 2)),
                       "expected an accumulator (ACC0..3)");
                return;
            }
            accumulator = acc.number;
        }
        const EaField field = ea_field(call, address,
                                       ea_mode::indirect | ea_mode::post_increment |
                                           ea_mode::pre_decrement | ea_mode::displacement);
        // In the load form bits 11 to 9 and bit 6 hold Rw, since the low bits are taken by the
        // address, and the low accumulator bit is stored inverted in bit 7: ACC0 and ACC2 set it,
        // ACC1 and ACC3 clear it. MAC.W D0u,D1l,(A2),D3 gives 0x0600 for D3, 0x0080 for ACC0 and
        // 0x12 for (A2), so 0xA692.
        emit(call, static_cast<std::uint16_t>(0xA000 | rw_reg << 9 | (1 - (accumulator & 1)) << 7 |
                                              rw_address << 6 | field.bits()));
        // Rx goes in bits 15 to 12 and Ry in bits 3 to 0, clear of the bits in `common`. The high
        // accumulator bit lands in bit 4. For the same example Rx is D1 and Ry the upper half of
        // D0, so the word is 0x1000 with 0x0040, or 0x1040.
        emit(call, static_cast<std::uint16_t>(rx->address << 15 | rx->reg << 12 | common |
                                              (accumulator & 2) << 3 | ry->address << 3 |
                                              ry->reg));
        // The displacement of a (d16,An) address comes after both instruction words, so this call
        // has to stay last.
        emit_extension(call, address);
        return;
    }

    std::uint16_t accumulator = 0;
    // Either nothing is left or exactly one accumulator. With nothing left the accumulator stays
    // 0, so MAC.L D0,D1 and MAC.L D0,D1,ACC0 give the same words.
    bool well_formed = rest <= 1;
    if (rest == 1) {
        const MacRegister acc = parse_mac_register(call.operand(next));
        well_formed = is_accumulator(acc);
        accumulator = acc.number;
    }
    if (!well_formed) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "ColdFire MAC: expected Ry,Rx[,<<|>>][,ACCn]");
        return;
    }
    // Here the low accumulator bit is stored as it is, unlike in the load form. MAC.L D1,D2,ACC3
    // gives 0x0400 for Rx, 0x0080 for the low bit of 3 and 1 for Ry, so 0xA481; the second word is
    // 0x0800 with the high bit at 0x0010, so 0x0810.
    emit(call, static_cast<std::uint16_t>(0xA000 | rx->reg << 9 | (accumulator & 1) << 7 |
                                          rx->address << 6 | ry->address << 3 | ry->reg));
    emit(call, static_cast<std::uint16_t>(common | (accumulator & 2) << 3));
}

// The opcode bits of a MAC register in a move to or from Dn.
std::uint16_t mac_move_bits(const MacRegister& reg) {
    // Accumulators spread over bits 10 and 9, so ACC3 is 0x0600. The 0 returned for None equals
    // the value of ACC0, so a caller has to rule None out before using the result.
    switch (reg.kind) {
    case MacRegisterClass::Accumulator: return static_cast<std::uint16_t>(reg.number << 9);
    case MacRegisterClass::Status: return 0x0800;
    case MacRegisterClass::Mask: return 0x0C00;
    case MacRegisterClass::Extension01: return 0x0A00;
    case MacRegisterClass::Extension23: return 0x0E00;
    case MacRegisterClass::None: break;
    }
    return 0;
}

// MOVE between Dn and a MAC register; false when no MAC register is
// involved.
bool encode_mac_register_move(const EncodeCall& call) {
    // The caller has to make sure that there are two operands, because both are read here without
    // a count check.
    const MacRegister source = mac_register_of_move(call, call.operand(0));
    const MacRegister destination = mac_register_of_move(call, call.operand(1));
    const bool from_mac = source.kind != MacRegisterClass::None;
    const bool to_mac = destination.kind != MacRegisterClass::None;
    if (!from_mac && !to_mac) {
        return false;
    }
    if (from_mac && to_mac) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOVE between two MAC registers is not supported");
        // True means that the statement is dealt with, including by an error. Returning false here
        // would send it on to the 68020 encoder after it has already been reported.
        return true;
    }
    const Operand& other = from_mac ? call.operand(1) : call.operand(0);
    if (!is_data_register(other)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, other),
               "MOVE to/from a MAC register requires a data register (Dn)");
        return true;
    }
    // Bit 7 gives the direction: set for a read from the MAC register, clear for a write to it.
    // MOVE.L ACC1,D3 is 0xA180 with 0x0200 and 3, so 0xA383; MOVE.L D0,MACSR is 0xA100 with
    // 0x0800, so 0xA900.
    const std::uint16_t base = from_mac ? 0xA180 : 0xA100;
    emit(call, static_cast<std::uint16_t>(base | mac_move_bits(from_mac ? source : destination) |
                                          data_register_number(other)));
    return true;
}

// Encodes the move that takes an accumulator to Dn in a single word. The source lookup ignores
// symbols, unlike MOVE, since no ordinary memory operand is accepted in this place.
void encode_movclr(const EncodeCall& call) {
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOVCLR requires ACCn,Dn");
        return;
    }
    const MacRegister acc = parse_mac_register(call.operand(0));
    if (!is_accumulator(acc)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOVCLR source must be an accumulator (ACC0..3)");
        return;
    }
    const std::uint8_t dn = require_data_register_strict(call, call.operand(1));
    // The accumulator goes in bits 10 and 9 and Dn in the low three: MOVCLR ACC2,D5 is 0xA1C0 with
    // 0x0400 and 5, so 0xA5C5.
    emit(call, static_cast<std::uint16_t>(0xA1C0 | acc.number << 9 | dn));
}

// Serves both the sign-extending and the zero-extending move; the two differ only in the row's
// opcode passed in. The missing source and the missing destination have separate messages, and
// both leave the section untouched.
void encode_mvs_mvz(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "instruction requires a source and Dn");
        return;
    }
    if (call.operand_count() == 1) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "instruction requires a Dn destination");
        return;
    }
    const bool byte = call.statement.size == OpSize::Byte;
    const std::uint8_t dn = require_data_register_strict(call, call.operand(1));
    const Operand& source = call.operand(0);
    const EaField field = ea_field(call, source, ea_mode::data);
    // Bit 6 separates the sizes: clear for byte, set for word and for a statement without a size.
    // A word move to D2 therefore adds 0x0400 and 0x0040 to the opcode and the source address
    // bits.
    emit(call, static_cast<std::uint16_t>(opcode | dn << 9 | (byte ? 0 : 0x40) | field.bits()));
    // The size passed on has to be the one just encoded in bit 6, because the width of an
    // immediate source depends on it. It follows the same `byte` flag for that reason.
    emit_source_extension(call, source, byte ? OpSize::Byte : OpSize::Word);
}

// The TPF operand's constant; 0 after a reported failure.
std::int64_t evaluate_tpf_operand(const EncodeCall& call) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "sized TPF requires an immediate operand");
        return 0;
    }
    if (!is_immediate(call.operand(0))) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "TPF operand must be an immediate");
        return 0;
    }
    const std::optional<std::int64_t> value = immediate_integer(call, call.operand(0));
    // An immediate may depend on a symbol that an earlier pass doesn't know yet, so a missing
    // value is an error only in the final pass. Before that, the 0 stands in and the caller writes
    // the same number of words as it will later.
    if (!value) {
        if (call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   statement_span(call), "TPF immediate must be a constant");
        }
        return 0;
    }
    return *value;
}

// The word of TPF's row of `size`, one of the class's sized rows.
std::uint16_t sized_tpf_word(OpSize size) {
    const std::span<const m68k::InstructionForm> forms = m68k::all_forms();
    for (const std::uint16_t index : m68k::forms_of_class(m68k::InstructionClass::Tpf)) {
        // The comparison is for equality and not for an overlapping bit, so the unsized row and a
        // row that allows several sizes are passed over. If no row matches, the result is 0.
        if (forms[index].sizes == m68k::size_bit(size)) {
            return forms[index].opcode;
        }
    }
    return 0;
}

// Without a size the instruction is one fixed word and takes no operand. With a size it is the
// row's word followed by the immediate, so .W takes two words and .L three.
void encode_tpf(const EncodeCall& call) {
    const std::optional<OpSize> size = call.statement.size;
    if (!size) {
        if (call.operand_count() != 0) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "unsized TPF takes no operand");
            return;
        }
        emit(call, m68k::fixed_word::tpf);
        return;
    }
    if (refuses_operands_past(call, 1, true)) {
        return;
    }
    // The size is checked before the operand is evaluated, so an unsupported size gives one
    // message and writes nothing.
    if (size != OpSize::Word && size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "TPF supports only unsized, .W, or .L");
        return;
    }
    const std::int64_t value = evaluate_tpf_operand(call);
    const auto bits = static_cast<std::uint64_t>(value);
    if (size == OpSize::Word) {
        // The range covers both signed and unsigned 16-bit notation, so -1 and 65535 are accepted
        // and both give 0xFFFF. A value outside it is reported but still written as its low 16
        // bits, 65536 as 0x0000, which keeps the addresses of later statements steady.
        if (value < -32768 || value > 65535) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   statement_span(call), "TPF.W immediate does not fit in 16 bits");
        }
        emit(call, sized_tpf_word(OpSize::Word));
        emit(call, static_cast<std::uint16_t>(bits));
        return;
    }
    // The same rule at 32 bits: -1 and 4294967295 are both accepted and give 0xFFFFFFFF, and an
    // oversized value is reported and then cut to its low half.
    if (value < -2147483648LL || value > 4294967295LL) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange, statement_span(call),
               "TPF.L immediate does not fit in 32 bits");
    }
    emit(call, sized_tpf_word(OpSize::Long));
    emit_long(call.dest.sections, static_cast<std::uint32_t>(bits));
}

// Packs a small immediate into a three-bit field of the opcode word, so the source needs no
// extension word. Only the destination address can add more words.
void encode_mov3q(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOV3Q requires an immediate source");
        return;
    }
    if (call.operand_count() == 1) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOV3Q requires a destination operand");
        return;
    }
    if (!is_immediate(call.operand(0))) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOV3Q source must be immediate");
        return;
    }
    std::uint16_t quick = 0;
    if (const std::optional<std::int64_t> value = immediate_integer(call, call.operand(0))) {
        // The values 1 to 7 stand for themselves, and the field value 0 means -1. An immediate of
        // 0 therefore has no encoding and is refused, though `quick` stays 0 and the word is still
        // written. With 5, the field adds 0x0A00 to the opcode.
        if (*value >= 1 && *value <= 7) {
            quick = static_cast<std::uint16_t>(*value);
        } else if (*value != -1) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   statement_span(call), "MOV3Q immediate must be -1 or in the range 1..7");
        }
    } else if (call.final_pass()) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange, statement_span(call),
               "MOV3Q immediate must be a constant (-1 or 1..7)");
    }
    const Operand& destination = call.operand(1);
    const EaField field =
        ea_field(call, destination, ea_mode::data_alterable | ea_mode::address_register);
    // The field for the immediate is bits 11 to 9, and the destination fills the low six. A value
    // not yet known in an early pass leaves 0 in the field; the word is replaced by the right one
    // when a later pass encodes it again.
    emit(call, static_cast<std::uint16_t>(opcode | quick << 9 | field.bits()));
    emit_extension(call, destination);
}

// Once the operand is known to be an immediate, three words are written whatever its value, so the
// instruction has the same length in each pass.
void encode_stldsr(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "STLDSR requires an immediate operand");
        return;
    }
    if (!is_immediate(call.operand(0))) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "STLDSR operand must be immediate");
        return;
    }
    std::uint16_t word = 0;
    if (const std::optional<std::int64_t> value = immediate_integer(call, call.operand(0))) {
        if (*value < -32768 || *value > 65535) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   statement_span(call), "STLDSR immediate does not fit in 16 bits");
        }
        // The cast keeps the low 16 bits, so a negative value is stored in two's complement, -1 as
        // 0xFFFF. After a range error it stores the cut value, and a value still unknown leaves 0.
        word = static_cast<std::uint16_t>(static_cast<std::uint64_t>(*value));
    } else if (call.final_pass()) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange, statement_span(call),
               "STLDSR immediate must be a constant");
    }
    emit(call, opcode);
    // This fixed word belongs between the opcode and the immediate. The three emits can't be
    // reordered.
    emit(call, 0x46FC);
    emit(call, word);
}

// Accepts the address register with or without parentheses; An and (An) give the same word, with
// the register number in the low bits.
void encode_intouch(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "INTOUCH requires an An operand");
        return;
    }
    const Operand& operand = call.operand(0);
    if (is_address_register(operand)) {
        emit(call, static_cast<std::uint16_t>(opcode | address_register_number(operand)));
    } else if (const auto* indirect = operand_payload<IndirectOperand>(operand)) {
        emit(call, static_cast<std::uint16_t>(opcode | indirect->reg));
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "INTOUCH operand must be An or (An)");
        // A wrong operand still writes the bare opcode, with register number 0, so the statement
        // takes up its usual single word. A missing operand, by contrast, writes nothing.
        emit(call, opcode);
    }
}

void encode_wdebug(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "WDEBUG requires an (An) or (d16,An) operand");
        return;
    }
    const Operand& address = call.operand(0);
    const EaField field = ea_field(call, address, ea_mode::indirect | ea_mode::displacement);
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    // The second word is fixed and comes before the displacement of a (d16,An) operand, so the
    // address extension is the third word and not the second.
    emit(call, 0x0003);
    emit_extension(call, address);
}

// `opcode` is the byte form; the size goes in 7-6, long when none is written.
void encode_wddata(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "WDDATA requires a memory operand");
        return;
    }
    // The start value is the long size, which a statement without a size keeps. A size other than
    // byte, word or long is reported and then encoded as long too.
    std::uint16_t size_field = 2;
    const std::optional<OpSize> size = call.statement.size;
    if (size == OpSize::Byte) {
        size_field = 0;
    } else if (size == OpSize::Word) {
        size_field = 1;
    } else if (size && size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
               statement_span(call), "WDDATA size must be .B, .W, or .L");
    }
    const Operand& address = call.operand(0);
    const EaField field = ea_field(call, address, ea_mode::alterable_memory);
    // The size adds 0 for byte, 0x40 for word and 0x80 for long to an opcode whose bits 7 and 6
    // must be clear; otherwise the or would produce a wrong size.
    emit(call, static_cast<std::uint16_t>(opcode | size_field << 6 | field.bits()));
    emit_extension(call, address);
}

// `form` is the branch's row; 0xFF in its displacement byte asks for the
// 32-bit displacement that follows.
void encode_long_branch(const EncodeCall& call, const m68k::InstructionForm& form) {
    const std::uint16_t opcode = static_cast<std::uint16_t>(form.opcode | 0x00FF);
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "branch instruction requires a target operand");
        return;
    }
    const Expr* expr = bare_expression(call.operand(0));
    if (expr == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "branch target must be a label or expression");
        // A target that is not an expression still takes the full six bytes, the opcode and a zero
        // displacement, so the addresses after it don't shift.
        emit(call, opcode);
        emit_long(call.dest.sections, 0);
        return;
    }
    expr = &shorten_branch_target(call.context, *expr, call.sink, call.file);
    // The address is read before the opcode is written, so it is that of the branch itself. The
    // distance below relies on this.
    const std::uint32_t pc = current_section_pc(call.dest.sections);
    const ExprValue value = evaluate_operand_value(*expr, call.context);
    const BranchTarget target = resolve_branch_target(value, *expr, call.dest, call.context);
    emit(call, opcode);
    // Read after the opcode, so the offset is that of the 32-bit field. The relocations below have
    // to patch this field and not the opcode word.
    const std::uint32_t field_offset = section_offset(call.dest.sections);
    if (const auto* address = std::get_if<BranchAddress>(&target)) {
        // The displacement counts from two bytes after the start of the branch, also in this long
        // form. From 0x1000 to 0x1010 it is 0x0E; from 0x1000 back to 0x0FF0 it is -0x12, written
        // as 0xFFFFFFEE.
        const std::int64_t d = address->value - static_cast<std::int64_t>(pc) - 2;
        emit_long(call.dest.sections, static_cast<std::uint32_t>(static_cast<std::uint64_t>(d)));
        return;
    }
    if (const auto* symbol = std::get_if<BranchSymbolRef>(&target)) {
        report_implicit_extern_target(call, target, *expr);
        // The final distance depends on a symbol whose address is left to the relocation, so the
        // field holds 0 and the symbol's offset goes into the relocation record.
        emit_long(call.dest.sections, 0);
        push_pc_reloc(call.dest, symbol->name, std::nullopt, call.statement.start,
                      call.statement.end, field_offset, symbol->offset, RelocKind::Pc32);
        return;
    }
    if (const auto* section = std::get_if<BranchSectionRef>(&target)) {
        // The same scheme for a target known by its section: the record names the section in place
        // of a symbol, with the offset inside it.
        emit_long(call.dest.sections, 0);
        push_pc_reloc(call.dest, std::nullopt, section->section, call.statement.start,
                      call.statement.end, field_offset, section->offset, RelocKind::Pc32);
        return;
    }
    // A target that can't be resolved is normal while labels are still being collected, so it is
    // reported only in the final pass. The zero written afterwards keeps the branch at six bytes
    // in the earlier ones.
    if (const auto* error = std::get_if<BranchError>(&target); error != nullptr && call.final_pass()) {
        report_branch_target_error(call, *error, *expr);
    }
    emit_long(call.dest.sections, 0);
}

// The branch words this level writes with a 32-bit displacement at .L:
// BRA, BSR and the Bcc of the Motorola conditions, the branch rows that
// take a fused size (BEQS, BRAL). The other condition spellings (BZ, BNS),
// BT, BF and the jump aliases go on to the branch encoder below.
bool is_long_branch(const m68k::InstructionForm& form) {
    return form.layout == m68k::FieldLayout::Disp8 && form.fused != m68k::size_mask::none;
}

// The remainder words REMS and REMU: the long divides the 68020 level does
// not take (it takes DIVSL and DIVUL).
bool is_remainder(const m68k::InstructionForm& form) {
    return long_divide_form(form) && !form.has(m68k::form_flag::upper_chain);
}

// A register pair on a long multiply or divide (DIVS.L, DIVU.L, MULS.L,
// MULU.L, DIVSL, DIVUL) that ColdFire has no word for. Its words are the
// 68020's with the 64-bit forms taken out: the word of DIVUL with Dr other
// than Dq is REMU there, which leaves the dividend in Dq, and the 64-bit
// dividend or product bit names nothing. Written as the 68020 words, each
// would run as another operation.
bool refuses_coldfire_pair(const EncodeCall& call, const m68k::InstructionForm& form) {
    // DIVSL and DIVUL: Dq:Dq, or Dq alone, is the word of DIVS.L and DIVU.L.
    const bool pair_kept = long_divide_form(form);
    // Any other operand count is left to the encoder that follows, so false here doesn't mean that
    // the statement is valid, just that no pair was refused.
    if (call.operand_count() != 2) {
        return false;
    }
    const auto* pair = operand_payload<DataRegisterPairOperand>(call.operand(1));
    // For the DIVSL and DIVUL rows a pair of the same register passes. For the DIVS, DIVU, MULS
    // and MULU rows each pair is refused, even one with equal registers.
    if (pair == nullptr || (pair_kept && pair->first == pair->second)) {
        return false;
    }
    std::string message;
    if (pair_kept) {
        const std::string_view sign = signed_arithmetic(form) ? "S" : "U";
        message = fmt::format(
            "{}.L has no Dr:Dq form on ColdFire: that word keeps only the remainder "
            "(write DIV{}.L <ea>,Dq and REM{}.L <ea>,Dr:Dq)",
            form.spelling, sign, sign);
    } else {
        const bool divide = form.value == m68k::InstructionClass::Divs ||
                            form.value == m68k::InstructionClass::Divu;
        message = fmt::format("{}.L has no {} on ColdFire", form.spelling,
                              divide ? "64-bit dividend Dr:Dq" : "64-bit product Dh:Dl");
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, call.operand(1)), std::move(message));
    // True tells the caller to stop: the error has been reported and no word was written.
    return true;
}

} // namespace

// Returns true once the statement has been handled here, which includes being reported as an
// error. Otherwise the result is that of the 68020 level, to which the statement goes unchanged.
// The order of the tests matters, since a form caught early doesn't reach the class switch.
bool encode_coldfire_instruction(const InstructionStatement& statement, const MnemonicRow& word,
                                 const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                                 std::string_view file) {
    const EncodeCall call{statement, dest, context, sink, file};
    // The words of a generic family are built from their rows (those the
    // 68000 has too would be built the same below).
    if (const m68k::InstructionForm* form = generic_form(word.found)) {
        encode_by_family(call, *form);
        return true;
    }
    const m68k::InstructionForm* form = own_class_form(word);
    // Without a form of its own class there is nothing to switch on, and the null pointer must not
    // get past this point.
    if (form == nullptr) {
        return encode_020_statement(statement, word, dest, context, sink, file);
    }
    // Only an explicit .L is taken here. Other sizes, and branches without one, reach the default
    // case of the switch and go on to the level below.
    if (statement.size == OpSize::Long && is_long_branch(*form)) {
        encode_long_branch(call, *form);
        return true;
    }
    using enum m68k::InstructionClass;
    switch (form->value) {
    case MoveSignExtend:
    case MoveZeroExtend: encode_mvs_mvz(call, form->opcode); return true;
    case Tpf:
        // TPF.W and TPF.L are written as TPF with a size.
        if (form->sizes != m68k::size_mask::none) {
            break;
        }
        encode_tpf(call);
        return true;
    case Mac:
    case Msac: encode_mac(call, form->value == Msac); return true;
    case Move:
        // The count check guards the reads of both operands in the helper. When neither operand is
        // a MAC register the helper reports nothing and returns false, and the break passes the
        // ordinary MOVE down.
        if (call.operand_count() >= 2 && encode_mac_register_move(call)) {
            return true;
        }
        break;
    case Mov3q: encode_mov3q(call, form->opcode); return true;
    case Stldsr: encode_stldsr(call, form->opcode); return true;
    case Wdebug: encode_wdebug(call, form->opcode); return true;
    case Wddata: encode_wddata(call, form->opcode); return true;
    case Movclr: encode_movclr(call); return true;
    case Intouch: encode_intouch(call, form->opcode); return true;
    case Divs:
    case Divu:
    case Muls:
    case Mulu:
        // The pair check applies to the long size. When it finds nothing to refuse, the words are
        // built by the 68020 level.
        if (statement.size == OpSize::Long && refuses_coldfire_pair(call, *form)) {
            return true;
        }
        break;
    case MulDivLong: {
        if (!is_remainder(*form)) {
            // Of the long forms that are not remainders, only the divides are checked for a
            // refused pair here; the others go straight on.
            if (long_divide_form(*form) && refuses_coldfire_pair(call, *form)) {
                return true;
            }
            break;
        }
        // The remainder forms share the divide layout: Dr:Dq with a 32-bit
        // dividend in Dq and the remainder in Dr. One register (a register
        // number too), or a pair of the same, is the layout of DIVS.L and
        // DIVU.L.
        const auto* pair = call.operand_count() == 2
                               ? operand_payload<DataRegisterPairOperand>(call.operand(1))
                               : nullptr;
        // Reached only by REMS and REMU. With a count other than two, `pair` is null and this
        // message is skipped, which leaves the statement to encode_long_divide.
        if (call.operand_count() == 2 && (pair == nullptr || pair->first == pair->second)) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   operand_span(call, call.operand(1)),
                   fmt::format("{} needs a pair of two data registers Dw:Dx", form->spelling));
            return true;
        }
        encode_long_divide(call, signed_arithmetic(*form), false);
        return true;
    }
    default: break;
    }
    return encode_020_statement(statement, word, dest, context, sink, file);
}

} // namespace asm_core
