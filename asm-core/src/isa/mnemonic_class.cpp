#include "asm-core/src/isa/mnemonic_class.hpp"

#include <cstdint>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;
namespace form_flag = m68k::form_flag;

// The row of a spelling as written, its own or one with a size letter fused
// onto it (ADDL, BEQS), when it has a class of its own: null for a word of
// no row and for a row without one (the FPU, LINEA ...).
const m68k::InstructionForm* classed_row(const m68k::FoundForm& found) {
    const m68k::InstructionForm* form = found.form;
    if (form == nullptr || form->has(form_flag::classless) ||
        form->has(form_flag::unclassified)) {
        return nullptr;
    }
    return form;
}

// A word longer than eight bytes has key 0, which finds no row.
const m68k::InstructionForm* classed_row(std::string_view mnemonic) {
    return classed_row(m68k::find_form(upper_mnemonic_key(mnemonic)));
}

} // namespace

std::optional<InstructionClass> classify_row(const m68k::FoundForm& found,
                                             std::optional<m68k::OpSize> written_size) {
    const m68k::InstructionForm* form = classed_row(found);
    if (form == nullptr) {
        return std::nullopt;
    }
    switch (form->value) {
    case InstructionClass::Mulu:
    case InstructionClass::Muls:
    case InstructionClass::Divu:
    case InstructionClass::Divs:
        if (written_size == m68k::OpSize::Long) {
            return InstructionClass::MulDivLong;
        }
        break;
    default: break;
    }
    return form->value;
}

std::optional<InstructionClass> classify_mnemonic(std::string_view mnemonic,
                                                  std::optional<m68k::OpSize> written_size) {
    return classify_row(m68k::find_form(upper_mnemonic_key(mnemonic)), written_size);
}

std::optional<std::uint8_t> branch_condition_code(std::string_view mnemonic) {
    if (mnemonic.size() > 4) {
        return std::nullopt;
    }
    const m68k::InstructionForm* form = classed_row(mnemonic);
    if (form == nullptr || form->has(form_flag::no_condition_code)) {
        return std::nullopt;
    }
    switch (form->value) {
    case InstructionClass::Bcc:
    case InstructionClass::Dbcc:
    case InstructionClass::Scc:
    case InstructionClass::Trapcc:
        // The condition field, bits 11-8 of the word.
        return m68k::condition_field(*form);
    default: return std::nullopt;
    }
}

} // namespace asm_core
