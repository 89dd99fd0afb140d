#pragma once

// The small records of one pass: the value-dependent decisions that pass 2
// must take again, the frames of open expansions, and the alignment request
// a statement hands to the layout tape.

#include <cstdint>
#include <vector>

#include "asm-core/src/model/sym_section.hpp"

namespace asm_core {

// Decision kinds.
inline constexpr std::uint32_t decision_condition = 2;       // start, end, outcome
inline constexpr std::uint32_t decision_layout = 3;          // bytes an alignment emitted
inline constexpr std::uint32_t decision_iteration = 4;       // expansion counter or item number
inline constexpr std::uint32_t decision_substitution = 5;    // absolute flag, value
inline constexpr std::uint32_t decision_equate_section = 6;  // section of a relocatable value
inline constexpr std::uint32_t decision_offset_start = 8;    // start of an OFFSET block

// The section an equate's decision names where its value is that of no
// section (a number, an external).
inline constexpr std::uint32_t equate_section_none = 0xFFFF;
// The section an equate's decision names in pass 1 where its value waited
// for names defined later: pass 1 defined nothing then, so the lines after
// it read the name as they read a label defined later, and the value replay
// gives it, whatever its section, is the one the final pass takes.
inline constexpr std::uint32_t equate_section_deferred = 0xFFFE;

// One value-dependent decision of a pass. Two decisions are equal when every
// field is; writers leave the fields they do not use zero. Symbol-definition
// decisions put fields of the symbol's snapshot here instead of a kind. A
// large program records one per equate and per macro call in each pass: 16
// bytes, the kind and the flag side by side.
struct PassDecision {
    std::uint16_t kind = 0;  // a decision kind, or a symbol's section kind
    std::uint8_t flag = 0;
    std::uint32_t first = 0;
    std::uint32_t wide = 0;  // a symbol's value, as its 32 bits
    std::uint32_t second = 0;

    friend bool operator==(const PassDecision&, const PassDecision&) = default;
};
static_assert(sizeof(PassDecision) == 16);

// One open macro, repeat or loop frame.
struct ExpansionFrame {
    std::uint64_t ordinal = 0;  // the enclosing counter when the statement began; a loop's iteration
    std::uint32_t start = 0;    // the statement's span, 0 and 0 inside an expansion
    std::uint32_t end = 0;
    std::uint8_t loop = 0;      // 0 opened by the statement executor, 1 by a loop
    // The execution path ending at this frame, once asked for; 0 until then
    // (no frame's path is the empty one).
    std::uint32_t path = 0;
    std::uint64_t counter = 0;  // statements started inside the frame

    friend bool operator==(const ExpansionFrame&, const ExpansionFrame&) = default;
};

// One step of an execution path: a frame's place, without its counter.
struct ExecutionPathStep {
    std::uint64_t ordinal = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t loop = 0;

    friend bool operator==(const ExecutionPathStep&, const ExecutionPathStep&) = default;
};

// An alignment by more than 2 outside an OFFSET block, consumed when the
// statement's tape entry is closed.
struct PendingTapeAlignment {
    std::uint32_t present = 0;
    std::uint32_t alignment = 0;
    std::uint32_t offset = 0;

    friend bool operator==(const PendingTapeAlignment&, const PendingTapeAlignment&) = default;
};

// A DS or DCB reservation whose count pass 1 could not evaluate: sized
// again once the layout is known.
struct ReservationRecord {
    std::int64_t count = 0;
    std::uint32_t tape_entry = 0;
    std::uint32_t element_size = 0;

    friend bool operator==(const ReservationRecord&, const ReservationRecord&) = default;
};

// One definition of a numeric local label ("1:"): its section (a built-in
// one, Named with its index, External with its word), the number, the
// address it stands for and the tape entry it starts.
struct NumericLabelRecord {
    SymSectionKind section_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
    std::uint32_t section_word = 0;
    std::int32_t number = 0;
    std::uint32_t value = 0;
    std::uint32_t entry = 0;  // not compared
};

// Equal as the pass-2 check compares them: the entry index does not count.
bool same_numeric_label(const NumericLabelRecord& a, const NumericLabelRecord& b) noexcept;

} // namespace asm_core
