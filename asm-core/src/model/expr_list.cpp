#include "asm-core/src/model/expr_list.hpp"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

namespace asm_core {

ExprList::ExprList(std::vector<Expr>&& from) {
    if (from.empty()) {
        return;
    }
    Expr* const items = take_room(from.size());
    std::uninitialized_move(from.begin(), from.end(), items);
    items_ = items;
    count_ = static_cast<std::uint32_t>(from.size());
}

ExprList ExprList::packed(std::span<const std::uint8_t> bytes) {
    ExprList list;
    if (bytes.empty()) {
        return list;
    }
    assert(bytes.size() <= max_packed_bytes);
    // Bytes need no alignment beyond the allocator's; the block is freed
    // as the expressions' block is.
    void* const block = ::operator new(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    list.items_ = static_cast<Expr*>(block);
    list.count_ = static_cast<std::uint32_t>(bytes.size()) | packed_bit;
    return list;
}

ExprList ExprList::written(const char* first, std::size_t bytes) noexcept {
    assert(first != nullptr && bytes != 0 && bytes <= max_written_bytes);
    ExprList list;
    // The pointer is only ever read back as the text's: the list keeps it
    // in its items' place without owning it.
    list.items_ = static_cast<Expr*>(static_cast<void*>(const_cast<char*>(first)));
    list.count_ = static_cast<std::uint32_t>(bytes) | packed_bit | written_bit;
    return list;
}

Expr* ExprList::take_room(std::size_t count) {
    // A source line is far shorter than four billion items.
    assert(count != 0 && count <= UINT32_MAX);
    // Raw storage: an array new of nodes with a destructor would add a
    // count of its own in front of them.
    return static_cast<Expr*>(::operator new(count * sizeof(Expr)));
}

ExprList& ExprList::operator=(ExprList&& other) noexcept {
    if (this != &other) {
        if (items_ != nullptr && !is_written()) {
            release();
        }
        items_ = other.items_;
        count_ = other.count_;
        other.items_ = nullptr;
        other.count_ = 0;
    }
    return *this;
}

void ExprList::release() noexcept {
    if (!is_packed()) {
        std::destroy_n(items_, count_);
    }
    ::operator delete(static_cast<void*>(items_));
    items_ = nullptr;
    count_ = 0;
}

} // namespace asm_core
