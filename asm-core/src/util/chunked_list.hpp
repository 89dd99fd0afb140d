/*
 * Finds an element by splitting its index: the upper bits pick a chunk, the lower `ChunkShift`
 * bits a slot in it. That works because `emplace_back` fills each chunk completely before it
 * starts another, and `size_` counts the elements across them. Iterators hold a list and an index
 * and read through `operator[]`, so they stay usable while the list grows. Moving a list hands
 * over its chunks and keeps element addresses; copying builds new chunks.
 */
#pragma once

// An append-only list kept in chunks of a fixed number of elements. Growing
// it never moves an element (a vector relocates all of them each time its
// capacity runs out) and costs one allocation per chunk, not per element.

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace asm_core {

template <typename T, std::size_t ChunkShift = 8>
class ChunkedList {
    static constexpr std::size_t chunk_size = std::size_t{1} << ChunkShift;
    static constexpr std::size_t chunk_mask = chunk_size - 1;

    template <bool Const>
    class Iterator {
        using List = std::conditional_t<Const, const ChunkedList, ChunkedList>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iterator() = default;
        Iterator(List* list, std::size_t index) : list_(list), index_(index) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        // Only the indices are compared, so both iterators must come from the same list.
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        List* list_ = nullptr;
        std::size_t index_ = 0;
    };

public:
    using value_type = T;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    ChunkedList() = default;
    // A copy's chunks have their full room too, so that it never moves an
    // element either.
    ChunkedList(const ChunkedList& other) : size_(other.size_) {
        chunks_.reserve(other.chunks_.size());
        for (const auto& chunk : other.chunks_) {
            auto copy = std::make_unique<std::vector<T>>();
            copy->reserve(chunk_size);
            copy->insert(copy->end(), chunk->begin(), chunk->end());
            chunks_.push_back(std::move(copy));
        }
    }
    // The copy is completed before anything here changes, so an exception while copying leaves
    // this list as it was.
    ChunkedList& operator=(const ChunkedList& other) {
        if (this != &other) {
            ChunkedList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ChunkedList(ChunkedList&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
    ChunkedList& operator=(ChunkedList&& other) noexcept {
        chunks_ = std::move(other.chunks_);
        size_ = std::exchange(other.size_, 0);
        // A vector that was move-assigned from may hold anything; clearing it matches the zero
        // size, as `emplace_back` compares the two.
        other.chunks_.clear();
        return *this;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        // A multiple of the chunk size means the last chunk is full or there is none yet. The
        // second test matters after an element's constructor threw: the chunk added for it is
        // still there, empty, and is used now instead of adding another.
        if ((size_ & chunk_mask) == 0 && size_ / chunk_size == chunks_.size()) {
            auto chunk = std::make_unique<std::vector<T>>();
            chunk->reserve(chunk_size);
            chunks_.push_back(std::move(chunk));
        }
        // The chunk's reserved room is never exceeded, so references to earlier elements stay
        // valid.
        T& added = chunks_[size_ >> ChunkShift]->emplace_back(std::forward<Args>(args)...);
        ++size_;
        return added;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // With the default shift of 8, index 600 is slot 88 of chunk 2. The index is not checked and
    // must be below `size()`.
    T& operator[](std::size_t index) { return (*chunks_[index >> ChunkShift])[index & chunk_mask]; }
    const T& operator[](std::size_t index) const {
        return (*chunks_[index >> ChunkShift])[index & chunk_mask];
    }

    void clear() noexcept {
        chunks_.clear();
        size_ = 0;
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    std::vector<std::unique_ptr<std::vector<T>>> chunks_;
    std::size_t size_ = 0;
};

} // namespace asm_core
