#include "asm-core/src/passes/decision_log.hpp"

#include <cassert>

namespace asm_core {

namespace {

// A word's shape sits in its top two bits; a counter in the low 30.
constexpr unsigned shape_shift = 30;
constexpr std::uint32_t payload_mask = (std::uint32_t{1} << shape_shift) - 1;
constexpr std::uint32_t whole_word = 0;      // the next decision of the side list
constexpr std::uint32_t iteration_word = 1;  // an expansion counter below 2^30
constexpr std::uint32_t absolute_word = 2;   // an equate of an absolute value

// The section decision of an equate whose value is no relocatable one.
constexpr PassDecision absolute_equate() noexcept {
    PassDecision decision;
    decision.kind = decision_equate_section;
    decision.first = equate_section_none;
    return decision;
}

} // namespace

void DecisionLog::push_back(const PassDecision& decision) {
    if (decision == absolute_equate()) {
        words_.push_back(absolute_word << shape_shift);
        return;
    }
    PassDecision counter;
    counter.kind = decision_iteration;
    counter.first = decision.first;
    if (decision == counter && decision.first <= payload_mask) {
        words_.push_back((iteration_word << shape_shift) | decision.first);
        return;
    }
    words_.push_back(whole_word << shape_shift);
    whole_.push_back(decision);
}

void DecisionLog::clear() noexcept {
    words_.clear();
    whole_.clear();
    read_word_ = 0;
    read_whole_ = 0;
}

PassDecision DecisionLog::operator[](std::size_t index) const noexcept {
    assert(index < words_.size());
    if (index < read_word_) {
        read_word_ = 0;
        read_whole_ = 0;
    }
    for (; read_word_ < index; ++read_word_) {
        if (words_[read_word_] >> shape_shift == whole_word) {
            ++read_whole_;
        }
    }
    const std::uint32_t word = words_[index];
    switch (word >> shape_shift) {
    case iteration_word: {
        PassDecision decision;
        decision.kind = decision_iteration;
        decision.first = word & payload_mask;
        return decision;
    }
    case absolute_word: return absolute_equate();
    default: return whole_[read_whole_];
    }
}

bool operator==(const DecisionLog& log, const std::vector<PassDecision>& decisions) {
    if (log.size() != decisions.size()) {
        return false;
    }
    for (std::size_t at = 0; at < decisions.size(); ++at) {
        if (!(log[at] == decisions[at])) {
            return false;
        }
    }
    return true;
}

} // namespace asm_core
