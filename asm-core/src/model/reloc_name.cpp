/*
 * Keeps an optional name in one heap block: a header with the holder count and length, then the
 * characters. Copies share the block and change only the atomic count, and the last holder to let
 * go frees it. A null pointer means no name.
 */
#include "asm-core/src/model/reloc_name.hpp"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace asm_core {

// The shared text: a count of holders and the length, the bytes after it.
struct RelocName::Text {
    std::atomic<std::uint32_t> holders{1};
    std::size_t size = 0;

    char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

RelocName::RelocName(std::string_view name) {
    // One allocation holds header and text; no terminating zero is stored, so readers must use the
    // size.
    void* storage = ::operator new(sizeof(Text) + name.size());
    text_ = ::new (storage) Text;
    text_->size = name.size();
    if (!name.empty()) {
        std::memcpy(text_->bytes(), name.data(), name.size());
    }
}

RelocName::RelocName(const std::optional<std::string>& name) {
    // An empty string still gets a block, so it stays distinct from no name.
    if (name) {
        *this = RelocName(std::string_view(*name));
    }
}

RelocName::RelocName(const RelocName& other) noexcept : text_(other.text_) {
    if (text_ != nullptr) {
        text_->holders.fetch_add(1, std::memory_order_relaxed);
    }
}

RelocName::RelocName(RelocName&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

RelocName& RelocName::operator=(const RelocName& other) noexcept {
    if (this != &other) {
        // The copy takes its hold first; after the swap its destructor drops the old text.
        RelocName copy(other);
        std::swap(text_, copy.text_);
    }
    return *this;
}

RelocName& RelocName::operator=(RelocName&& other) noexcept {
    if (this != &other) {
        release();
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

RelocName::~RelocName() {
    release();
}

void RelocName::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    if (text_ != nullptr && text_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        text_->~Text();
        ::operator delete(text_);
    }
    text_ = nullptr;
}

std::string_view RelocName::view() const noexcept {
    if (text_ == nullptr) {
        return {};
    }
    return {text_->bytes(), text_->size};
}

} // namespace asm_core
