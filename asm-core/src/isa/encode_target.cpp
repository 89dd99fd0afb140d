#include "asm-core/src/isa/encode_target.hpp"

#include <type_traits>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/section_state.hpp"

namespace asm_core {

static_assert(std::is_same_v<DestKey, std::uint8_t>, "EncodeTarget::relaxed_size takes a DestKey");

const WordBranchRecord* EncodeTarget::relaxed_size(DestKey key, std::uint32_t offset) const {
    return find_word_branch_record(relaxed_sizes, key, offset);
}

} // namespace asm_core
