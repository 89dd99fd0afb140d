#include "680x0/src/condition_codes.hpp"

#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/decode/spelling_key.hpp"

namespace m68k {

std::optional<std::uint8_t> parse_trapcc_condition(std::string_view mnemonic) noexcept {
    // The row's own spelling, as written: not a fused size, not lower case.
    const InstructionForm* form = find_form(form_key(mnemonic)).form;
    if (form == nullptr || form->spelling != mnemonic || form->value != InstructionClass::Trapcc) {
        return std::nullopt;
    }
    return condition_field(*form);
}

}  // namespace m68k
