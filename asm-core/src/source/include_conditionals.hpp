#pragma once

// The block tracking of include expansion: a look at the first word of each
// line that follows macro bodies, repeat blocks and conditional blocks, with
// a tiny evaluator for conditions whose operand is a plain integer literal.
// Anything that needs symbols is undecided.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace asm_core {

// Answer of `eval_numeric_conditional`.
enum class IncludeTruth : std::uint8_t {
    False = 0,
    True = 1,
    Undecided = 2,
};

// State of one open conditional block.
enum class ConditionalState : std::uint8_t {
    Active = 0,     // lines are assembled
    Skipped = 1,    // lines are certainly not assembled
    Undecided = 2,  // only the assembly can tell
};

struct IncludeConditional {
    bool taken = false;      // a branch of this block has been selected
    bool undecided = false;  // some condition of this block could not be evaluated
    ConditionalState state = ConditionalState::Active;

    bool operator==(const IncludeConditional&) const = default;
};

// The open blocks. Counters of false and undecided entries and of repeat
// blocks whose includes stay untouched keep the region tests constant-time
// however deep the nesting.
class IncludeBlockState {
public:
    // Tracks one line: comment-stripped, without leading white space, not a
    // comment line. Answers whether its keyword was a block keyword.
    bool track_line(std::string_view line);

    bool in_false_region() const noexcept { return false_entries_ > 0; }
    bool in_undecided_region() const noexcept { return undecided_entries_ > 0; }
    bool in_untouched_repeat() const noexcept { return untouched_repeats_ > 0; }
    std::uint32_t macro_depth() const noexcept { return macro_depth_; }
    std::uint32_t conditional_depth() const noexcept {
        return static_cast<std::uint32_t>(conditionals_.size());
    }
    const std::vector<IncludeConditional>& conditionals() const noexcept { return conditionals_; }

private:
    void push_conditional(IncludeConditional entry);
    void pop_conditional();
    void set_state(IncludeConditional& entry, ConditionalState state);
    void push_repeat(bool untouched);
    void pop_repeat();

    std::vector<IncludeConditional> conditionals_;
    std::vector<bool> repeats_;  // true: includes inside are left untouched
    std::uint32_t macro_depth_ = 0;
    std::uint32_t false_entries_ = 0;
    std::uint32_t undecided_entries_ = 0;
    std::uint32_t untouched_repeats_ = 0;
};

// Where the first word at or after `from` starts that could be a word of
// the block tracking or INCDIR: a letter after a non-letter whose next byte
// makes the first two letters of such a word. The text's size when none: a
// line before it leaves the tracking as it stands and names no directory.
std::size_t find_block_word_candidate(std::string_view text, std::size_t from) noexcept;

// IF, IFB, IFC, IFD, IFEQ, IFGE, IFGT, IFLE, IFLT, IFNB, IFNC, IFND, IFNE,
// IFDEF, IFNDEF, IFMACROD and IFMACROND, in any letter case.
bool is_conditional_keyword(std::string_view word) noexcept;

IncludeTruth eval_numeric_conditional(std::string_view keyword, std::string_view operand) noexcept;

// A signed integer literal: decimal, '$' or "0x" hexadecimal, '%' or "0b"
// binary; none for anything else or on overflow.
std::optional<std::int64_t> parse_int_literal(std::string_view text) noexcept;

} // namespace asm_core
