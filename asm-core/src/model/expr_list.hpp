#pragma once

// The items of a data statement: expressions in one block of exactly their
// count, owned by a record of a pointer and a 32-bit count. A vector would
// add a capacity word and a box around the payload that holds it; a source
// of a million lines holds tens of thousands of these lists, most of one
// item.
//
// A list whose items are all plain numbers is held packed instead: the
// big-endian bytes the items stand for at the statement's element width,
// one byte of memory per byte of output where each expression would take
// twenty. A packed list has no expressions (size() is 0, so walks over the
// items see none); its bytes are written as they stand.
//
// A packed list may also leave its numbers in the source text it was read
// from, which outlives the statements: it then holds where the first item
// starts, and the bytes are read again from there each time they are
// written (see read_written_number_items). A million-line disassembly
// holds hundreds of thousands of such lines, and their bytes would
// otherwise take a block each beside the text that already spells them.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "asm-core/src/model/expr.hpp"

namespace asm_core {

// Whether a data item of `bits` bits holds `value` whole, read as signed or
// as unsigned (DC.B -1 and DC.B 255 both fit; 256 does not). Every value
// fits 64 bits or more.
constexpr bool fits_data_bits(std::int64_t value, unsigned bits) noexcept {
    return bits >= 64 ||
           (value >= -(std::int64_t{1} << (bits - 1)) && value < std::int64_t{1} << bits);
}

class ExprList {
public:
    ExprList() noexcept = default;
    // Moves the expressions out of `from` (left with moved-from nodes).
    explicit ExprList(std::vector<Expr>&& from);
    // `count` expressions, the i-th made by `make(i)`, built where the list
    // keeps them: items read straight from their text need no vector to be
    // moved from.
    template <typename Make>
    static ExprList made_in_place(std::size_t count, Make make) {
        ExprList list;
        if (count != 0) {
            Expr* const items = take_room(count);
            for (std::size_t index = 0; index < count; ++index) {
                ::new (items + index) Expr(make(index));
            }
            list.items_ = items;
            list.count_ = static_cast<std::uint32_t>(count);
        }
        return list;
    }
    // The bytes of plain-number items, already at their width (at most
    // max_packed_bytes of them; none: an empty list).
    static ExprList packed(std::span<const std::uint8_t> bytes);
    static constexpr std::size_t max_packed_bytes = 0x7FFFFFFF;
    // Plain-number items of `bytes` bytes in all, left in the text from
    // `first`, their first character (at most max_written_bytes).
    static ExprList written(const char* first, std::size_t bytes) noexcept;
    static constexpr std::size_t max_written_bytes = 0x3FFFFFFF;

    ExprList(ExprList&& other) noexcept : items_(other.items_), count_(other.count_) {
        other.items_ = nullptr;
        other.count_ = 0;
    }
    ExprList& operator=(ExprList&& other) noexcept;
    ExprList(const ExprList&) = delete;
    ExprList& operator=(const ExprList&) = delete;
    ~ExprList() {
        if (items_ != nullptr && !is_written()) {
            release();
        }
    }

    std::size_t size() const noexcept { return is_packed() ? 0 : count_; }
    bool empty() const noexcept { return size() == 0; }
    bool is_packed() const noexcept { return (count_ & packed_bit) != 0; }
    // Of a packed list that left its numbers in the text.
    bool is_written() const noexcept { return (count_ & written_bit) != 0; }
    // The bytes a packed list holds; none for one left in the text.
    std::span<const std::uint8_t> packed_bytes() const noexcept {
        if (!is_packed() || is_written()) return {};
        return {static_cast<const std::uint8_t*>(static_cast<const void*>(items_)),
                count_ & ~packed_bit};
    }
    // Where the first item of a list left in the text starts.
    const char* written_items() const noexcept {
        return is_written() ? static_cast<const char*>(static_cast<const void*>(items_)) : nullptr;
    }
    // The bytes the items of a list left in the text make; none for another.
    std::size_t written_bytes() const noexcept {
        return is_written() ? count_ & ~(packed_bit | written_bit) : 0;
    }
    const Expr* data() const noexcept { return items_; }
    const Expr* begin() const noexcept { return items_; }
    const Expr* end() const noexcept { return items_ + size(); }
    const Expr& operator[](std::size_t index) const noexcept { return items_[index]; }
    Expr& operator[](std::size_t index) noexcept { return items_[index]; }
    const Expr& front() const noexcept { return items_[0]; }
    const Expr& back() const noexcept { return items_[size() - 1]; }
    operator std::span<const Expr>() const noexcept { return {items_, size()}; }

private:
    // Uninitialised room for `count` expressions (count > 0).
    static Expr* take_room(std::size_t count);
    void release() noexcept;

    // Set in the count of a packed list, whose block holds count bytes.
    static constexpr std::uint32_t packed_bit = 0x80000000u;
    // Set besides it in the count of one that left them in the text, whose
    // pointer is the text's and owns nothing.
    static constexpr std::uint32_t written_bit = 0x40000000u;
    static_assert(max_written_bytes < written_bit);

    Expr* items_ = nullptr;
    std::uint32_t count_ = 0;
};

// The count leaves four spare bytes at the end that an owner may use
// for a field of its own (see DataConstantsBody).
static_assert(sizeof(ExprList) == 16);

} // namespace asm_core
