#include "asm-core/src/util/text_arena.hpp"

#include <algorithm>
#include <utility>

namespace asm_core {

std::string_view TextArena::keep(std::string text) {
    if (text.size() > short_text_bytes) {
        // Much unused room is given back; a little costs less than the copy
        // that giving it back makes.
        if (text.capacity() - text.size() > text.size() / 4) {
            text.shrink_to_fit();
        }
        long_texts_.push_back(std::move(text));
        return long_texts_.back();
    }
    if (blocks_.empty() || block_bytes - block_used_ < text.size()) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_bytes));
        block_used_ = 0;
    }
    char* const kept = blocks_.back().get() + block_used_;
    std::copy(text.begin(), text.end(), kept);
    block_used_ += text.size();
    return {kept, text.size()};
}

void TextArena::clear() noexcept {
    blocks_.clear();
    block_used_ = 0;
    long_texts_.clear();
}

}  // namespace asm_core
