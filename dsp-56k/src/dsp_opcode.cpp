/*
 * Gives the display name of an ALU operation by using its enum value as a table index; a value
 * past the end yields an empty view.
 */
#include "dsp-56k/src/dsp_opcode.hpp"

#include <iterator>

namespace dsp56k {

namespace {

constexpr std::string_view alu_op_names[] = {
    "Move", "Tfr", "Add", "Sub", "Addr", "Subr", "Addl", "Subl", "Cmp",  "Cmpm", "Tst",
    "Abs",  "Neg", "Clr", "Rnd", "Mpy",  "Mpyr", "Mac",  "Macr", "And",  "Or",   "Eor",
    "Not",  "Asl", "Asr", "Lsl", "Lsr",  "Rol",  "Ror",  "Adc",  "Sbc",  "Enorm", "Norm",
};
// Catches a missing name but not two swapped ones.
static_assert(std::size(alu_op_names) == dsp_alu_op_count);

} // namespace

std::string_view dsp_alu_op_name(DspAluOp op) noexcept {
    const auto i = static_cast<std::size_t>(op);
    return i < std::size(alu_op_names) ? alu_op_names[i] : std::string_view{};
}

} // namespace dsp56k
