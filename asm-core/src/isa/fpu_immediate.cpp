/*
 * Writes the data words of an immediate FPU operand into the current section. Control enters at
 * `emit_fpu_immediate`: raw bytes are checked and copied, anything else is evaluated first.
 * Integer sizes are range-checked as integers, while the other sizes go through a double that is
 * split into single, double, extended or packed form. A reported error writes no data. A value
 * still unknown must reserve as many bytes as its final form will fill, or later addresses would
 * shift between passes.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/isa/fpu_encoder.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/isa/encode_target.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// An immediate takes the bytes of its size, a byte one the word it sits in;
// with no size, the extended form.
std::uint32_t fpu_immediate_length(std::optional<OpSize> size) {
    const OpSize wanted = size.value_or(OpSize::Ext);
    return wanted == OpSize::Byte ? 2 : m68k::op_size_bytes(wanted);
}

void emit_zeros(const EncodeCall& call, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; i += 2) {
        emit(call, 0);
    }
}

void emit_single(const EncodeCall& call, double value) {
    emit_long(call.dest.sections, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

void emit_double(const EncodeCall& call, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // High half first, as the big-endian 68000 family stores it: 1.0 gives 0x3FF00000, then 0.
    emit_long(call.dest.sections, static_cast<std::uint32_t>(bits >> 32));
    emit_long(call.dest.sections, static_cast<std::uint32_t>(bits));
}

void report_immediate(const EncodeCall& call, const Operand& operand, WarningCategory category,
                      std::string_view message) {
    report(call.sink, ReportLevel::Error, category, operand_span(call, operand), message);
}

struct IntegerRange {
    std::string_view text;
    std::int64_t low;
    std::int64_t high;
};

// Each range runs from the lowest signed to the highest unsigned value, so `#-1` and `#255` both
// pass at `.b`. The default case serves `.l`, the only other size the dispatcher passes.
IntegerRange integer_range(OpSize size) {
    switch (size) {
    case OpSize::Byte: return {".b", -128, 255};
    case OpSize::Word: return {".w", -32768, 65535};
    default: return {".l", -2147483648LL, 4294967295LL};
    }
}

void emit_integer_size(const EncodeCall& call, const Operand& operand, OpSize size,
                       const ExprValue& value) {
    if (value.is_float()) {
        // A float at `.l` is stored as a single, which fills the same four bytes as the integer
        // would: 1.5 becomes 0x3FC00000. The smaller sizes cannot hold one.
        if (size == OpSize::Long) {
            emit_single(call, value.float_value);
            return;
        }
        report_immediate(call, operand, WarningCategory::NonstandardSize,
                         "FPU immediate: a floating-point literal needs a .l/.s/.d/.x size");
        return;
    }
    const std::int64_t n = value.int_value;
    const IntegerRange range = integer_range(size);
    // 65535 is outside the byte range but let through: it fills the whole word with 0xFFFF,
    // whereas 255 and -1 both give 0x00FF.
    const bool byte_all_ones = size == OpSize::Byte && n == 65535;
    if ((n < range.low || n > range.high) && !byte_all_ones) {
        report_immediate(call, operand, WarningCategory::ImmediateRange,
                         fmt::format("FPU {} integer immediate {} out of range ({}..{})",
                                     range.text, n, range.low, range.high));
        return;
    }
    // The unsigned conversion keeps the two's complement bits, so the casts below can cut them to
    // size: -2 at `.w` becomes 0xFFFE.
    const auto bits = static_cast<std::uint64_t>(n);
    if (size == OpSize::Byte) {
        emit(call, static_cast<std::uint16_t>(byte_all_ones ? 0xFFFF : bits & 0xFF));
    } else if (size == OpSize::Word) {
        emit(call, static_cast<std::uint16_t>(bits));
    } else {
        emit_long(call.dest.sections, static_cast<std::uint32_t>(bits));
    }
}

void emit_raw_fpu_immediate(const EncodeCall& call, const Operand& operand,
                            std::optional<OpSize> size) {
    const auto& raw = *operand_payload<RawFpuImmediateOperand>(operand);
    const OpSize wanted = size.value_or(OpSize::Ext);
    if (wanted != OpSize::Single && wanted != OpSize::Double && wanted != OpSize::Ext &&
        wanted != OpSize::Packed) {
        report_immediate(call, operand, WarningCategory::OperandError,
                         "raw FPU immediate is only valid for .s/.d/.x/.p");
        return;
    }
    const std::uint32_t needed = fpu_immediate_length(wanted);
    // The count must match exactly, as nothing is padded or cut. The sizes let through are whole
    // longs: 8 bytes for `.d` make two.
    if (raw.byte_count != needed) {
        report_immediate(call, operand, WarningCategory::OperandError,
                         fmt::format("raw FPU immediate is {} bytes but the size needs {}",
                                     raw.byte_count, needed));
        return;
    }
    for (std::uint32_t i = 0; i < needed / 4; ++i) {
        const auto& bytes = raw.words[i];
        emit_long(call.dest.sections, static_cast<std::uint32_t>(bytes[0]) << 24 |
                                           static_cast<std::uint32_t>(bytes[1]) << 16 |
                                           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
    }
}

} // namespace

std::array<std::uint16_t, 6> extended_words(double value) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
    const auto exponent = static_cast<std::uint32_t>(bits >> 52 & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // A zero value matches no branch below and keeps both at 0; its sign still reaches the first
    // word, so -0.0 starts with 0x8000.
    std::uint32_t extended_exponent = 0;
    std::uint64_t mantissa = 0;
    if (exponent == 0x7FF) {
        // Infinity keeps a zero mantissa; a NaN keeps its fraction bits.
        extended_exponent = 0x7FFF;
        mantissa = fraction == 0 ? 0 : std::uint64_t{1} << 63 | fraction << 11;
    } else if (exponent != 0) {
        // Changes the exponent bias from 1023 to 16383, a difference of 15360. The shift by 11
        // puts the top fraction bit just below the integer bit at 63. For 1.0 the exponent becomes
        // 0x3FFF and the mantissa 0x8000000000000000.
        extended_exponent = exponent + 15360;
        mantissa = std::uint64_t{1} << 63 | fraction << 11;
    } else if (fraction != 0) {
        // A subnormal double is a normal extended value: shift its highest
        // set bit up to the integer bit.
        const auto top = static_cast<std::uint32_t>(63 - std::countl_zero(fraction));
        // A subnormal is its fraction times 2^-1074, so its highest set bit stands for 2^(top -
        // 1074), and 16383 - 1074 is 15309. Fraction 1 has top 0 and thus exponent 15309.
        extended_exponent = 15309 + top;
        mantissa = fraction << (63 - top);
    }
    return {static_cast<std::uint16_t>(sign | extended_exponent),
            0,
            static_cast<std::uint16_t>(mantissa >> 48),
            static_cast<std::uint16_t>(mantissa >> 32),
            static_cast<std::uint16_t>(mantissa >> 16),
            static_cast<std::uint16_t>(mantissa)};
}

std::array<std::uint32_t, 3> packed_decimal_longs(double value) {
    std::array<std::uint32_t, 3> longs{};
    if (value == 0.0) {
        return longs;
    }
    // The shortest scientific form that reads back as the same double:
    // "d.ddddde[+-]xx".
    char text[64];
    // The absolute value keeps a minus sign out of the text, so its first character is the integer
    // digit. The shortest form has at most 17 digits and fits the buffer easily.
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
    const std::size_t e = written.find('e');
    const std::string_view mantissa = written.substr(0, e);
    int exponent = 0;
    // `from_chars` accepts a minus sign but no plus, so a plus is stepped over: `e+02` is read
    // from `02`.
    std::from_chars(written.data() + e + 1 + (written[e + 1] == '+' ? 1 : 0),
                    written.data() + written.size(), exponent);
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    // Bit 31 is the sign of the value and bit 30 that of the exponent; below them come three
    // exponent digits, one per nibble, and the integer digit in the lowest nibble. -0.015 is
    // written as 1.5e-02 and gives 0xC0020001.
    longs[0] = (value < 0 ? 0x80000000u : 0) | (exponent < 0 ? 0x40000000u : 0) |
               (magnitude / 100 % 10) << 24 | (magnitude / 10 % 10) << 20 |
               (magnitude % 10) << 16 | static_cast<std::uint32_t>(mantissa[0] - '0');
    std::size_t digit = 0;
    // Starts behind the integer digit and the point; a one-digit mantissa has no point and skips
    // the loop. Digits fill each long from the top nibble down: the 5 of 1.5 makes `longs[1]`
    // 0x50000000, and the ninth fraction digit opens `longs[2]`.
    for (std::size_t i = 2; i < mantissa.size() && digit < 16; ++i, ++digit) {
        const auto nibble = static_cast<std::uint32_t>(mantissa[i] - '0');
        longs[1 + digit / 8] |= nibble << (28 - 4 * (digit % 8));
    }
    return longs;
}

void emit_fpu_immediate(const EncodeCall& call, const Operand& operand,
                        std::optional<OpSize> size) {
    if (operand.kind() == OperandKind::RawFpuImmediate) {
        emit_raw_fpu_immediate(call, operand, size);
        return;
    }
    const Expr* expr = immediate_expression(operand);
    if (expr == nullptr) {
        return;
    }
    const ExprValue value = evaluate_operand_value(*expr, call.context);
    const OpSize wanted = size.value_or(OpSize::Ext);
    if (!value.is_int() && !value.is_float()) {
        // Not known before the final pass: hold the place of the data.
        if (!call.final_pass()) {
            emit_zeros(call, fpu_immediate_length(wanted));
            return;
        }
        report_immediate(call, operand, WarningCategory::ExprError,
                         wanted == OpSize::Packed
                             ? "FPU packed immediate: cannot evaluate expression"
                             : "FPU immediate: cannot evaluate expression");
        return;
    }
    // Integer sizes branch off before the conversion to double, so their range check sees the
    // exact 64-bit value.
    switch (wanted) {
    case OpSize::Byte:
    case OpSize::Word:
    case OpSize::Long: emit_integer_size(call, operand, wanted, value); return;
    default: break;
    }
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    const double real = value.is_int() ? static_cast<double>(value.int_value) : value.float_value;
    switch (wanted) {
    case OpSize::Single: emit_single(call, real); return;
    case OpSize::Double: emit_double(call, real); return;
    case OpSize::Ext:
        for (std::uint16_t word : extended_words(real)) {
            emit(call, word);
        }
        return;
    default: break;
    }
    // Must precede the digit conversion, which looks for an `e` in the text: infinity and NaN are
    // written without one.
    if (!std::isfinite(real)) {
        report_immediate(call, operand, WarningCategory::OperandError,
                         "FPU packed immediate must be a finite value");
        return;
    }
    for (std::uint32_t part : packed_decimal_longs(real)) {
        emit_long(call.dest.sections, part);
    }
}

} // namespace asm_core
