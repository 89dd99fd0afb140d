/*
 * Turns one expression into the bytes of one data element, plus the section relocation when the
 * linker has to finish the value. The main entry tries two special shapes first, then evaluates
 * the expression and branches on the kind of result, handing the bytes to the integer or
 * floating-point writers. Offsets are read before bytes go out, because emission advances the
 * section and a relocation must name the element's start. Unresolved and failing values are filled
 * with zeros of the element's width, so later offsets stay put from pass to pass.
 */
#include "asm-core/src/isa/data_emission.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/field_relocation.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/expr_list.hpp"
#include "asm-core/src/model/expr_walk.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

// Truncates toward zero after clamping both ends, since casting an out-of-range double to an
// integer is undefined in C++: 2.9 gives 2 and 1e30 gives the largest int64. NaN needs its own
// test because it fails both comparisons and would reach the cast.
std::int64_t saturate_to_int64(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    // As a double this literal rounds up to 2^63, one past the largest int64, so the comparison
    // has to include equality.
    if (x >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(x);
}

void emit_zeros(SectionState& sections, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) {
        emit_byte(sections, 0);
    }
}

// Keeps the low 8, 16 or 32 bits: 0x12345 leaves as 0x2345 for a Word. Callers must keep
// floating-point sizes away, because the default branch writes four bytes and an 8- or 12-byte
// element would come out short.
void emit_integer_bits(const EncodeTarget& dest, OpSize size, std::uint64_t bits, bool long_offsets) {
    switch (size) {
    case OpSize::Byte: emit_byte(dest.sections, static_cast<std::uint8_t>(bits)); return;
    case OpSize::Word: emit_word(dest.sections, static_cast<std::uint16_t>(bits)); return;
    default:
        if (long_offsets) {
            record_long_offset(dest.sections);
        }
        emit_long(dest.sections, static_cast<std::uint32_t>(bits));
        return;
    }
}

RelocKind absolute_kind(OpSize size) {
    switch (size) {
    case OpSize::Byte: return RelocKind::Abs8;
    case OpSize::Word: return RelocKind::Abs16;
    default: return RelocKind::Abs32;
    }
}

void report_pic_long(const EvalContext& context, OpSize size, const Expr& expr,
                     Diagnostics& sink, std::string_view file) {
    if (size == OpSize::Long && context.has_flag(eval_flags::pic)) {
        report(sink, ReportLevel::Error, WarningCategory::PicReloc,
               {file, expr.span.start, expr.span.end}, pic_data_long_message);
    }
}

// A word written as a label of this section minus the location: the
// distance from the word itself. False when the expression has another shape
// or the label lies elsewhere.
bool emit_pc_distance_word(const EncodeTarget& dest, const Expr& expr, const EvalContext& context,
                           bool pcrel_words) {
    // The subtraction must be the outermost node with the location as its direct right operand, so
    // `label - * + 2` is left to the general path.
    if (expr.kind() != ExprKind::Binary || expr.binary_op() != BinaryOp::Sub ||
        expr.right().kind() != ExprKind::Pc) {
        return false;
    }
    ExprValue target = evaluate_expr(expr.left(), context);
    SymSection here = current_sym_section(dest.sections);
    if (!target.is_reloc() || target.section != here) {
        return false;
    }
    std::uint32_t offset = section_offset(dest.sections);
    std::uint32_t location = current_location(dest.sections);
    // The difference wraps and the cast keeps its low 16 bits, so a backward distance comes out in
    // two's complement: a label at 0x10 seen from location 0x20 gives 0xFFF0.
    auto distance = static_cast<std::uint64_t>(target.offset()) - location;
    emit_word(dest.sections, static_cast<std::uint16_t>(distance));
    if (pcrel_words) {
        SectionReloc reloc;
        reloc.span_start = expr.span.start;
        reloc.span_end = expr.span.end;
        reloc.offset = offset;
        // The addend is the label's own offset, not the distance just written: a PC-relative
        // relocation subtracts the field's address at link time, and a stored distance would have
        // it subtracted twice.
        reloc.addend = static_cast<std::int32_t>(target.offset());
        reloc.kind = RelocKind::Pc16;
        reloc.target_section = here;
        push_section_reloc(dest.sections, std::move(reloc));
    }
    return true;
}

