// DC, INIT, DS, DCB, COMLINE, FILL, COMM and LCOMM.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "asm-core/src/eval/data_strings.hpp"
#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/data_emission.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/direct_line.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/statement_executor.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

// True means the error has been reported and the caller must drop the reservation. A size equal to
// the limit is still accepted. Callers multiply count by width in 64 bits, because a product that
// had wrapped in 32 bits could slip under the limit.
bool reports_layout_limit(std::uint64_t bytes, std::string_view message, const PassState& state,
                          const Statement& statement, Diagnostics& sink) {
    if (bytes <= directive_reservation_limit) {
        return false;
    }
    report(sink, ReportLevel::Error, WarningCategory::LayoutError,
           {state.inputs.file_name, statement.start, statement.end}, message);
    return true;
}

// A named section takes precedence: while one is current, the builtin selector does not count,
// even if it says Bss.
bool bss_selected(const PassState& state) {
    return !state.model.sections.current_named &&
           state.model.sections.current_builtin == BuiltinSection::Bss;
}

void emit_element_of(PassState& state, OpSize size, const Expr& expr, const EvalContext& context,
                     Diagnostics& sink) {
    emit_data_element(encode_target_of(state), size, expr, context, sink, state.inputs.file_name,
                      state.settings.options.relax != 0, state.settings.dialect == Dialect::Alcyon);
}

// The text a bare-name operand stands for once a SETSTR has run in this
// pass, copied out from under the lock (evaluation takes it again).
std::optional<StringValue> string_definition_of(const PassState& state, const Expr& item) {
    // Cheap tests first: the lock is taken only for a bare name, and only when definitions are
    // enabled and their table exists.
    if (!state.model.shared_definitions_enabled || !state.model.setstr_state || !item.is_name()) {
        return std::nullopt;
    }
    std::string key;
    if (item.kind() == ExprKind::LocalSymbol) {
        std::string_view name = item.name();
        key = ".";
        // Leading dots are reduced to exactly one, so "loop", ".loop" and "..loop" all give
        // ".loop". For a name of dots alone find_first_not_of returns npos, and the min turns that
        // into the name's length, so that substr does not throw.
        key += name.substr(std::min(name.find_first_not_of('.'), name.size()));
    } else {
        key = item.name();
    }
    DefinitionGuard guard = lock_definitions(state.model.setstr_state);
    const StringValue* value = find_definition(*guard, key, state.model.global_scope);
    if (value == nullptr) {
        return std::nullopt;
    }
    // The copy is made while the guard is still alive; the pointer must not be used after this
    // return.
    return clone_string_value(*value);
}

// The bytes of a packed list go out as they stand: there is nothing to
// evaluate and no location to give each element. Longs go one by one where
// the dialect records the offset of every integer longword, and wherever a
// long's zero half must not count as a zero word of BSS.
void emit_packed_items(PassState& state, OpSize size, std::span<const std::uint8_t> bytes) {
    switch (size) {
        case OpSize::Byte: emit_byte_run(state.model.sections, bytes); return;
        case OpSize::Word: emit_word_run(state.model.sections, bytes); return;
        default:
            // Sizes other than byte and word are written as longs, high byte first: 12 34 56 78 in
            // hex becomes 0x12345678. A tail shorter than four bytes would not be written, so the
            // list has to be a multiple of four.
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                if (state.settings.dialect == Dialect::Alcyon) {
                    // Must come before emit_long, while the section still stands at the start of
                    // the longword.
                    record_long_offset(state.model.sections);
                }
                emit_long(state.model.sections,
                          static_cast<std::uint32_t>(bytes[at]) << 24 |
                              static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                              static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
            }
            return;
    }
}

