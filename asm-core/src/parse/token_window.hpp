#pragma once

// The tokens a parser's cursor moves in. A list handed over whole is kept
// as it came (one block, never grown). A text lexed a line at a time grows
// at the back and drops lines at the front; its tokens live in fixed blocks
// of a power-of-two size, so a token never moves while more are appended (a
// reference to one lasts) and indexing is a shift and a mask.
//
// The cursor reads a token several times per token of the source, so the
// window keeps the run of tokens that starts it and lies in one piece (the
// whole of a list handed over, the rest of the first block of lines) as a
// plain pointer and length: an index inside that run is one compare and one
// load; only an index past it takes the block walk.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "asm-core/src/parse/token.hpp"

namespace asm_core {

class TokenWindow {
public:
    TokenWindow() = default;
    TokenWindow(TokenWindow&& other) noexcept { take(other); }
    TokenWindow& operator=(TokenWindow&& other) noexcept {
        if (this != &other) {
            take(other);
        }
        return *this;
    }
    TokenWindow(const TokenWindow&) = delete;
    TokenWindow& operator=(const TokenWindow&) = delete;
    ~TokenWindow() = default;

    // Keeps `tokens` as the whole window, in one block.
    void assign(std::vector<Token> tokens) noexcept {
        clear();
        whole_ = std::move(tokens);
        flat_ = whole_.data();
        size_ = whole_.size();
        refresh_run();
    }
    // Empties the window; later tokens come by `push_back`.
    void clear() noexcept {
        whole_ = {};
        flat_ = nullptr;
        blocks_.clear();
        first_ = 0;
        size_ = 0;
        refresh_run();
    }

    [[gnu::always_inline]] std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    [[gnu::always_inline]] const Token& operator[](std::size_t index) const noexcept {
        assert(index < size_);
        if (index < run_size_) {
            return run_[index];
        }
        return past_run(index);
    }
    // Whether the token at `index` lies in the window's first run (not in a
    // later block, nor past the end); `run_token` then reads it.
    [[gnu::always_inline]] bool in_run(std::size_t index) const noexcept {
        return index < run_size_;
    }
    [[gnu::always_inline]] const Token& run_token(std::size_t index) const noexcept {
        assert(index < run_size_);
        return run_[index];
    }
    const Token& back() const noexcept { return (*this)[size_ - 1]; }

    // Appends a token (a window filled by lines only).
    void push_back(const Token& token) {
        assert(flat_ == nullptr);
        const std::size_t at = first_ + size_;
        if ((at >> block_bits) == blocks_.size()) {
            blocks_.push_back(spare_ ? std::move(spare_)
                                     : std::make_unique_for_overwrite<Token[]>(block_size));
        }
        blocks_[at >> block_bits][at & block_mask] = token;
        ++size_;
        refresh_run();
    }

    // Keeps `token` as the only token held, in the slot of the last one (a
    // window filled by lines only): a line read without tokens moves the
    // window on without taking a slot or a block. An empty window (nothing
    // lexed yet) takes its first slot.
    void hold_only(const Token& token) {
        assert(flat_ == nullptr);
        if (size_ == 0) {
            std::size_t room = 0;
            *free_run(room) = token;
            commit(1);
            return;
        }
        if (size_ != 1) {
            drop_front(size_ - 1);
        }
        blocks_.front()[first_] = token;
    }

    // Room at the back for tokens read straight into place (a window
    // filled by lines only): the first free slot, with `room` set to the
    // slots that follow it in one run (at least one). `commit` then appends
    // the first `count` of them.
    Token* free_run(std::size_t& room) {
        assert(flat_ == nullptr);
        const std::size_t at = first_ + size_;
        if ((at >> block_bits) == blocks_.size()) {
            blocks_.push_back(spare_ ? std::move(spare_)
                                     : std::make_unique_for_overwrite<Token[]>(block_size));
        }
        room = block_size - (at & block_mask);
        return &blocks_[at >> block_bits][at & block_mask];
    }
    void commit(std::size_t count) noexcept {
        assert(count <= block_size - ((first_ + size_) & block_mask));
        size_ += count;
        refresh_run();
    }

    // Drops the first `count` tokens; indexes move down by `count`.
    void drop_front(std::size_t count) noexcept {
        assert(count <= size_);
        size_ -= count;
        if (flat_ != nullptr) {
            flat_ += count;
            refresh_run();
            return;
        }
        first_ += count;
        const std::size_t whole_blocks = first_ >> block_bits;
        if (whole_blocks != 0) {
            // One emptied block is kept for the next growth.
            spare_ = std::move(blocks_.front());
            blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(whole_blocks));
            first_ &= block_mask;
        }
        refresh_run();
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Token;
        using difference_type = std::ptrdiff_t;
        using pointer = const Token*;
        using reference = const Token&;

        const_iterator() = default;
        const_iterator(const TokenWindow* window, std::size_t index) noexcept
            : window_(window), index_(index) {}
        reference operator*() const noexcept { return (*window_)[index_]; }
        pointer operator->() const noexcept { return &(*window_)[index_]; }
        const_iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.index_ == b.index_;
        }

    private:
        const TokenWindow* window_ = nullptr;
        std::size_t index_ = 0;
    };

    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size_}; }

private:
    static constexpr std::size_t block_bits = 9;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;
    static constexpr std::size_t block_mask = block_size - 1;

    void take(TokenWindow& other) noexcept {
        whole_ = std::move(other.whole_);
        flat_ = other.flat_;
        blocks_ = std::move(other.blocks_);
        spare_ = std::move(other.spare_);
        first_ = other.first_;
        size_ = other.size_;
        run_ = other.run_;
        run_size_ = other.run_size_;
        other.flat_ = nullptr;
        other.first_ = 0;
        other.size_ = 0;
        other.run_ = nullptr;
        other.run_size_ = 0;
    }

    // The tokens past the first run: in a later block of lines.
    [[gnu::noinline]] const Token& past_run(std::size_t index) const noexcept {
        const std::size_t at = first_ + index;
        return blocks_[at >> block_bits][at & block_mask];
    }
    void refresh_run() noexcept {
        if (flat_ != nullptr || blocks_.empty()) {
            run_ = flat_;
            run_size_ = flat_ != nullptr ? size_ : 0;
            return;
        }
        run_ = &blocks_.front()[first_];
        run_size_ = std::min(size_, block_size - first_);
    }

    std::vector<Token> whole_;   // a list handed over whole
    const Token* flat_ = nullptr;  // its first token still in the window
    std::vector<std::unique_ptr<Token[]>> blocks_;
    std::unique_ptr<Token[]> spare_;
    std::size_t first_ = 0;  // index of the window's first token in blocks_[0]
    std::size_t size_ = 0;
    const Token* run_ = nullptr;  // the window's first token
    std::size_t run_size_ = 0;    // tokens from run_ on in one piece
};

} // namespace asm_core
