#pragma once

// How section directives select and create sections, and the ORG step that
// moves the location counter: a raw image takes an origin, Gas and Alcyon
// sources move within the section, other dialects ignore it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;

struct SectionRequest {
    bool gas_form = false;       // .section name,"flags",@type,entsize
    bool named_allowed = false;  // a heritage SECTION may open a named section
    std::string_view name;
    std::string_view type;  // the Gas flag string, or the heritage type operand
    bool nobits_marker = false;
    bool contents_marker = false;
    std::uint32_t entsize = 0;
};

// Opens or selects the section and makes it current; the error text when it
// cannot.
std::optional<std::string> exec_section_directive(PassState& state, const SectionRequest& request);

// The ORG part of the step run before every statement; nothing for other
// kinds. `pass2` is the reporting pass.
void exec_org_directive(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink);

// TXTLONG, DATLONG and BSSLONG written as instructions start on an even
// address in the dialects that align long data; the padding is recorded as a
// layout decision.
void align_long_data_slot(PassState& state, std::string_view mnemonic, std::uint32_t start,
                          std::uint32_t end, bool pass2, Diagnostics& sink);

} // namespace asm_core