// The numbers of a packed list left in the source text, read again a piece
// at a time.
void emit_written_items(PassState& state, OpSize size, const char* items) {
    // 256 is a multiple of the byte, word and long widths, so a full piece need not split an
    // element.
    std::array<std::uint8_t, 256> piece;
    // `items` is the cursor of the loop: the reader moves it on and sets it to null after the last
    // number. A null list at the start emits nothing.
    while (items != nullptr) {
        const std::size_t count = read_written_number_items(items, element_width(size), piece);
        emit_packed_items(state, size, std::span(piece.data(), count));
    }
}

// Pass 1 keeps a section's bytes only to place what follows them and goes
// without them at its end; outside BSS, where nothing counts the bytes that
// are not zero, and where no capture reads them, the numbers of a list left
// in the text need not be read there: as many zeros take their place.
void emit_written_items_in_pass1(PassState& state, OpSize size, std::size_t bytes) {
    static constexpr std::array<std::uint8_t, 256> zeros{};
    while (bytes != 0) {
        // 600 bytes go out as pieces of 256, 256 and 88. The real size is passed along, so longs
        // still take the path that records their offsets in the Alcyon dialect.
        const std::size_t piece = std::min(bytes, zeros.size());
        emit_packed_items(state, size, std::span(zeros.data(), piece));
        bytes -= piece;
    }
}

// All three conditions must hold before zeros may stand in for the numbers. Anything new that
// looks at pass 1 bytes has to be added here, or it would see zeros instead of the values.
bool pass1_reads_no_written_bytes(const PassState& state) {
    return state.model.sections.current_builtin != BuiltinSection::Bss &&
           !state.captures.cycle_capture && !state.captures.frontier_capture;
}

// A list comes in one of three forms, tried in this order: numbers still in the source text, bytes
// already packed, or expressions. Only expressions are evaluated, and so only they need a context
// and can produce diagnostics here. Without a size the elements are words.
void execute_dc(PassState& state, const DataConstantsBody& body, bool pass2, Diagnostics& sink) {
    OpSize size = body.size.value_or(OpSize::Word);
    if (body.items.is_written()) {
        if (!pass2 && pass1_reads_no_written_bytes(state)) {
            // The byte count is known without reading the numbers, so pass 1 still moves the
            // section on by the same amount as pass 2.
            emit_written_items_in_pass1(state, size, body.items.written_bytes());
        } else {
            emit_written_items(state, size, body.items.written_items());
        }
        return;
    }
    if (body.items.is_packed()) {
        emit_packed_items(state, size, body.items.packed_bytes());
        return;
    }
    for (const Expr& item : body.items) {
        // A name that stands for a string is spread into elements of the directive's size, which
        // carry the span of the name for diagnostics.
        if (std::optional<StringValue> text = string_definition_of(state, item)) {
            std::vector<Expr> elements;
            encode_data_string_operands(size, *text, item.span.start, item.span.end, elements);
            for (const Expr& element : elements) {
                // Made anew for each element, because the element before it has moved the
                // location.
                EvalContext context = directive_context(state, pass2);
                emit_element_of(state, size, element, context, sink);
            }
            continue;
        }
        // Every element sees the location it is written at.
        EvalContext context = directive_context(state, pass2);
        emit_element_of(state, size, item, context, sink);
    }
}

void execute_init(PassState& state, const Statement& statement, const InitDataBody& body,
                  bool pass2, Diagnostics& sink) {
    OpSize default_size = body.default_size.value_or(OpSize::Word);
    // Alignment follows the default size alone and happens once, before the first item. With a
    // word or long default, a start at offset 5 moves to 6; a single item with its own word size
    // under a byte default adds no padding here.
    if (default_size == OpSize::Word || default_size == OpSize::Long) {
        align_section_reserve(state.model.sections, 2);
    }
    for (const InitItem& item : body.items) {
        OpSize size = item.size.value_or(default_size);
        auto count = static_cast<std::uint32_t>(item.repeat);
        // A huge repeat would ask for billions of writes: held to the limit
        // of the other reserving directives.
        if (reports_layout_limit(std::uint64_t{count} * element_width(size),
                                 "INIT reservation too large", state, statement, sink)) {
            // Only the oversized item is dropped; the items after it are still written.
            continue;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // The context is rebuilt for every repetition, so a value that refers to the current
            // location changes from copy to copy.
            EvalContext context = directive_context(state, pass2);
            emit_element_of(state, size, item.value, context, sink);
        }
    }
}

