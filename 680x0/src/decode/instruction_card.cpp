/*
 * Holds the help texts shown for instructions and finds the one for a class or a table row. The
 * texts stand in one array in free order, and an index built at compile time maps each class
 * number to a position in it, so a lookup is a bounds check and two array reads. Static assertions
 * compare the cards with the instruction rows in both directions: a carded row must have a card,
 * and a card must have a carded row. A new card therefore needs its array entry and the flag on a
 * row together, or the build fails.
 */
#include "680x0/src/decode/instruction_card.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "680x0/src/decode/instruction_form_rows.hpp"

namespace m68k {

namespace {

// Named, so that the names below stay in this file when the library is
// compiled in batches.
namespace card_table {

using enum InstructionClass;

constexpr std::string_view no_effect = "Does not affect condition codes.";
// Z is only ever cleared, so that a chain of byte operations can test the whole number: if Z is
// set beforehand, it stays set only when every byte of the result is zero.
constexpr std::string_view bcd_note =
    "Z cleared if result is non-zero, unchanged if zero; X and C set per result; N and V are "
    "undefined.";
// The same sticky Z as for the BCD operations, here for multi-precision ADDX, SUBX and NEGX.
constexpr std::string_view extend_note =
    "Z cleared if result is non-zero, unchanged if zero; X, N, V and C set per result.";
constexpr std::string_view logic_note =
    "N and Z set per result; V and C cleared to 0; X unchanged.";
// The flag reports the bit as it was before the instruction changed it.
constexpr std::string_view bit_note = "Z set if the tested bit was zero; other flags unchanged.";
constexpr std::string_view condition_note = "Tests CCR flags; does not modify condition codes.";

// The base cycles of the cards that do not show the common estimate.
constexpr std::string_view quick_cycles =
    "68000: 4 cycles | 68020/030: 2 cycles | 68040/060: 1 cycle";
constexpr std::string_view alu_cycles =
    "68000: 4–8 cycles | 68020/030: 2–4 cycles | 68040/060: 1 cycle";
constexpr std::string_view call_cycles =
    "68000: 18 cycles | 68020/030: 10 cycles | 68040/060: 2–4 cycles";
constexpr std::string_view multiply_cycles =
    "68000: 38–70 cycles | 68020/030: 20–28 cycles | 68040/060: 2–4 cycles";
constexpr std::string_view divide_cycles =
    "68000: 108–158 cycles | 68020/030: 40–90 cycles | 68040/060: 12–20 cycles";
// Starts at the 68010 because the cards that use it, MOVEC and MOVES, describe instructions the
// 68000 lacks.
constexpr std::string_view control_cycles = "68010: 10–12 cycles | 68020/030: 6–12 cycles";
constexpr std::string_view compare_and_swap_cycles =
    "68020/030: 12–24 cycles | 68040/060: 4–10 cycles";

// A card with base cycles of its own.
constexpr InstructionCard timed(InstructionCard card, std::string_view estimate) {
    // The card is a copy, so the shared card it was made from keeps its own estimate; the other
    // three texts pass through unchanged.
    card.estimate = estimate;
    return card;
}

// The cards that more than one class shows.
constexpr InstructionCard add_card{"Add source operand to destination operand", "*****",
                                   "All condition codes set according to addition result."};
constexpr InstructionCard logical_and_card{"Bitwise logical AND", "-**00", logic_note};
// V is what sets this card apart from the logical shift: shifting the byte 0x40 left by one gives
// 0x80, the sign changes and V is set.
constexpr InstructionCard arithmetic_shift_card{
    "Arithmetic shift left or right", "*****",
    "X and C get the last bit shifted out (C cleared, X unchanged for a zero count); V set if the "
    "sign bit changes during the shift; N and Z set per result."};
// Names no estimate, so JMP shows the common one, while BRA, BSR and JSR replace it through
// timed().
constexpr InstructionCard jump_card{"Branch, jump or call a subroutine unconditionally", "-----",
                                    no_effect};
constexpr InstructionCard compare_and_swap_card{"Compare and swap with operand (68020+)", "-****",
                                                "N, Z, V, C set per the comparison; X unchanged."};
// The order of the operands matters for reading N, V and C: the source is taken from the
// destination, so comparing a source of 5 with a destination of 3 computes 3 - 5 and sets N and C.
constexpr InstructionCard compare_card{"Compare destination with source (computes dst - src)",
                                       "-****", "N, Z, V, C set per subtraction; X unchanged."};
// On overflow the quotient does not fit and the destination keeps its old value, so V has to be
// tested before the result is used.
constexpr InstructionCard divide_card{
    "Divide destination by source (signed or unsigned)", "-***0",
    "N and Z set per quotient; V set on overflow (operands unchanged); C cleared to 0; X "
    "unchanged."};
constexpr InstructionCard exclusive_or_card{"Bitwise exclusive OR", "-**00", logic_note};
// Shared by LEA and MOVEA, which both write an address register and leave the flags alone.
constexpr InstructionCard load_address_card{"Load effective address into address register", "-----",
                                            no_effect};
constexpr InstructionCard link_card{"Link or unlink a stack frame", "-----", no_effect};
// V is a fixed 0 here, where the arithmetic shift card has a star.
constexpr InstructionCard logical_shift_card{
    "Logical shift left or right", "***0*",
    "X and C get the last bit shifted out (C cleared, X unchanged for a zero count); N and Z set "
    "per result; V cleared to 0."};
constexpr InstructionCard move_card{
    "Move data from source to destination", "-**00",
    "N and Z set according to value; V and C cleared to 0; X unchanged."};
// V can only be set by the long forms, since the product of two 16-bit operands always fits in 32
// bits.
constexpr InstructionCard multiply_card{
    "Multiply destination by source (signed or unsigned)", "-***0",
    "N and Z set per result; V set on overflow (32-bit operands only); C cleared to 0; X "
    "unchanged."};
constexpr InstructionCard logical_or_card{"Bitwise inclusive OR", "-**00", logic_note};
// X takes no part in this rotation, hence the leading '-'; the card for rotating through X has a
// star there.
constexpr InstructionCard rotate_card{
    "Rotate left or right without extend", "-**0*",
    "C gets the last bit rotated out (cleared for a zero count); N and Z set per result; V cleared "
    "to 0; X unchanged."};
// A zero count moves no bit but still writes C, which becomes a copy of X.
constexpr InstructionCard rotate_extend_card{
    "Rotate left or right through the extend bit", "***0*",
    "X and C get the last bit rotated out (C set to X for a zero count); N and Z set per result; V "
    "cleared to 0."};
constexpr InstructionCard return_subroutine_card{
    "Return from subroutine (RTD also releases stacked parameters)", "-----", no_effect};
constexpr InstructionCard subtract_card{"Subtract source operand from destination operand", "*****",
                                        "All condition codes set according to subtraction result."};
// Shared by TRAP and TRAPV, which is why the note adds the condition that applies to TRAPV alone.
constexpr InstructionCard trap_card{"Trigger software trap exception", "-----",
                                    "Does not affect condition codes (TRAPV traps if V=1)."};

// Ties a card to the class it describes. The class is stored with the card, so an entry's position
// in the array carries no meaning.
struct ClassCard {
    InstructionClass value;
    InstructionCard card;
};

// Entries may stand in any order, but a class may appear only once. An entry that gives three
// texts and no fourth falls back on common_cycle_estimate, as ADDA does. Classes left out, such as
// MoveUsp, have no card and the lookup returns null for them.
constexpr ClassCard class_cards[] = {
    {Abcd, {"Add packed BCD operands with extend", "*-*-*", bcd_note}},
    {Add, timed(add_card, alu_cycles)},
    {Addi, add_card},
    {Addq, add_card},
    {Adda, {"Add to address register", "-----", no_effect}},
    {Addx, {"Add source operand and extend bit to destination operand", "*****", extend_note}},
    {And, logical_and_card},
    {Andi, logical_and_card},
    {Asl, arithmetic_shift_card},
    {Asr, arithmetic_shift_card},
    {Bcc, {"Conditional branch (tests condition codes)", "-----", condition_note}},
    {Bchg, {"Test a bit and change it", "--*--", bit_note}},
    {Bclr, {"Test a bit and clear it", "--*--", bit_note}},
    {Bra, timed(jump_card, "68000: 10 cycles | 68020/030: 6 cycles | 68040/060: 1–3 cycles")},
    {Bsr, timed(jump_card, call_cycles)},
    {Jmp, jump_card},
    {Jsr, timed(jump_card, call_cycles)},
    {Bset, {"Test a bit and set it", "--*--", bit_note}},
    {Btst, {"Test a bit", "--*--", "Z set if the tested bit is zero; other flags unchanged."}},
    {Cas, timed(compare_and_swap_card, compare_and_swap_cycles)},
    {Cas2, timed(compare_and_swap_card, compare_and_swap_cycles)},
    {Chk,
     {"Check register against bounds", "-*UUU",
      "N set if register < 0; Z, V, C undefined; traps if register > upper bound."}},
    {Clr,
     {"Clear destination operand to zero", "-0100",
      "Z flag set to 1; N, V, C cleared to 0; X unchanged.", alu_cycles}},
    {Cmp, timed(compare_card, quick_cycles)},
    {Cmpi, compare_card},
    {Cmpm, compare_card},
    {Cmpa,
     {"Compare address register with source (computes An - src)", "-****",
      "N, Z, V, C set per the 32-bit subtraction (a word source is sign-extended); X unchanged."}},
    {Dbcc,
     {"Test condition, decrement data register, and branch until condition or -1", "-----",
      no_effect}},
    {Divs, timed(divide_card, divide_cycles)},
    {Divu, timed(divide_card, divide_cycles)},
    {Eor, exclusive_or_card},
    {Eori, exclusive_or_card},
    {Exg, {"Exchange two registers", "-----", no_effect}},
    {Ext, {"Sign-extend a data register", "-**00", logic_note}},
    {Illegal,
     {"Take the illegal instruction exception", "-----",
      "Does not affect condition codes (traps through the illegal instruction vector).",
      "68000: 34 cycles | 68020/030: 25 cycles"}},
    {Lea, timed(load_address_card, alu_cycles)},
    {Movea, load_address_card},
    {Link, link_card},
    {Unlk, link_card},
    {Lsl, logical_shift_card},
    {Lsr, logical_shift_card},
    {Move, timed(move_card, "68000: 4–12 cycles | 68020/030: 2–6 cycles | 68040/060: 1 cycle")},
    {Moveq, timed(move_card, quick_cycles)},
    {Movec,
     {"Move to or from a control register (68010+, privileged)", "-----", no_effect,
      control_cycles}},
    {Movem, {"Move multiple registers to or from memory", "-----", no_effect}},
    {Movep, {"Move data to or from alternate bytes of peripheral memory", "-----", no_effect}},
    {Moves,
     {"Move to or from an alternate address space (68010+, privileged)", "-----", no_effect,
      control_cycles}},
    {Muls, timed(multiply_card, multiply_cycles)},
    {Mulu, timed(multiply_card, multiply_cycles)},
    {Nbcd, {"Negate packed BCD operand with extend", "*-*-*", bcd_note}},
    {Neg,
     {"Negate destination operand (two's complement)", "*****",
      "X and C set if non-zero; N, Z, V set per result.", alu_cycles}},
    {Negx, {"Negate destination operand with extend", "*****", extend_note}},
    {Nop, {"No operation", "-----", no_effect, quick_cycles}},
    {Not, {"Bitwise logical complement (one's complement)", "-**00", logic_note, alu_cycles}},
    {Or, logical_or_card},
    {Ori, logical_or_card},
    {Pea, {"Push effective address onto the stack", "-----", no_effect, alu_cycles}},
    {Reset,
     {"Assert the reset line to external devices (privileged)", "-----", no_effect,
      "68000: 132 cycles | 68020/030: 518 cycles"}},
    {Rol, rotate_card},
    {Ror, rotate_card},
    {Roxl, rotate_extend_card},
    {Roxr, rotate_extend_card},
    {Rts, timed(return_subroutine_card,
                "68000: 16 cycles | 68020/030: 10 cycles | 68040/060: 2–4 cycles")},
    {Rtd, return_subroutine_card},
    {Rte,
     {"Return from exception (restores SR and PC from stack)", "*****",
      "All condition codes restored from stack status register."}},
    {Rtr,
     {"Return and restore condition codes from the stack", "*****",
      "All condition codes restored from the stacked word; the system byte is unchanged."}},
    {Sbcd, {"Subtract packed BCD operands with extend", "*-*-*", bcd_note}},
    {Scc, {"Set byte to $FF if condition true, else $00", "-----", condition_note}},
    {Stop,
     {"Load immediate into status register and suspend execution (privileged)", "*****",
      "Condition codes set according to immediate operand loaded into SR.",
      "68000: 4 cycles | 68020/030: 8 cycles"}},
    {Sub, timed(subtract_card, alu_cycles)},
    {Subi, subtract_card},
    {Subq, subtract_card},
    {Suba, {"Subtract from address register", "-----", no_effect}},
    {Subx,
     {"Subtract source operand and extend bit from destination operand", "*****", extend_note}},
    {Swap,
     {"Swap the 16-bit halves of a data register", "-**00",
      "N set from bit 31 and Z from the whole 32-bit result; V and C cleared to 0; X unchanged."}},
    {Tas,
     {"Test and set operand (atomic RMW)", "-**00",
      "N and Z set from the byte before bit 7 is set; V and C cleared to 0; X unchanged."}},
    {Trap, trap_card},
    {Trapv, trap_card},
    {Tst,
     {"Test operand against zero", "-**00",
      "N and Z set per operand; V and C cleared to 0; X unchanged.", quick_cycles}},
};

// Where each class's card stands in class_cards; no_card for none.
constexpr std::uint8_t no_card = 0xFF;
// Positions are stored in one byte and 0xFF is taken as the mark for no card, so the array can
// hold at most 254 entries. A larger one would need a wider index type.
static_assert(std::size(class_cards) < no_card);

// The result of the index build: the position for each class, together with the finding on
// duplicates, which a static assertion tests afterwards.
struct CardIndex {
    std::array<std::uint8_t, instruction_class_count> of_class{};
    bool unique = true;  // no class given two cards
};

constexpr CardIndex card_index = [] {
    CardIndex index;
    // Needed because the array starts out as zeros, and 0 is a valid position: without the fill,
    // every class without a card would show the first entry.
    index.of_class.fill(no_card);
    for (std::size_t i = 0; i < std::size(class_cards); ++i) {
        std::uint8_t& slot = index.of_class[static_cast<std::size_t>(class_cards[i].value)];
        // A slot already filled means that the class was listed before. The later entry overwrites
        // the earlier one, but the cleared flag stops the build, so the overwrite never reaches a
        // running program.
        if (slot != no_card)
            index.unique = false;
        slot = static_cast<std::uint8_t>(i);
    }
    return index;
}();
static_assert(card_index.unique, "a class has one card");

// Checks the form of the texts only, not whether the flags agree with the note. "-**00" passes,
// while "-**0" fails on its length and "-**0x" on its last character.
constexpr bool effects_well_formed() {
    return std::ranges::all_of(class_cards, [](const ClassCard& entry) {
        const std::string_view effects = entry.card.effects;
        // Five characters, one each for X, N, Z, V and C; a reader of the string goes by position,
        // so a missing one would shift the flags after it.
        return effects.size() == 5 && !entry.card.description.empty() && !entry.card.note.empty() &&
               !entry.card.estimate.empty() &&
               effects.find_first_not_of("-*01U") == std::string_view::npos;
    });
}
static_assert(effects_well_formed(),
              "five flags of - * 0 1 U, a description, a note and an estimate");

// A carded row owns its spelling and has a class with a card; every card
// is shown by some row.
constexpr bool cards_meet_rows() {
    using namespace form_rows_table;
    // Marks the classes that some carded row stands for, to be compared with the list of cards at
    // the end.
    std::array<bool, instruction_class_count> shown{};
    for (const InstructionForm& form : form_rows) {
        if (!form.has(form_flag::carded))
            continue;
        // The card is found through form.value alone, so a carded row must have a class and a
        // spelling of its own.
        if (form.has(form_flag::shares_spelling) || form.has(form_flag::classless))
            return false;
        const auto c = static_cast<std::size_t>(form.value);
        // Keeps form_card from returning null for a carded row of the table.
        if (card_index.of_class[c] == no_card)
            return false;
        shown[c] = true;
    }
    // The opposite direction: a card whose class no carded row has could not be reached through
    // form_card, and the build stops on it.
    return std::ranges::all_of(class_cards, [&shown](const ClassCard& entry) {
        return shown[static_cast<std::size_t>(entry.value)];
    });
}
static_assert(cards_meet_rows());

}  // namespace card_table

}  // namespace

// Gives a pointer into the constant array, valid for the whole run of the program; the caller does
// not own it.
const InstructionCard* class_card(InstructionClass value) noexcept {
    using namespace card_table;
    const auto c = static_cast<std::size_t>(value);
    // The bounds test has to come first, since a value outside the enumeration would otherwise
    // read past the end of the index.
    if (c >= instruction_class_count || card_index.of_class[c] == no_card)
        return nullptr;
    // Two steps: the class number gives the position, and the position gives the card.
    return &class_cards[card_index.of_class[c]].card;
}

const InstructionCard* form_card(const InstructionForm& form) noexcept {
    // The flag decides before the class does: a row without it gives null even if its class has a
    // card that another row shows.
    return form.has(form_flag::carded) ? class_card(form.value) : nullptr;
}

}  // namespace m68k
