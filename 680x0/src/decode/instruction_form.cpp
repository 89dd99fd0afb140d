#include "680x0/src/decode/instruction_form.hpp"

#include <algorithm>
#include <bit>

#include "680x0/src/decode/instruction_form_rows.hpp"

namespace m68k {

namespace {

// Named, so that the names of the lookups below stay in this file when
// the library is compiled in batches.
namespace form_table {

// The rows, and the short names of their columns.
using namespace form_rows_table;

constexpr std::size_t form_count = form_rows.size();

constexpr bool valid_spelling(std::string_view spelling) {
    if (spelling.size() < 2 || spelling.size() > 8 || spelling[0] < 'A' || spelling[0] > 'Z') {
        return false;
    }
    return std::ranges::all_of(spelling, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

// The rows that own their spelling come first, strictly ascending; the
// shared rows after them repeat a spelling that an owning row has.
constexpr std::size_t owning_count = [] {
    std::size_t count = 0;
    while (count < form_count && !form_rows[count].has(form_flag::shares_spelling)) {
        ++count;
    }
    return count;
}();

constexpr bool spellings_in_order() {
    for (std::size_t i = 0; i < form_count; ++i) {
        const InstructionForm& form = form_rows[i];
        if (!valid_spelling(form.spelling)) return false;
        if (i < owning_count) {
            if (i > 0 && !(form_rows[i - 1].spelling < form.spelling)) return false;
        } else if (!form.has(form_flag::shares_spelling) ||
                   !std::ranges::binary_search(form_rows.begin(),
                                               form_rows.begin() + owning_count,
                                               form.spelling,
                                               {}, &InstructionForm::spelling)) {
            return false;
        }
    }
    return true;
}
static_assert(spellings_in_order(), "spellings unique, ascending, 2-8 of A-Z 0-9 . _");

// What a generic encoder reads of its row is there: the layout it fills,
// the operands it takes and, for a register, a kind it can tell.
constexpr bool family_reads_its_row(const InstructionForm& form) {
    const bool one_operand = form.min_operands == 1 && form.max_operands == 1;
    const bool two_operands = form.min_operands == 2 && form.max_operands == 2;
    switch (form.family) {
    case Hand: return true;
    case FixedWord:
        return form.layout == Fixed && form.max_operands == 0 && form.sizes == size_mask::none;
    case RegisterLow:
        return form.layout == Low3 && one_operand &&
               (form.operands[0] == ea_mode::data_register ||
                form.operands[0] == ea_mode::address_register);
    case SizeEa: return form.layout == Size6Ea && one_operand;
    case Ea: return form.layout == Ea6 && one_operand;
    case ImmediateEa:
        return form.layout == Size6Ea && two_operands && form.operands[0] == ea_mode::immediate;
    case RegisterPair: return form.layout == RegPair && two_operands;
    case ShiftRotate: return form.layout == Shift;
    case BitOp: return form.layout == Reg9Ea && two_operands;
    // The Scc word: 0101 cccc 11 and the effective address.
    case ConditionEa:
        return form.layout == Ea6 && one_operand && (form.opcode & 0xF0C0) == 0x50C0;
    case RegisterEa:
        return form.layout == Reg9Ea && two_operands && form.operands[1] == ea_mode::data_register;
    case QuickEa:
        return form.layout == Quick9Size6Ea && two_operands &&
               form.operands[0] == ea_mode::immediate && form.spelling.ends_with('Q');
    }
    return false;
}

constexpr bool columns_agree() {
    for (const InstructionForm& form : form_rows) {
        if ((form.opcode & variable_bits(form.layout)) != 0) return false;
        if (form.layout == ByHand && form.opcode != 0) return false;
        // MAC with a load is the longest list: Ry,Rx,<<,<ea>,Rw,ACCn.
        if (form.min_operands > form.max_operands || form.max_operands > 6) return false;
        for (std::size_t i = 0; i < form.operands.size(); ++i) {
            if ((form.operands[i] & ~ea_mode::all) != 0) return false;
            if (i >= form.max_operands && form.operands[i] != 0) return false;
            // A generic encoder reads every operand's modes from the row.
            if (form.family != Hand && i < form.max_operands && form.operands[i] == 0) {
                return false;
            }
        }
        if (form.sizes != size_mask::none && (size_bit(form.default_size) & form.sizes) == 0) {
            return false;
        }
        if ((form.fused & ~form.sizes) != 0) return false;
        if ((form.coldfire_sizes & ~size_mask::bwl) != 0 || form.coldfire_sizes == 0) return false;
        if (!family_reads_its_row(form)) return false;
        if (form.has(form_flag::classless) && form.value != no_class) return false;
        if ((form.cpus.bits & 0xfc00u) != 0) return false;
    }
    return true;
}
static_assert(columns_agree(), "opcode within its layout, operands and sizes consistent");

// The class column covers every class.
constexpr bool every_class_has_a_row() {
    std::array<bool, instruction_class_count> seen{};
    for (const InstructionForm& form : form_rows) {
        if (!form.has(form_flag::classless)) {
            seen[static_cast<std::size_t>(form.value)] = true;
        }
    }
    return std::ranges::all_of(seen, [](bool held) { return held; });
}
static_assert(every_class_has_a_row());

// A row with a summary is offered under its spelling, so it must be the
// row that owns the spelling: the language server lists the offered rows
// by spelling, one item each.
constexpr bool summaries_on_owning_rows() {
    return std::ranges::none_of(form_rows, [](const InstructionForm& form) {
        return form.offered() && form.has(form_flag::shares_spelling);
    });
}
static_assert(summaries_on_owning_rows());

// The size letters a row may carry fused, in the order of SizeMask.
constexpr std::array<char, 4> fused_letters = {'B', 'W', 'L', 'S'};

constexpr std::size_t spelling_count = [] {
    std::size_t count = owning_count;
    for (std::size_t i = 0; i < owning_count; ++i) {
        count += static_cast<std::size_t>(std::popcount(form_rows[i].fused));
    }
    return count;
}();

// A spelling's key with its row and fused letter, in an open-addressed
// table twice the size of the spellings.
struct SpellingSlot {
    std::uint64_t key = 0;  // 0: an empty slot
    std::uint16_t row = 0;
    char letter = 0;
};

constexpr std::size_t slot_count = std::bit_ceil(spelling_count * 2);

constexpr std::size_t slot_of(std::uint64_t key) noexcept {
    constexpr int bits = std::countr_zero(slot_count);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A row's spelling with a letter appended (0: none), as a key.
constexpr std::uint64_t fused_key(std::string_view spelling, char letter) {
    const std::uint64_t key = form_key(spelling);
    if (letter == 0) return key;
    if (spelling.size() >= 8) return 0;
    return key | std::uint64_t{static_cast<unsigned char>(letter)} << (8 * (7 - spelling.size()));
}

struct SpellingTable {
    std::array<SpellingSlot, slot_count> slots{};
    bool unique = true;  // no two spellings with one key
};

constexpr SpellingTable make_spelling_table() {
    SpellingTable table;
    const auto place = [&table](std::uint64_t key, std::size_t row, char letter) {
        if (key == 0) {
            table.unique = false;
            return;
        }
        std::size_t slot = slot_of(key);
        while (table.slots[slot].key != 0) {
            if (table.slots[slot].key == key) table.unique = false;
            slot = (slot + 1) % slot_count;
        }
        table.slots[slot] = {key, static_cast<std::uint16_t>(row), letter};
    };
    for (std::size_t row = 0; row < owning_count; ++row) {
        const InstructionForm& form = form_rows[row];
        place(form_key(form.spelling), row, 0);
        for (std::size_t bit = 0; bit < fused_letters.size(); ++bit) {
            if (((form.fused >> bit) & 1u) != 0) {
                place(fused_key(form.spelling, fused_letters[bit]), row, fused_letters[bit]);
            }
        }
    }
    return table;
}

constexpr SpellingTable spelling_table = make_spelling_table();
static_assert(spelling_table.unique, "a fused spelling may not be another row's spelling");

// The rows of each class in spelling order: row numbers grouped by class,
// and where each class's group starts.
struct ClassForms {
    std::array<std::uint16_t, form_count> rows{};
    std::array<std::uint16_t, instruction_class_count + 1> starts{};
};

constexpr ClassForms make_class_forms() {
    ClassForms forms;
    std::array<std::uint16_t, instruction_class_count> counts{};
    for (const InstructionForm& form : form_rows) {
        if (!form.has(form_flag::classless)) ++counts[static_cast<std::size_t>(form.value)];
    }
    for (std::size_t c = 0; c < counts.size(); ++c) {
        forms.starts[c + 1] = static_cast<std::uint16_t>(forms.starts[c] + counts[c]);
    }
    std::array<std::uint16_t, instruction_class_count> next{};
    for (std::size_t row = 0; row < form_count; ++row) {
        const InstructionForm& form = form_rows[row];
        if (form.has(form_flag::classless)) continue;
        const auto c = static_cast<std::size_t>(form.value);
        forms.rows[forms.starts[c] + next[c]++] = static_cast<std::uint16_t>(row);
    }
    return forms;
}

constexpr ClassForms class_forms = make_class_forms();

// The classes with a row whose CPUs are its own, not the class's (EXT,
// whose EXTB came with the 68020).
constexpr std::array<bool, instruction_class_count> spelling_cpu_classes = [] {
    std::array<bool, instruction_class_count> classes{};
    for (const InstructionForm& form : form_rows) {
        if (!form.has(form_flag::classless) && form.cpus.bits != 0) {
            classes[static_cast<std::size_t>(form.value)] = true;
        }
    }
    return classes;
}();

// The fixed word of each class all of whose rows are one fixed word;
// 0 for any other class (no fixed word is 0).
constexpr std::array<std::uint16_t, instruction_class_count> fixed_words = [] {
    std::array<std::uint16_t, instruction_class_count> words{};
    for (std::size_t c = 0; c < instruction_class_count; ++c) {
        std::uint16_t word = 0;
        bool all_fixed = class_forms.starts[c] != class_forms.starts[c + 1];
        for (std::size_t i = class_forms.starts[c]; i < class_forms.starts[c + 1]; ++i) {
            const InstructionForm& form = form_rows[class_forms.rows[i]];
            if (form.family != FixedWord || (word != 0 && word != form.opcode)) {
                all_fixed = false;
            }
            word = form.opcode;
        }
        words[c] = all_fixed ? word : 0;
    }
    return words;
}();
// The operandless classes are one word each, the word their rows name; a
// class with another form (STOP's operand, TPF's sized forms) has none.
constexpr bool fixed_words_named() {
    struct Named {
        InstructionClass value;
        std::uint16_t word;
    };
    constexpr Named named[] = {
        {Reset, fw::reset}, {Nop, fw::nop},     {Rte, fw::rte},         {Rts, fw::rts},
        {Trapv, fw::trapv}, {Rtr, fw::rtr},     {Illegal, fw::illegal}, {Halt, fw::halt},
        {Pulse, fw::pulse}, {Tpf, 0},           {Trap, 0},
    };
    return std::ranges::all_of(named, [](const Named& entry) {
        return fixed_words[static_cast<std::size_t>(entry.value)] == entry.word;
    });
}
static_assert(fixed_words_named());
static_assert(fixed_words[static_cast<std::size_t>(Stop)] == 0);

// The classes of the words 0x4E70 to 0x4E77, from the rows that give them
// whole.
constexpr std::array<InstructionClass, 8> words_4e70 = [] {
    std::array<InstructionClass, 8> classes{};
    classes.fill(Illegal);
    for (const InstructionForm& form : form_rows) {
        if (form.layout == Fixed && !form.has(form_flag::classless) &&
            (form.opcode & 0xFFF8u) == 0x4E70u) {
            classes[form.opcode & 7u] = form.value;
        }
    }
    return classes;
}();
static_assert(std::ranges::none_of(words_4e70, [](InstructionClass c) { return c == Illegal; }),
              "a row for every word from 4E70 to 4E77");

// The row of each of the 128 opmodes of an FPU command word; no_fpu_row
// where no row has it (the 68040's single- and double-rounding forms from
// 0x40 up have none). A row fills every opmode that its fixed bits match
// (FSINCOS eight, its cosine register being open).
constexpr std::uint16_t no_fpu_row = 0xFFFF;

struct FpuOpmodeRows {
    std::array<std::uint16_t, 128> rows{};
    bool unique = true;  // no opmode named by two rows
};

constexpr FpuOpmodeRows fpu_opmode_rows = [] {
    FpuOpmodeRows out;
    out.rows.fill(no_fpu_row);
    for (std::size_t row = 0; row < form_count; ++row) {
        const InstructionForm& form = form_rows[row];
        if (!has_fpu_opmode(form)) {
            continue;
        }
        const unsigned open = variable_bits(form.layout) & 0x7Fu;
        for (unsigned opmode = 0; opmode < out.rows.size(); ++opmode) {
            if ((opmode & ~open) != fpu_opmode(form)) {
                continue;
            }
            out.unique = out.unique && out.rows[opmode] == no_fpu_row;
            out.rows[opmode] = static_cast<std::uint16_t>(row);
        }
    }
    return out;
}();
static_assert(fpu_opmode_rows.unique, "an FPU opmode belongs to one row");
static_assert(std::ranges::all_of(fpu_opmode_rows.rows.begin() + 0x40, fpu_opmode_rows.rows.end(),
                                  [](std::uint16_t row) { return row == no_fpu_row; }),
              "the 68040's rounding forms have no row");

}  // namespace form_table

}  // namespace

std::span<const InstructionForm> all_forms() noexcept { return form_table::form_rows; }

FoundForm find_form(std::uint64_t key) noexcept {
    using namespace form_table;
    if (key == 0) return {};
    std::size_t slot = slot_of(key);
    while (spelling_table.slots[slot].key != 0) {
        const SpellingSlot& entry = spelling_table.slots[slot];
        if (entry.key == key) {
            return {&form_rows[entry.row], entry.letter};
        }
        slot = (slot + 1) % slot_count;
    }
    return {};
}

std::span<const std::uint16_t> forms_of_class(InstructionClass value) noexcept {
    using namespace form_table;
    const auto c = static_cast<std::size_t>(value);
    if (c >= instruction_class_count) return {};
    return std::span<const std::uint16_t>(class_forms.rows)
        .subspan(class_forms.starts[c], class_forms.starts[c + 1] - class_forms.starts[c]);
}

std::optional<std::uint16_t> fixed_word_of(InstructionClass value) noexcept {
    using namespace form_table;
    const auto c = static_cast<std::size_t>(value);
    if (c >= instruction_class_count || fixed_words[c] == 0) return std::nullopt;
    return fixed_words[c];
}

InstructionClass fixed_word_class_4e70(unsigned index) noexcept {
    using namespace form_table;
    return index < words_4e70.size() ? words_4e70[index] : Illegal;
}

const InstructionForm* fpu_operation_form(std::uint16_t command) noexcept {
    using namespace form_table;
    const std::uint16_t row = fpu_opmode_rows.rows[command & 0x7Fu];
    return row == no_fpu_row ? nullptr : &form_rows[row];
}

CpuSet form_cpus(const InstructionForm& form) noexcept {
    using namespace form_table;
    if (form.cpus.bits != 0) return form.cpus;
    return form.has(form_flag::classless) ? cpu_sets::all : lookup_class_cpus(form.value);
}

CpuSet spelling_cpus(InstructionClass value, std::string_view spelling) noexcept {
    using namespace form_table;
    const auto c = static_cast<std::size_t>(value);
    if (c < instruction_class_count && spelling_cpu_classes[c]) {
        const InstructionForm* form = find_form(form_key(spelling)).form;
        if (form != nullptr && !form->has(form_flag::classless) && form->value == value) {
            return form_cpus(*form);
        }
    }
    return lookup_class_cpus(value);
}

AliasTarget alias_target(const InstructionForm& form) noexcept {
    using namespace form_table;
    if (form.alias_of.empty()) return {};
    const FoundForm target = find_form(form_key(form.alias_of));
    if (target.form == nullptr || target.fused_letter != 0) return {};
    return {target.form, form.has(form_flag::jump_alias) ? Single : target.form->default_size};
}

}  // namespace m68k