void execute_ds(PassState& state, const Statement& statement, const ReserveSpaceBody& body,
                bool pass2, Diagnostics& sink) {
    OpSize size = body.size.value_or(OpSize::Word);
    const std::uint32_t width = element_width(size);
    // The product is taken in 64 bits: 0x40000000 longs are 0x100000000 bytes, which would be 0 in
    // 32 bits and pass the limit check.
    std::uint64_t bytes =
        std::uint64_t{evaluate_reserve_count(state, body.count, pass2,
                                             state.model.sections.offset_block ? 0 : width)} *
        width;
    if (reports_layout_limit(bytes, "DS reservation too large", state, statement, sink)) {
        return;
    }
    reserve_space_checked(state, static_cast<std::uint32_t>(bytes), statement.start,
                          statement.end, sink);
}

// Count and fill are evaluated once, before anything is written, so every copy holds the same
// value even if the fill refers to the current location. This differs from INIT, which evaluates
// its value for each copy.
void execute_dcb(PassState& state, const Statement& statement, const DataBlockBody& body,
                 bool pass2, Diagnostics& sink) {
    OpSize size = body.size.value_or(OpSize::Word);
    std::uint32_t count = evaluate_reserve_count(state, body.count, pass2, element_width(size));
    EvalContext context = directive_context(state, pass2);
    std::int64_t fill = 0;
    ExprValue fill_value = ExprValue::integer(0);
    if (body.fill) {
        fill_value = evaluate_expr(*body.fill, context);
        // Anything but an integer leaves `fill` at 0. A floating-point value is kept in
        // `fill_value`, where the zero test and the float branch below pick it up.
        fill = fill_value.is_int() ? fill_value.int_value : 0;
        if (fill_value.is_int() && !is_float_size(size)) {
            warn_data_truncated(size, fill, *body.fill, context, sink, state.inputs.file_name);
        }
    } else if (state.settings.dialect == Dialect::Seka) {
        // In this dialect a missing fill sets all bits: $FF for a byte, $FFFF for a word. Since
        // `fill_value` stays integer 0, a float size takes -1.0 from `fill`.
        fill = -1;
    }
    std::uint64_t bytes = std::uint64_t{count} * element_width(size);
    if (reports_layout_limit(bytes, "DCB count too large", state, statement, sink)) {
        return;
    }
    // `fill` is also 0 when the value is floating point, so 0.5 must be tested separately or it
    // would pass for a zero fill.
    bool zero_fill = fill == 0 && !(fill_value.is_float() && fill_value.float_value != 0.0);
    // Zeros in BSS are only reserved, not written. A fill that is not zero goes on to the emitting
    // loops even there.
    if (zero_fill && bss_selected(state)) {
        reserve_space_checked(state, static_cast<std::uint32_t>(bytes), statement.start,
                              statement.end, sink);
        return;
    }
    if (is_float_size(size)) {
        // Each copy is the value's floating-point layout, as DC writes it.
        double x = fill_value.is_float() ? fill_value.float_value : static_cast<double>(fill);
        for (std::uint32_t i = 0; i < count; ++i) {
            emit_float_element(encode_target_of(state), size, x);
        }
        return;
    }
    // Each copy keeps the low bits of the fill: 0x1234 as a byte is 0x34, and -1 as a word is
    // 0xFFFF.
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (size) {
            case OpSize::Byte:
                emit_byte(state.model.sections, static_cast<std::uint8_t>(fill));
                break;
            case OpSize::Word:
                emit_word(state.model.sections, static_cast<std::uint16_t>(fill));
                break;
            default: emit_long(state.model.sections, static_cast<std::uint32_t>(fill)); break;
        }
    }
}

