#pragma once

// Pointers kept in 48 bits. A user-space address on the hosts we build for
// (x86-64 and AArch64 with 48-bit virtual addresses) has its top 16 bits
// clear, so a record read for every line of a million-line source can keep
// a text's address and length in one word, or an owning pointer in six
// bytes that fit beside a variant's kind byte.

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace asm_core {

static_assert(sizeof(std::uintptr_t) == 8 && std::endian::native == std::endian::little,
              "packed pointers assume a 64-bit little-endian host");

inline constexpr unsigned packed_address_bits = 48;
inline constexpr std::uintptr_t packed_address_mask = (std::uintptr_t{1} << packed_address_bits) - 1;

// A view of a short text (an operation name) in eight bytes: its address in
// the low 48 bits, its length in the top 16. Reads as a std::string_view.
class PackedText {
public:
    static constexpr std::size_t max_length = 0xFFFF;

    constexpr PackedText() noexcept = default;
    // The text must be at most `max_length` bytes; callers check input
    // texts before they get here.
    PackedText(std::string_view text) noexcept {
        assert(text.size() <= max_length);
        const auto address = reinterpret_cast<std::uintptr_t>(text.data());
        assert((address & ~packed_address_mask) == 0);
        const std::size_t length = text.size() <= max_length ? text.size() : max_length;
        bits_ = (address & packed_address_mask) | (std::uintptr_t{length} << packed_address_bits);
    }
    PackedText(const char* text) noexcept : PackedText(std::string_view(text)) {}

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }

    const char* data() const noexcept {
        return reinterpret_cast<const char*>(bits_ & packed_address_mask);
    }
    std::size_t size() const noexcept { return bits_ >> packed_address_bits; }
    bool empty() const noexcept { return size() == 0; }
    char operator[](std::size_t index) const noexcept { return data()[index]; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }

    friend bool operator==(PackedText left, std::string_view right) noexcept {
        return left.view() == right;
    }

private:
    std::uintptr_t bits_ = 0;
};

static_assert(sizeof(PackedText) == 8);

// An owning pointer in six bytes, for a record that
// has only its spare tail bytes left for it. The owner frees it: this is
// storage, not a smart pointer.
template <typename T>
class PackedPointer {
public:
    constexpr PackedPointer() noexcept = default;

    // Six bytes read as one 48-bit address (a 4-byte and a 2-byte load).
    T* get() const noexcept {
        std::uintptr_t address = 0;
        std::memcpy(&address, bytes_.data(), bytes_.size());
        return reinterpret_cast<T*>(address);
    }
    void set(T* pointer) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(pointer);
        assert((address & ~packed_address_mask) == 0);
        std::memcpy(bytes_.data(), &address, bytes_.size());
    }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    // Little-endian hosts: the low six bytes of the address.
    std::array<unsigned char, 6> bytes_{};
};

static_assert(sizeof(PackedPointer<int>) == 6);

} // namespace asm_core
