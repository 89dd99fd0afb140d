#pragma once

// The execution form of a decoded DSP56000 instruction: a compact record
// that sorts instructions by what an executor has to do, so that the common
// parallel shapes (a multiply with two post-increment reads, one
// post-increment move) each get a kind of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "dsp-56k/src/dsp_instruction.hpp"

namespace dsp56k {

// Kinds 0 to 9 are the data ALU classes of parallel instructions whose moves
// are described by a move pattern; 10 to 16 are shapes with the moves laid
// out directly; 17 is never produced.
enum class DspNormalKind : std::uint8_t {
    AluPlain = 0,    // any other operation, not negated
    AluNegated = 1,  // any other operation, negated (-MPYR, -MACR)
    Move = 2,        // no data ALU operation
    Mac = 3,
    Mpy = 4,
    Add = 5,
    Sub = 6,
    Tfr = 7,
    Clr = 8,
    Tst = 9,
    XyMac = 10,  // an X and a Y post-increment read beside the operation
    XyMpy = 11,
    XyClr = 12,
    XyTfr = 13,
    XyOther = 14,
    ReadPostIncrement = 15,   // one X or Y post-increment read
    WritePostIncrement = 16,  // one X or Y post-increment write
    Unused = 17,
    NonParallel = 18,  // the payload and opcode unchanged
    NoOperation = 19,
};

inline constexpr int dsp_normal_kind_count = 20;

// The moves of kinds 0 to 9. Codes 0 to 8 are the DspMoveKind of the first
// move (two moves of no listed shape, or one long or peripheral move).
enum class DspMovePattern : std::uint8_t {
    NoMove = 9,
    XyReads = 11,      // an X then a Y read, not both post-increment
    XyReadWrite = 12,  // X read, Y write
    XyWriteRead = 13,  // X write, Y read
    XyWrites = 14,
    MemoryRead = 16,   // one X or Y read, not post-increment
    MemoryWrite = 18,  // one X or Y write, not post-increment
    RegisterMove = 19,
    ImmediateMove = 20,
    AddressUpdate = 21,
};

// One move, flattened. `reg` is the memory move's register, the register
// move's source, the immediate's destination, the long move's high register
// or accumulator; `other` the register move's destination or the long
// pair's low register. An immediate move keeps its value as an Immediate
// `ea`.
struct DspNormalMove {
    DspMoveKind kind = DspMoveKind::MemoryMove;
    DspSpace space = DspSpace::X;
    bool read = false;
    DspRegister reg;
    DspRegister other;
    DspEa ea;
};

struct DspNormalParallel {
    DspAluOp op = DspAluOp::Move;
    bool negate = false;
    bool to_b = false;  // classes 3 to 9: the destination is B
    std::optional<DspRegister> source1;
    std::optional<DspRegister> source2;
    std::optional<DspRegister> destination;
    std::array<DspNormalMove, 2> moves{};
};

// Kind 18: the opcode with its operand payload, or MOVEP's transfer.
struct DspNormalControl {
    DspOpcode opcode = DspOpcode::Nop;
    std::variant<DspOperands, DspMoveItem> payload;
};

struct DspNormalForm {
    DspNormalKind kind = DspNormalKind::NoOperation;
    std::uint8_t alu_class = 0;  // kinds 0 to 16: the data ALU class (0 to 9)
    std::uint8_t pattern = 0;    // kinds 0 to 9: a DspMovePattern or move kind
    std::uint8_t move_count = 0;
    std::variant<DspNormalParallel, DspNormalControl> payload;
};

static_assert(sizeof(DspNormalForm) == 52);
static_assert(std::is_trivially_copyable_v<DspNormalForm>);

// The execution form of a decoded instruction (see DspNormalKind).
DspNormalForm normalize_dsp_instruction(const DspInstruction& instruction) noexcept;

} // namespace dsp56k
