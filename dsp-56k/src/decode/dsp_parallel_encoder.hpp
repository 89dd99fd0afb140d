#pragma once

// Words of the parallel class: a data ALU byte in the low eight bits and a
// field of up to two parallel moves above it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "dsp-56k/src/decode/dsp_words.hpp"
#include "dsp-56k/src/dsp_encode_error.hpp"
#include "dsp-56k/src/dsp_instruction.hpp"
#include "dsp-56k/src/dsp_move_item.hpp"

namespace dsp56k {

// Bits 23 to 8 of the word (the low byte zero) and the extension word the
// moves need, if any.
struct DspMoveField {
    std::uint32_t bits = 0;
    std::optional<std::uint32_t> extension;

    DspMoveField() noexcept = default;
    DspMoveField(std::uint32_t bits_, std::optional<std::uint32_t> extension_) noexcept
        : bits(bits_), extension(extension_) {}
    // Copied member by member, as DspWords is.
    DspMoveField(const DspMoveField& other) noexcept
        : bits(other.bits), extension(other.extension) {}
    DspMoveField& operator=(const DspMoveField& other) noexcept {
        bits = other.bits;
        extension = other.extension;
        return *this;
    }
};

// `word_count` 2 selects the long form of a lone immediate move.
std::expected<DspMoveField, DspEncodeError> encode_dsp_move_field(
    std::span<const DspMoveItem> items, std::uint8_t word_count) noexcept;

// A Parallel instruction: its ALU byte (the smallest that decodes to its
// operation; NotImplemented when none does) plus its move field.
std::expected<DspWords, DspEncodeError> encode_parallel_instruction(
    const DspInstruction& instruction) noexcept;

} // namespace dsp56k
