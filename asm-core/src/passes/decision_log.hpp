#pragma once

// Pass 1's list of value-dependent decisions, kept small: a large program
// records one per macro call and one per equate, nearly all of two shapes
// (a call's expansion counter, an equate of an absolute value), and the
// list stands whole at the end of pass 1, where memory peaks. Those shapes
// take four bytes each; any other decision takes a word that sends the
// reader to the next record of a side list, which holds it whole.
//
// The list is read in order: pass 2 compares its decisions with pass 1's
// from the first on, and the other readers walk it from the start. Reading
// at or after the place read last costs only the steps between.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "asm-core/src/model/pass_records.hpp"

namespace asm_core {

class DecisionLog {
public:
    // Walks the decisions in order, answering each as a value.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PassDecision;
        using difference_type = std::ptrdiff_t;
        using reference = PassDecision;

        Iterator() = default;
        Iterator(const DecisionLog* log, std::size_t index) : log_(log), index_(index) {}

        PassDecision operator*() const noexcept { return (*log_)[index_]; }
        Iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.index_ == b.index_;
        }

    private:
        const DecisionLog* log_ = nullptr;
        std::size_t index_ = 0;
    };

    void push_back(const PassDecision& decision);

    std::size_t size() const noexcept { return words_.size(); }
    bool empty() const noexcept { return words_.empty(); }
    void clear() noexcept;

    // The decision at `index`, which must be below size().
    PassDecision operator[](std::size_t index) const noexcept;

    Iterator begin() const noexcept { return {this, 0}; }
    Iterator end() const noexcept { return {this, words_.size()}; }

    // Whether the log holds exactly these decisions, in this order.
    friend bool operator==(const DecisionLog& log, const std::vector<PassDecision>& decisions);

private:
    std::vector<std::uint32_t> words_;
    std::vector<PassDecision> whole_;  // the decisions of no short shape, in order
    // The place read last, and the number of whole decisions before it.
    mutable std::size_t read_word_ = 0;
    mutable std::size_t read_whole_ = 0;
};

} // namespace asm_core
