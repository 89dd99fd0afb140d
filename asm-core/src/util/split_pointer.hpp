#pragma once

// Pointers kept as two 32-bit halves. A record of 4-byte alignment that
// holds one stays free of the padding an 8-byte pointer would force on it:
// an operand holds a 20-byte expression, a one-byte kind and a few small
// fields in 32 bytes only if every payload it may hold is 4-byte aligned.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace asm_core {

// The address halves of a pointer, read and written whole.
class SplitAddress {
public:
    constexpr SplitAddress() noexcept = default;

    template <typename T>
    T* get() const noexcept {
        T* pointer = nullptr;
        std::memcpy(&pointer, words_, sizeof pointer);
        return pointer;
    }
    template <typename T>
    void set(T* pointer) noexcept {
        std::memcpy(words_, &pointer, sizeof pointer);
    }

private:
    std::uint32_t words_[2] = {0, 0};
};

static_assert(sizeof(void*) == 8 && sizeof(SplitAddress) == 8 && alignof(SplitAddress) == 4);

// An owning pointer with the alignment of its halves; moves like a
// std::unique_ptr and reads like one.
template <typename T>
class SplitBox {
public:
    using element_type = T;

    constexpr SplitBox() noexcept = default;
    explicit SplitBox(std::unique_ptr<T> owned) noexcept { address_.set(owned.release()); }
    SplitBox(SplitBox&& other) noexcept : address_(other.address_) { other.address_.set<T>(nullptr); }
    SplitBox& operator=(SplitBox&& other) noexcept {
        if (this != &other) {
            T* const previous = get();
            address_ = other.address_;
            other.address_.set<T>(nullptr);
            delete previous;
        }
        return *this;
    }
    SplitBox(const SplitBox&) = delete;
    SplitBox& operator=(const SplitBox&) = delete;
    ~SplitBox() { delete get(); }

    T* get() const noexcept { return address_.get<T>(); }
    T& operator*() const noexcept { return *get(); }
    T* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    SplitAddress address_;
};

// A view of a text with the alignment of its halves: its address and its
// 32-bit length (texts are slices of sources, which are below 4 GiB).
// Reads as a std::string_view.
class SplitText {
public:
    constexpr SplitText() noexcept = default;
    SplitText(std::string_view text) noexcept : size_(static_cast<std::uint32_t>(text.size())) {
        address_.set(text.data());
    }
    SplitText(const char* text) noexcept : SplitText(std::string_view(text)) {}

    std::string_view view() const noexcept { return {data(), size_}; }
    operator std::string_view() const noexcept { return view(); }

    const char* data() const noexcept { return address_.get<const char>(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char operator[](std::size_t index) const noexcept { return data()[index]; }

    friend bool operator==(const SplitText& left, std::string_view right) noexcept {
        return left.view() == right;
    }

private:
    SplitAddress address_;
    std::uint32_t size_ = 0;
};

static_assert(sizeof(SplitText) == 12 && alignof(SplitText) == 4);

} // namespace asm_core
