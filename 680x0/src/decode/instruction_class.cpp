#include "680x0/src/decode/instruction_class.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>

#include "680x0/src/decode/instruction_form_rows.hpp"

namespace m68k {

namespace {

using form_rows_table::form_rows;

constexpr std::size_t class_index(InstructionClass value) {
    return static_cast<std::size_t>(value);
}

// The columns a class holds itself; its mnemonics are read from the rows of
// the instruction table below.
struct ClassColumns {
    InstructionClass value;
    std::string_view name;
    CpuSet cpus;
};

// value, name, the CPUs that have the class.
constexpr auto class_columns = [] {
    using enum InstructionClass;
    using namespace cpu_sets;
    return std::to_array<ClassColumns>({
        {Move, "Move", all},
        {Movea, "Movea", all},
        {Moveq, "Moveq", all},
        {Movem, "Movem", all},
        {Movep, "Movep", up_to_68040},
        {Lea, "Lea", all},
        {Pea, "Pea", all},
        {Swap, "Swap", all},
        {Exg, "Exg", m680x0},
        {Ext, "Ext", all},
        {Link, "Link", all},
        {Unlk, "Unlk", all},
        {MoveUsp, "MoveUsp", all},
        {Add, "Add", all},
        {Adda, "Adda", all},
        {Addi, "Addi", all},
        {Addq, "Addq", all},
        {Addx, "Addx", all},
        {Sub, "Sub", all},
        {Suba, "Suba", all},
        {Subi, "Subi", all},
        {Subq, "Subq", all},
        {Subx, "Subx", all},
        {And, "And", all},
        {Andi, "Andi", all},
        {Or, "Or", all},
        {Ori, "Ori", all},
        {Eor, "Eor", all},
        {Eori, "Eori", all},
        {Not, "Not", all},
        {Neg, "Neg", all},
        {Negx, "Negx", all},
        {Clr, "Clr", all},
        {Mulu, "Mulu", all},
        {Muls, "Muls", all},
        {Divu, "Divu", all},
        {Divs, "Divs", all},
        {Cmp, "Cmp", all},
        {Cmpa, "Cmpa", all},
        {Cmpi, "Cmpi", all},
        {Cmpm, "Cmpm", m680x0},
        {Tst, "Tst", all},
        {Lsl, "Lsl", all},
        {Lsr, "Lsr", all},
        {Asl, "Asl", all},
        {Asr, "Asr", all},
        {Rol, "Rol", m680x0},
        {Ror, "Ror", m680x0},
        {Roxl, "Roxl", m680x0},
        {Roxr, "Roxr", m680x0},
        {Btst, "Btst", all},
        {Bset, "Bset", all},
        {Bclr, "Bclr", all},
        {Bchg, "Bchg", all},
        {Bra, "Bra", all},
        {Bsr, "Bsr", all},
        {Bcc, "Bcc", all},
        {Dbcc, "Dbcc", m680x0},
        {Scc, "Scc", all},
        {Jmp, "Jmp", all},
        {Jsr, "Jsr", all},
        {Rts, "Rts", all},
        {Rtr, "Rtr", m680x0},
        {Rte, "Rte", all},
        {Abcd, "Abcd", m680x0},
        {Sbcd, "Sbcd", m680x0},
        {Nbcd, "Nbcd", m680x0},
        {Chk, "Chk", m680x0},
        {Tas, "Tas", m680x0_and_coldfire_from_b},
        {Trapv, "Trapv", m680x0},
        {Trap, "Trap", all},
        {Nop, "Nop", all},
        {Stop, "Stop", all},
        {Reset, "Reset", m680x0},
        {Illegal, "Illegal", all},  // printed as data
        {MoveFromSr, "MoveFromSr", all},
        {MoveFromCcr, "MoveFromCcr", not_68000},
        {MoveToCcr, "MoveToCcr", all},
        {MoveToSr, "MoveToSr", all},
        {Moves, "Moves", from_68010},
        {Bkpt, "Bkpt", from_68010},
        {Rtd, "Rtd", from_68010},
        {Movec, "Movec", not_68000},
        {Bfextu, "Bfextu", from_68020},
        {Bfexts, "Bfexts", from_68020},
        {Bfchg, "Bfchg", from_68020},
        {Bfclr, "Bfclr", from_68020},
        {Bfins, "Bfins", from_68020},
        {Bfset, "Bfset", from_68020},
        {Bftst, "Bftst", from_68020},
        {Bfffo, "Bfffo", from_68020},
        {Cmp2, "Cmp2", from_68020},
        {MulDivLong, "MulDivLong", from_68020_and_coldfire},
        {Trapcc, "Trapcc", from_68020},
        {Cas, "Cas", from_68020},
        {Cas2, "Cas2", from_68020},
        {Pack, "Pack", from_68020},
        {Unpk, "Unpk", from_68020},
        {Callm, "Callm", only_68020},  // assembler mapping only
        {Rtm, "Rtm", only_68020},      // assembler mapping only
        {Pmmu030, "Pmmu030", only_68030},
        {PflushPtest, "PflushPtest", from_68030},
        {Pflushn, "Pflushn", m68040_and_68060},
        {Plpa, "Plpa", only_68060},
        {CinvCpush, "CinvCpush", m68040_and_68060},
        {Move16, "Move16", m68040_and_68060},
        {MoveSignExtend, "MoveSignExtend", coldfire_from_b},
        {MoveZeroExtend, "MoveZeroExtend", coldfire_from_b},
        {Mov3q, "Mov3q", coldfire_from_b},
        {Byterev, "Byterev", coldfire_aplus_and_c},
        {Bitrev, "Bitrev", coldfire_aplus_and_c},
        {Ff1, "Ff1", coldfire_aplus_and_c},
        {Sats, "Sats", coldfire_from_b},
        {Intouch, "Intouch", coldfire_c},
        {Stldsr, "Stldsr", coldfire_aplus_and_c},
        {Tpf, "Tpf", coldfire},
        {Wdebug, "Wdebug", coldfire},
        {Wddata, "Wddata", coldfire},
        {Halt, "Halt", coldfire},
        {Pulse, "Pulse", coldfire},
        {Mac, "Mac", coldfire},
        {Msac, "Msac", coldfire},
        {Maac, "Maac", coldfire},  // assembler mapping only
        {MoveAcc, "MoveAcc", coldfire},
        {MoveMacsr, "MoveMacsr", coldfire},
        {MoveMask, "MoveMask", coldfire},
        {Movclr, "Movclr", coldfire},
        {LineA, "LineA", all},  // printed as data
        {LineF, "LineF", all},  // printed as data, or as the "fpu" placeholder
    });
}();

// Where rows share a word, the decoder prints the first of them in spelling
// order, or the one named here: CMP2, unless the extension word says CHK2,
// and DBRA for DBF's word, as loop code writes it.
constexpr std::array<std::string_view, 2> printed_spellings = {"CMP2", "DBRA"};

constexpr bool is_printed_spelling(std::string_view spelling) {
    for (std::string_view printed : printed_spellings) {
        if (printed == spelling) {
            return true;
        }
    }
    return false;
}

constexpr bool printed_spellings_are_rows() {
    for (std::string_view printed : printed_spellings) {
        bool found = false;
        for (const InstructionForm& form : form_rows) {
            found = found || form.spelling == printed;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(printed_spellings_are_rows());

// ---- The condition classes ----

using ConditionSpellings = std::array<std::string_view, 16>;

// For each condition (opcode bits 11-8), the spelling the decoder prints for
// the words of the classes `Family`: of their rows that are no alias and do
// decode as their class (BT and BF do not), the first with that condition.
template <InstructionClass... Family>
constexpr ConditionSpellings condition_spellings() {
    ConditionSpellings out{};
    std::array<bool, 16> printed{};
    for (const InstructionForm& form : form_rows) {
        if (form.has(form_flag::classless) || form.has(form_flag::decoded_otherwise) ||
            !form.alias_of.empty() || ((form.value != Family) && ...)) {
            continue;
        }
        const std::uint8_t condition = condition_field(form);
        if (printed[condition]) {
            continue;
        }
        printed[condition] = is_printed_spelling(form.spelling);
        if (out[condition].empty() || printed[condition]) {
            out[condition] = form.spelling;
        }
    }
    return out;
}

// Conditions true and false of the Bcc word are BRA's and BSR's words.
constexpr ConditionSpellings bcc_spellings =
    condition_spellings<InstructionClass::Bra, InstructionClass::Bsr, InstructionClass::Bcc>();
constexpr ConditionSpellings dbcc_spellings = condition_spellings<InstructionClass::Dbcc>();
constexpr ConditionSpellings scc_spellings = condition_spellings<InstructionClass::Scc>();
constexpr ConditionSpellings trapcc_spellings = condition_spellings<InstructionClass::Trapcc>();

// The Bcc class reports conditions 2 to 15 only.
constexpr std::size_t first_bcc_condition = 2;

constexpr bool conditions_complete() {
    for (const ConditionSpellings* spellings :
         {&bcc_spellings, &dbcc_spellings, &scc_spellings, &trapcc_spellings}) {
        for (std::string_view spelling : *spellings) {
            if (spelling.empty()) {
                return false;
            }
        }
    }
    for (const InstructionForm& form : form_rows) {
        if (!form.has(form_flag::classless) && form.value == InstructionClass::Bcc &&
            !form.has(form_flag::decoded_otherwise) &&
            condition_field(form) < first_bcc_condition) {
            return false;
        }
    }
    return true;
}
static_assert(conditions_complete(),
              "every condition has a spelling, and Bcc's own words start at condition 2");

// ---- The other classes ----

// The long multiplies and divides are printed with their size, which no row
// spells (MULU.L, not MULUL).
constexpr std::array<std::string_view, 6> long_multiply_divide_mnemonics = {
    "MULU.L", "MULS.L", "DIVU.L", "DIVUL.L", "DIVS.L", "DIVSL.L"};

// Whether a row's spelling may go into its class's list. Left out: aliases,
// the rows the mnemonic classes leave out (the line A and F words, MULSL,
// MULUL), spellings with a size (the decoder prints the size apart), the
// classes whose lists stand above, and Illegal, whose words print as data.
constexpr bool lists_row(const InstructionForm& form) {
    if (form.has(form_flag::classless) || form.has(form_flag::unclassified) ||
        !form.alias_of.empty() || form.spelling.find('.') != std::string_view::npos) {
        return false;
    }
    using enum InstructionClass;
    for (InstructionClass listed_apart : {Bcc, Dbcc, Scc, Trapcc, MulDivLong, Illegal}) {
        if (form.value == listed_apart) {
            return false;
        }
    }
    return true;
}

// Which of those rows a class keeps: a class written with another row's
// spelling keeps that spelling alone (MOVE for the USP moves, not MOVEUSP),
// and a class with words in its rows leaves out its rows without one (CINV
// and CPUSH, which the assembler resolves to CINVL .. CPUSHA).
struct ClassTraits {
    bool shared = false;
    bool worded = false;
};

constexpr auto class_traits = [] {
    std::array<ClassTraits, instruction_class_count> out{};
    for (const InstructionForm& form : form_rows) {
        if (!lists_row(form)) {
            continue;
        }
        ClassTraits& traits = out[class_index(form.value)];
        traits.shared = traits.shared || form.has(form_flag::shares_spelling);
        traits.worded = traits.worded || form.layout != FieldLayout::ByHand;
    }
    return out;
}();

constexpr bool keeps_row(const InstructionForm& form) {
    if (!lists_row(form)) {
        return false;
    }
    const ClassTraits traits = class_traits[class_index(form.value)];
    if (traits.shared) {
        return form.has(form_flag::shares_spelling);
    }
    return !traits.worded || form.layout != FieldLayout::ByHand;
}

constexpr std::size_t kept_row_count = [] {
    std::size_t count = 0;
    for (const InstructionForm& form : form_rows) count += keeps_row(form) ? 1 : 0;
    return count;
}();

// Every class's spellings in one array, class after class, each class's in
// the order of their words (where rows share a word, the printed spelling
// first, then spelling order): what the decoder prints unless a rule names
// another is the first.
struct ClassSpellings {
    std::array<std::string_view, kept_row_count> spellings{};
    std::array<std::uint16_t, instruction_class_count + 1> start{};
};

// Built in two passes over the rows, not one per class: the number of
// steps a compiler allows a constant's evaluation is limited.
constexpr ClassSpellings class_spellings = [] {
    ClassSpellings out;
    std::array<bool, form_rows.size()> kept{};
    std::array<std::uint16_t, instruction_class_count> count{};
    for (std::size_t row = 0; row < form_rows.size(); ++row) {
        kept[row] = keeps_row(form_rows[row]);
        if (kept[row]) {
            ++count[class_index(form_rows[row].value)];
        }
    }
    std::size_t next = 0;
    for (std::size_t value = 0; value < instruction_class_count; ++value) {
        out.start[value] = static_cast<std::uint16_t>(next);
        next += count[value];
    }
    out.start[instruction_class_count] = static_cast<std::uint16_t>(next);
    // Each row goes into its class's place in order of its key, after the
    // rows before it with the same key.
    std::array<std::uint32_t, kept_row_count> order{};  // opcode, then not printed
    std::array<std::uint16_t, instruction_class_count> placed{};
    for (std::size_t row = 0; row < form_rows.size(); ++row) {
        if (!kept[row]) {
            continue;
        }
        const InstructionForm& form = form_rows[row];
        const std::size_t value = class_index(form.value);
        const std::size_t first = out.start[value];
        const std::uint32_t key =
            form.opcode * 2u + (is_printed_spelling(form.spelling) ? 0u : 1u);
        std::size_t at = first + placed[value]++;
        for (; at > first && order[at - 1] > key; --at) {
            order[at] = order[at - 1];
            out.spellings[at] = out.spellings[at - 1];
        }
        order[at] = key;
        out.spellings[at] = form.spelling;
    }
    return out;
}();

// The spellings of the condition classes, or null for any other class.
constexpr const ConditionSpellings* condition_spellings_of(InstructionClass value) {
    using enum InstructionClass;
    return value == Bcc      ? &bcc_spellings
           : value == Dbcc   ? &dbcc_spellings
           : value == Scc    ? &scc_spellings
           : value == Trapcc ? &trapcc_spellings
                             : nullptr;
}

constexpr std::span<const std::string_view> class_mnemonics(InstructionClass value) {
    using Spellings = std::span<const std::string_view>;
    if (value == InstructionClass::Bcc) {
        return Spellings(bcc_spellings).subspan(first_bcc_condition);
    }
    if (const ConditionSpellings* spellings = condition_spellings_of(value)) {
        return *spellings;
    }
    if (value == InstructionClass::MulDivLong) {
        return long_multiply_divide_mnemonics;
    }
    const std::size_t first = class_spellings.start[class_index(value)];
    const std::size_t end = class_spellings.start[class_index(value) + 1];
    return Spellings(class_spellings.spellings).subspan(first, end - first);
}

constexpr std::array<InstructionClassInfo, instruction_class_count> make_class_rows() {
    std::array<InstructionClassInfo, instruction_class_count> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ClassColumns& columns = class_columns[i];
        rows[i] = {columns.value, columns.name, class_mnemonics(columns.value), columns.cpus};
    }
    return rows;
}

constexpr std::array<InstructionClassInfo, instruction_class_count> class_rows = make_class_rows();

constexpr bool rows_follow_numbering() {
    if (class_columns.size() != instruction_class_count) {
        return false;
    }
    for (std::size_t i = 0; i < class_rows.size(); ++i) {
        if (static_cast<std::size_t>(class_rows[i].value) != i) return false;
        if ((class_rows[i].cpus.bits & 0xfc00u) != 0) return false;
    }
    return true;
}
static_assert(rows_follow_numbering(), "row i must describe class i, with bits 10-15 clear");
static_assert(class_rows.back().value == InstructionClass::LineF);

// The set of every value that no class uses: all ColdFire revisions, no 680x0.
constexpr CpuSet unassigned_class_cpus = cpu_sets::coldfire;
constexpr std::uint16_t coldfire_bits = cpu_sets::coldfire.bits;

}  // namespace

std::span<const InstructionClassInfo> instruction_class_table() noexcept { return class_rows; }

const InstructionClassInfo* find_instruction_class(InstructionClass value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < class_rows.size() ? &class_rows[index] : nullptr;
}

std::string_view condition_mnemonic(InstructionClass value, unsigned condition) noexcept {
    const ConditionSpellings* spellings = condition_spellings_of(value);
    return spellings != nullptr ? (*spellings)[condition & 15u] : std::string_view{};
}

CpuSet lookup_class_cpus(InstructionClass value) noexcept {
    const InstructionClassInfo* row = find_instruction_class(value);
    return row != nullptr ? row->cpus : unassigned_class_cpus;
}

CpuSet coldfire_class_cpus(InstructionClass value) noexcept {
    return CpuSet{static_cast<std::uint16_t>(lookup_class_cpus(value).bits & coldfire_bits)};
}

bool is_class_available(InstructionClass value, CpuKind cpu) noexcept {
    const CpuSetBit bit = cpu == CpuKind::ColdFire
                              ? CpuSetBit::CfC
                              : static_cast<CpuSetBit>(static_cast<std::uint8_t>(cpu));
    return lookup_class_cpus(value).contains(bit);
}

bool cpu_kind_supports(const CpuKind& cpu, InstructionClass value) noexcept {
    return is_class_available(value, cpu);
}

}  // namespace m68k