void execute_comline(PassState& state, const Statement& statement,
                     const CommandLineSpaceBody& body, bool pass2, Diagnostics& sink) {
    ExprValue value = evaluate_expr(body.size, directive_context(state, pass2));
    // A size that is not an integer reserves nothing. A negative one turns into a huge unsigned
    // number, so it is reported as too large instead of shrinking the section.
    std::uint64_t bytes = value.is_int() ? static_cast<std::uint64_t>(value.int_value) : 0;
    if (reports_layout_limit(bytes, "COMLINE reservation too large", state, statement, sink)) {
        return;
    }
    reserve_space_checked(state, static_cast<std::uint32_t>(bytes), statement.start,
                          statement.end, sink);
}

void execute_fill(PassState& state, const Statement& statement, const FillBody& body, bool pass2,
                  Diagnostics& sink) {
    EvalContext context = directive_context(state, pass2);
    ExprValue count_value = evaluate_expr(body.count, context);
    ExprValue size_value = evaluate_expr(body.element_size, context);
    ExprValue fill_value = evaluate_expr(body.value, context);
    // The low 32 bits of the count are kept, so -1 becomes 4294967295. The product with the unit
    // below is 64 bits wide, so the limit check sees its full size.
    auto count = static_cast<std::uint32_t>(
        count_value.is_int() ? static_cast<std::uint64_t>(count_value.int_value) : 0);
    // Pass 1 stays silent, because a name defined further down may not have a value yet. In pass 2
    // the error is reported and the directive still runs, with a unit of 1.
    if (pass2 && !size_value.is_int()) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {state.inputs.file_name, body.element_size.span.start, body.element_size.span.end},
               ".fill size_bytes must be a constant expression");
    }
    std::int64_t fill = fill_value.is_int() ? fill_value.int_value : 0;
    if (pass2 && !fill_value.is_int()) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {state.inputs.file_name, body.value.span.start, body.value.span.end},
               ".fill val must be a constant expression");
    }
    std::uint32_t unit = 1;
    if (size_value.is_int()) {
        // The unit is held to 1 through 4 without a message: 0 and -3 become 1, and 8 becomes 4.
        unit = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size_value.int_value, 1, 4));
    }
    std::uint64_t bytes = std::uint64_t{unit} * count;
    if (reports_layout_limit(bytes, ".fill reservation too large", state, statement, sink)) {
        return;
    }
    // Pass 1 only needs the room, and it reserves as many bytes as pass 2 will write, so what
    // follows lands at the same place in both. In pass 2 the shortcut is left for zeros in BSS.
    if (!pass2 || (fill == 0 && bss_selected(state))) {
        reserve_space_checked(state, static_cast<std::uint32_t>(bytes), statement.start,
                              statement.end, sink);
        return;
    }
    auto bits = static_cast<std::uint32_t>(fill);
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (unit) {
            case 1: emit_byte(state.model.sections, static_cast<std::uint8_t>(bits)); break;
            case 2: emit_word(state.model.sections, static_cast<std::uint16_t>(bits)); break;
            // There is no three-byte emitter, so the bytes go out one by one, high byte first:
            // 0x00ABCDEF is written as AB CD EF, and the top byte is dropped.
            case 3:
                emit_byte(state.model.sections, static_cast<std::uint8_t>(bits >> 16));
                emit_byte(state.model.sections, static_cast<std::uint8_t>(bits >> 8));
                emit_byte(state.model.sections, static_cast<std::uint8_t>(bits));
                break;
            default: emit_long(state.model.sections, bits); break;
        }
    }
}

// In these dialects execute_comm only makes a symbol that carries the size and reserves no room in
// a section.
bool commons_are_equates(Dialect dialect) {
    return dialect == Dialect::Madmac || dialect == Dialect::Alcyon ||
           dialect == Dialect::Sozobon || dialect == Dialect::Josy;
}

