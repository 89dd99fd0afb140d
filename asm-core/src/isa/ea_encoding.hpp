#pragma once

// The one effective-address encoder of every 680x0 and ColdFire instruction
// encoder: the 6-bit mode/register field of an operand checked against the
// modes its position accepts, the shortest legal form the size
// optimisations allow, the extension words (brief and full index formats,
// displacements, absolute addresses, immediates) with their relocations,
// and the sizing slots that offer span-dependent operands to relaxation.
//
// An encoder calls require_ea_mode for every operand first (it may turn an
// absolute operand into (d16,PC) and leaves marks in the context), then
// writes its opcode word, then the extension words in operand order.
// emit_ea_extension repeats the form decisions of require_ea_mode from the
// same inputs, so the two always agree. Nothing here stops encoding: a
// refused or unencodable operand is reported and written with a filler of
// the same length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "680x0/src/decode/ea_mode.hpp"
#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/section.hpp"

namespace asm_core {

struct Diagnostics;
struct IrOperand;
struct EncodeTarget;

// The modes an operand position accepts, one bit per mode (kept beside the
// instruction classes, where the instruction table reads them too).
using m68k::EaModeMask;
namespace ea_mode = m68k::ea_mode;

// The mode (0..7) and register (0..7) of the opcode word's EA field.
struct EaField {
    std::uint8_t mode = 0;
    std::uint8_t reg = 0;

    // mode << 3 | register: the low six bits of most opcode words.
    std::uint16_t bits() const noexcept { return static_cast<std::uint16_t>(mode << 3 | reg); }

    friend bool operator==(const EaField&, const EaField&) = default;
};

// The EA field of an operand. A mode the mask refuses is reported ("EA mode
// '{}' not allowed here") and its field still returned. Writes the operand
// marks of the context: an unsized absolute operand turned into (d16,PC),
// one that may become (d16,PC) once the layout is known, one written as an
// absolute word. The marks must be free when a statement starts.
EaField require_ea_mode(const Operand& operand, EaModeMask mask, EvalContext& context,
                        Diagnostics& sink, std::string_view file);

// The same check for an operand of an instruction record: its register
// kinds are checked against the register bits, a statement operand goes to
// require_ea_mode; a register list is (4, 0), an FPU register (0, n).
EaField require_register_ea_mode(const IrOperand& operand, EaModeMask mask,
                                 EvalContext& context, Diagnostics& sink, std::string_view file,
                                 ExprSpan span);

// Appends the extension words of an addressing-mode operand to the current
// section, with their relocations; offers sizing slots outside the final
// pass. Register, immediate and list operands add nothing (immediates go
// through emit_immediate).
void emit_ea_extension(const Operand& operand, const EncodeTarget& dest, EvalContext& context,
                       Diagnostics& sink, std::string_view file);

// Appends the extension words of an immediate operand for the operation
// size: a word for Byte and Word, a long for Long and Single, two longs for
// Double. A raw FPU immediate is refused here.
void emit_immediate(const Operand& operand, m68k::OpSize size, const EncodeTarget& dest,
                    EvalContext& context, Diagnostics& sink, std::string_view file);

// One absolute address word or long with its relocation; `span` is the
// operand's. Also the base displacement of the full extension format.
void emit_absolute_address(const EncodeTarget& dest, const Expr& address, bool long_field,
                           EvalContext& context, Diagnostics& sink, std::string_view file,
                           ExprSpan span);

// The message of a long absolute relocation in position-independent code.
inline constexpr std::string_view pic_absolute_message =
    "absolute 32-bit relocation not allowed in PIC mode; use PC-relative addressing";
inline constexpr std::string_view pic_immediate_message =
    "absolute 32-bit immediate relocation not allowed in PIC mode; use PC-relative addressing";

// A relocatable value in the section being assembled.
bool value_in_current_section(const ExprValue& value, const EvalContext& context);
bool value_is_external(const ExprValue& value);
// Records a relocation of the statement spanning [span_start, span_end);
// `branch` marks a branch's displacement.
void push_pc_reloc(const EncodeTarget& dest, std::optional<std::string> symbol,
                   std::optional<SymSection> section, std::uint32_t span_start,
                   std::uint32_t span_end, std::uint32_t offset, std::int32_t addend,
                   RelocKind kind, RelocBranch branch = RelocBranch::None);

} // namespace asm_core
