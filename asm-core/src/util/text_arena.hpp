#pragma once

// Texts kept alive together and let go of together, with views that stay
// valid until then. Short texts, by far the most, are copied one after
// another into shared blocks: each costs no allocation and no record of its
// own. A long text is kept as the string it came in, without a copy.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

class TextArena {
public:
    // Keeps the text until `clear`; the view is of the kept bytes.
    std::string_view keep(std::string text);
    // Lets go of every text kept.
    void clear() noexcept;

    // Texts up to this size are copied into the shared blocks.
    static constexpr std::size_t short_text_bytes = 1024;
    static constexpr std::size_t block_bytes = std::size_t{64} << 10;

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;  // bytes of the last block taken
    // A deque never moves its elements, so the views stay good.
    std::deque<std::string> long_texts_;
};

}  // namespace asm_core