// A double cannot hold a subnormal literal's last mantissa bits, which the
// extended layout has room for: the literal is read again from the source at
// the extended width, where the host's long double has the 68881's 64-bit
// mantissa. None when the operand's text is no such literal.
std::optional<ExtendedBytes> subnormal_literal_layout(const EncodeTarget& dest, const Expr& expr,
                                                      double value) {
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        return std::nullopt;
    } else {
        const std::string_view text = dest.text;
        // The bounds are checked before substr, so the span is known to be non-empty and inside
        // the text when the literal is cut out.
        if (std::fpclassify(value) != FP_SUBNORMAL || expr.span.start >= expr.span.end ||
            expr.span.end > text.size()) {
            return std::nullopt;
        }
        const std::string literal(text.substr(expr.span.start, expr.span.end - expr.span.start));
        char* end = nullptr;
        const long double wide = std::strtold(literal.c_str(), &end);
        // The whole text must be consumed and the wide result must round back to the very double
        // that was evaluated. A symbol name or a compound expression stops the parse early, and
        // the caller falls back to extended_layout.
        if (end != literal.c_str() + literal.size() || static_cast<double>(wide) != value) {
            return std::nullopt;
        }
        int exponent = 0;
        // frexp returns a fraction in [0.5, 1), while the extended format counts from 1.x, hence
        // the exponent less one. For 2^-1074 it yields 0.5 and -1073, so the biased exponent is
        // 0x3BCD and the mantissa 0x8000000000000000.
        const long double fraction = std::frexp(std::fabs(wide), &exponent);
        ExtendedBytes out;
        out.sign_exponent = static_cast<std::uint16_t>((std::signbit(wide) ? 0x8000u : 0u) |
                                                       static_cast<std::uint32_t>(exponent - 1 + 0x3FFF));
        out.mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        return out;
    }
}

// Twelve bytes: the sign and exponent word, a zero padding word, then the mantissa with its high
// half first. 1.0 goes out as 3FFF 0000 80000000 00000000.
void emit_extended(const EncodeTarget& dest, const ExtendedBytes& layout) {
    emit_word(dest.sections, layout.sign_exponent);
    emit_word(dest.sections, 0);
    emit_long(dest.sections, static_cast<std::uint32_t>(layout.mantissa >> 32));
    emit_long(dest.sections, static_cast<std::uint32_t>(layout.mantissa));
}


} // namespace

std::uint32_t element_width(OpSize size) noexcept {
    return m68k::op_size_bytes(size);
}

bool is_float_size(OpSize size) noexcept {
    return size == OpSize::Single || size == OpSize::Double || size == OpSize::Ext ||
           size == OpSize::Packed;
}

ExtendedBytes extended_layout(double x) noexcept {
    auto bits = std::bit_cast<std::uint64_t>(x);
    auto sign = static_cast<std::uint16_t>((bits >> 63) << 15);
    auto exponent = static_cast<std::uint32_t>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    ExtendedBytes out;
    if (exponent == 0x7FF) {
        // Infinity keeps an empty mantissa; a NaN keeps its payload.
        out.sign_exponent = static_cast<std::uint16_t>(sign | 0x7FFF);
        out.mantissa = fraction << 11;
        return out;
    }
    if (exponent == 0) {
        if (fraction == 0) {
            out.sign_exponent = sign;
            return out;
        }
        // A subnormal double is a normal number in the wider exponent range:
        // shift its fraction up to the integer bit.
        std::uint32_t shift = 0;
        // The loop ends because a zero fraction has already returned. The smallest subnormal,
        // fraction 1, takes 52 shifts: the exponent is 0x3C01 - 52 = 0x3BCD and the mantissa has
        // just its top bit set.
        while ((fraction & (std::uint64_t{1} << 52)) == 0) {
            fraction <<= 1;
            ++shift;
        }
        out.sign_exponent = static_cast<std::uint16_t>(sign | (0x3C01u - shift));
        out.mantissa = fraction << 11;
        return out;
    }
    // 0x3C00 is the difference of the two exponent biases, 16383 - 1023. For 1.0 the exponent 1023
    // becomes 0x3FFF, and the integer bit that a double leaves implied is set explicitly.
    out.sign_exponent = static_cast<std::uint16_t>(sign | (exponent + 0x3C00u));
    out.mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
    return out;
}

void emit_float_element(const EncodeTarget& dest, OpSize size, double x) {
    switch (size) {
    case OpSize::Single:
        emit_long(dest.sections, std::bit_cast<std::uint32_t>(static_cast<float>(x)));
        return;
    case OpSize::Double: {
        auto bits = std::bit_cast<std::uint64_t>(x);
        emit_long(dest.sections, static_cast<std::uint32_t>(bits >> 32));
        emit_long(dest.sections, static_cast<std::uint32_t>(bits));
        return;
    }
    case OpSize::Ext:
    case OpSize::Packed: emit_extended(dest, extended_layout(x)); return;
    default: return;
    }
}

void warn_data_truncated(OpSize size, std::int64_t value, const Expr& expr,
                         const EvalContext& context, Diagnostics& sink, std::string_view file) {
    const unsigned bits = element_width(size) * 8;
    if (!context.final_pass() || fits_data_bits(value, bits)) {
        return;
    }
    report(sink, ReportLevel::Warning, WarningCategory::ImmediateRange,
           {file, expr.span.start, expr.span.end},
           fmt::format("value {} does not fit in {} bits; its low {} bits are written", value, bits,
                       bits));
}

