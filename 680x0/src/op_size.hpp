#pragma once

#include <cstdint>
#include <string_view>

namespace m68k {

// Operation size of an instruction or data item; the numbering is stored in
// statement records and written as size codes, so it is fixed.
enum class OpSize : std::uint8_t {
    Byte = 0,
    Word = 1,
    Long = 2,
    Single = 3,
    Double = 4,
    Ext = 5,
    Packed = 6,
};

inline constexpr int op_size_count = 7;

// The name of the size as printed in token dumps ("Byte" .. "Packed").
constexpr std::string_view op_size_name(OpSize size) noexcept {
    switch (size) {
    case OpSize::Byte: return "Byte";
    case OpSize::Word: return "Word";
    case OpSize::Long: return "Long";
    case OpSize::Single: return "Single";
    case OpSize::Double: return "Double";
    case OpSize::Ext: return "Ext";
    case OpSize::Packed: return "Packed";
    }
    return "?";
}

// The lower-case suffix letter of the size (b w l s d x p).
constexpr char op_size_letter(OpSize size) noexcept {
    constexpr char letters[] = {'b', 'w', 'l', 's', 'd', 'x', 'p'};
    auto index = static_cast<std::uint8_t>(size);
    return index < op_size_count ? letters[index] : '?';
}

// The bytes one item of the size takes in memory.
constexpr std::uint32_t op_size_bytes(OpSize size) noexcept {
    switch (size) {
    case OpSize::Byte: return 1;
    case OpSize::Word: return 2;
    case OpSize::Long:
    case OpSize::Single: return 4;
    case OpSize::Double: return 8;
    case OpSize::Ext:
    case OpSize::Packed: return 12;
    }
    return 1;
}

// Whether the size is one of the integer sizes (byte, word, long).
constexpr bool is_integer_op_size(OpSize size) noexcept {
    return size == OpSize::Byte || size == OpSize::Word || size == OpSize::Long;
}

} // namespace m68k