void execute_comm(PassState& state, const Statement& statement, const CommonSymbolBody& body,
                  bool pass2, Diagnostics& sink) {
    ExprValue size_value = evaluate_expr(body.size, directive_context(state, pass2));
    auto size = static_cast<std::uint32_t>(
        size_value.is_int() ? static_cast<std::uint64_t>(size_value.int_value) : 0);
    // Without an explicit alignment the symbol is aligned to its own size, with 1 for an empty
    // one: a size of 8 asks for 8.
    std::uint32_t alignment = size == 0 ? 1 : size;
    if (body.alignment) {
        alignment = eval_at_location(state, pass2 ? 1 : 0, *body.alignment);
    }
    if (commons_are_equates(state.settings.dialect)) {
        // The local form becomes an absolute symbol whose value is the size; the other form
        // declares a common. Neither passes on an alignment, and both return before the layout
        // limit is checked.
        if (body.local != 0) {
            define_symbol_str(state.model.symbols, body.name, static_cast<std::int32_t>(size),
                              SymSection::absolute(), static_cast<std::int32_t>(statement.start),
                              static_cast<std::int32_t>(statement.end));
        } else {
            declare_common(state.model.symbols, body.name, size);
        }
        // Recorded after the symbol has been entered, here and on the two paths below, so the
        // decision can reflect the new definition.
        record_symbol_decision(state, pass2, body.name);
        return;
    }
    if (reports_layout_limit(size, ".comm reservation too large", state, statement, sink)) {
        return;
    }
    if (body.local == 0) {
        declare_common_aligned(state.model.symbols, body.name, size,
                               std::max<std::uint32_t>(alignment, 1));
        record_symbol_decision(state, pass2, body.name);
        return;
    }
    // LCOMM: the room is in BSS, whatever section is current.
    SectionState& sections = state.model.sections;
    // The selection is swapped for the rest of the function and put back at the end. Nothing in
    // between may return early, or the statements that follow would be assembled into BSS.
    const BuiltinSection saved_builtin = sections.current_builtin;
    std::optional<std::uint32_t> saved_named = sections.current_named;
    sections.offset_block.reset();
    sections.current_builtin = BuiltinSection::Bss;
    sections.current_named.reset();
    // The label has to come before the reservation, so that it marks the start of the room and not
    // its end.
    define_label(state.model.symbols, body.name,
                 static_cast<std::int32_t>(current_location(sections)), SymSection::bss(), false,
                 static_cast<std::int32_t>(statement.start),
                 static_cast<std::int32_t>(statement.end), sink, state.inputs.file_name, false,
                 state.progress.repeat_nesting != 0);
    // Needs the symbol that define_label has just entered under this name.
    set_symbol_size(state.model.symbols, body.name, size);
    record_symbol_decision(state, pass2, body.name);
    reserve_space_checked(state, size, statement.start, statement.end, sink);
    sections.current_builtin = saved_builtin;
    sections.current_named = saved_named;
}

} // namespace

// The result says whether the kind belongs here, not whether it succeeded: a directive that
// reported an error still returns true. False leaves the statement to the caller, with nothing
// changed. Each case asks for the body type that goes with its kind and dereferences it unchecked,
// so the kind and the stored body must agree.
bool execute_data_directive(PassState& state, const Statement& statement, bool pass2,
                            Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::DataConstants:
        execute_dc(state, *body_payload<DataConstantsBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::InitData:
        execute_init(state, statement, *body_payload<InitDataBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::ReserveSpace:
        execute_ds(state, statement, *body_payload<ReserveSpaceBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::DataBlock:
        execute_dcb(state, statement, *body_payload<DataBlockBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::CommandLineSpace:
        execute_comline(state, statement, *body_payload<CommandLineSpaceBody>(statement.body),
                        pass2, sink);
        return true;
    case StatementKind::Fill:
        execute_fill(state, statement, *body_payload<FillBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::CommonSymbol:
        execute_comm(state, statement, *body_payload<CommonSymbolBody>(statement.body),
                     pass2, sink);
        return true;
    default: return false;
    }
}

} // namespace asm_core