void emit_data_element(const EncodeTarget& dest, OpSize size, const Expr& expr,
                       const EvalContext& context, Diagnostics& sink, std::string_view file,
                       bool pcrel_words, bool long_offsets) {
    // Both special shapes write the complete element themselves when they return true, so falling
    // through afterwards would emit it a second time.
    if (size == OpSize::Long && emit_raw_relocatable_long(dest, expr, context)) {
        return;
    }
    if (size == OpSize::Word && emit_pc_distance_word(dest, expr, context, pcrel_words)) {
        return;
    }
    std::uint32_t pc = section_offset(dest.sections);
    ExprValue value = evaluate_expr(expr, context);
    switch (value.kind) {
    case ExprValueKind::Int:
        if (is_float_size(size)) {
            emit_float_element(dest, size, static_cast<double>(value.int_value));
        } else {
            warn_data_truncated(size, value.int_value, expr, context, sink, file);
            emit_integer_bits(dest, size, static_cast<std::uint64_t>(value.int_value),
                              long_offsets);
        }
        return;
    case ExprValueKind::Float:
        if (size == OpSize::Ext || size == OpSize::Packed) {
            if (auto wide = subnormal_literal_layout(dest, expr, value.float_value)) {
                emit_extended(dest, *wide);
                return;
            }
        }
        if (is_float_size(size)) {
            emit_float_element(dest, size, value.float_value);
        } else {
            // The value is saturated first and then cut to the element's low bits. The offset
            // recording is switched off here: a longword offset is recorded just for values that
            // evaluate to an integer.
            emit_integer_bits(dest, size,
                              static_cast<std::uint64_t>(saturate_to_int64(value.float_value)),
                              false);
        }
        return;
    case ExprValueKind::Unknown:
        if (is_float_size(size)) {
            emit_zeros(dest.sections, element_width(size));
            return;
        }
        // A difference that did not fold is tried before the plain symbol relocation. The returned
        // value is what the field must hold, and the zero fill and single relocation below would
        // lose the subtracted symbol.
        if (auto held = relocate_difference(dest, expr, pc, element_width(size),
                                            context, sink, file,
                                            expr.span)) {
            emit_integer_bits(dest, size, static_cast<std::uint64_t>(*held), false);
            return;
        }
        report_pic_long(context, size, expr, sink, file);
        emit_zeros(dest.sections, element_width(size));
        {
            SectionReloc reloc;
            std::string name = first_symbol_name(expr);
            if (!name.empty()) {
                reloc.symbol = std::move(name);
            }
            reloc.span_start = expr.span.start;
            reloc.span_end = expr.span.end;
            reloc.offset = pc;
            reloc.kind = absolute_kind(size);
            push_section_reloc(dest.sections, std::move(reloc));
        }
        return;
    case ExprValueKind::Reloc: {
        if (is_float_size(size)) {
            // A floating-point layout cannot carry an address: keep the
            // element's room and say so.
            if (context.final_pass()) {
                report(sink, ReportLevel::Error, WarningCategory::ExprError,
                       {file, expr.span.start, expr.span.end}, relocatable_float_message);
            }
            emit_zeros(dest.sections, element_width(size));
            return;
        }
        report_pic_long(context, size, expr, sink, file);
        // The offset goes both into the field and into the relocation's addend, and the two must
        // stay equal.
        emit_integer_bits(dest, size, static_cast<std::uint64_t>(value.offset()), false);
        SectionReloc reloc;
        if (value.section.is_external()) {
            reloc.symbol = first_symbol_name(expr);
            if (reloc.symbol.view().empty()) {
                // A local label nothing defines is still a name the linker
                // must see; a nameless relocation would point at address 0.
                reloc.symbol = pick_reloc_symbol(expr, *context.symbols, context.scope,
                                                 context.file_global_names());
            }
            // A name nothing declares is a typo as often as an external.
            const std::string_view name = reloc.symbol.view();
            // Checked in the final pass, when a symbol defined further down the source has had its
            // chance to enter the table.
            if (context.final_pass() && !name.empty() &&
                lookup_symbol(*context.symbols, name) == nullptr) {
                report_implicit_extern_name(sink, file, expr, name, expr.span);
            }
        } else {
            reloc.target_section = value.section;
        }
        reloc.span_start = expr.span.start;
        reloc.span_end = expr.span.end;
        reloc.offset = pc;
        reloc.addend = static_cast<std::int32_t>(value.offset());
        reloc.kind = absolute_kind(size);
        push_section_reloc(dest.sections, std::move(reloc));
        return;
    }
    case ExprValueKind::Error:
        if (context.final_pass()) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {file, expr.span.start, expr.span.end}, std::string(value.message));
        }
        emit_zeros(dest.sections, element_width(size));
        return;
    }
}

std::string first_symbol_name(const Expr& expr) {
    const Expr* found =
        find_expr_node(expr, [](const Expr& node) { return node.kind() == ExprKind::Symbol; });
    return found != nullptr ? std::string(found->name()) : std::string();
}

} // namespace asm_core
