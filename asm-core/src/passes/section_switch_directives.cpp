// TEXT, DATA, BSS, SECTION, PUSHSECTION, POPSECTION, OFFSET, RORG and the
// RS, SO and FO structure counters.

#include <algorithm>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/section_directives.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

// Indexed by builtin_index, in step with builtin_sections, so the order here must follow that
// numbering.
constexpr std::string_view builtin_section_names[builtin_section_count] = {"text", "data", "bss"};
// Indexed by the numeric value of OffsetCounter, like structure_counters; reordering one without
// the others would publish a counter under the wrong symbol.
constexpr std::string_view counter_symbol_names[3] = {"__RS", "__SO", "__FO"};

void select_builtin(PassState& state, BuiltinSection selector, std::string_view name) {
    SectionState& sections = state.model.sections;
    switch_builtin_section(sections, selector, name);
    sections.current_builtin = selector;
    sections.current_named.reset();
    sections.offset_block.reset();
}

// A dotted directive follows the Gas rules in any dialect, so the choice is made per statement and
// not only by the dialect setting.
bool gas_sections(const PassState& state, const SectionOperands& operands) {
    return state.settings.dialect == Dialect::Gas || operands.dotted != 0;
}

// A missing operand and an explicit 0 look the same to the section code, which then picks its own
// default.
std::uint32_t section_entry_size(PassState& state, const SectionOperands& operands, bool pass2,
                                 Diagnostics& sink) {
    if (!operands.entry_size) {
        return 0;
    }
    return eval_const_or_fallback(directive_context(state, pass2), *operands.entry_size, 0,
                                  "SECTION entsize", pass2, sink, state.inputs.file_name);
}

// Copies the operands into a SectionRequest and reports the error text that may come back. The
// request's name and type are string views, so it must not outlive the operands. On an error the
// new section has not been made current.
void open_section(PassState& state, const Statement& statement, const SectionOperands& operands,
                  bool pass2, Diagnostics& sink) {
    SectionRequest request;
    request.gas_form = gas_sections(state, operands);
    request.name = operands.name;
    request.type = operands.type;
    request.nobits_marker = operands.nobits != 0;
    request.contents_marker = operands.progbits != 0;
    request.entsize = section_entry_size(state, operands, pass2, sink);
    if (auto error = exec_section_directive(state, request)) {
        report(sink, ReportLevel::Error, WarningCategory::DirectiveDropped,
               {state.inputs.file_name, statement.start, statement.end}, std::move(*error));
    }
}

bool is_decimal_number(std::string_view text) {
    // all_of is true for an empty range, so the emptiness test keeps a missing name from passing
    // as a number.
    return !text.empty() && std::ranges::all_of(text, is_decimal_digit);
}

void execute_named_section(PassState& state, const Statement& statement,
                           const NamedSectionBody& body, bool pass2, Diagnostics& sink) {
    // Alcyon sources may name a section by number. The text is compared, not its value: "14" is
    // Data, "15" is Bss, and any other digits, "014" included, select Text.
    if (state.settings.dialect == Dialect::Alcyon && is_decimal_number(body.name)) {
        const BuiltinSection selector = body.name == "14"   ? BuiltinSection::Data
                                        : body.name == "15" ? BuiltinSection::Bss
                                                            : BuiltinSection::Text;
        select_builtin(state, selector, body.name);
    } else {
        open_section(state, statement, body, pass2, sink);
    }
    record_section_switch(state, pass2);
}

void execute_push_section(PassState& state, const Statement& statement,
                          const PushSectionBody& body, bool pass2, Diagnostics& sink) {
    // The push comes before any switch, so the stack holds the section that was current when the
    // directive was met. Without a name nothing else happens, and no switch is recorded.
    push_section_stack(state.model.sections);
    if (body.name.empty()) {
        return;
    }
    if (!gas_sections(state, body)) {
        // The name is tried first, then the type operand, and Text is the last resort: name "foo"
        // with type "data" selects Data.
        std::optional<BuiltinSection> selector = builtin_section_kind(body.name);
        if (!selector) {
            selector = builtin_section_kind(body.type);
        }
        select_builtin(state, selector.value_or(BuiltinSection::Text), body.name);
    } else {
        open_section(state, statement, body, pass2, sink);
    }
    record_section_switch(state, pass2);
}

void execute_pop_section(PassState& state, const Statement& statement, bool pass2,
                         Diagnostics& sink) {
    SectionState& sections = state.model.sections;
    if (sections.section_stack.empty()) {
        report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
               {state.inputs.file_name, statement.start, statement.end},
               "popsection with empty section stack");
        return;
    }
    // The entry is copied before pop_back, which would leave a reference to it dangling.
    SectionStackEntry top = sections.section_stack.back();
    sections.section_stack.pop_back();
    sections.current_builtin = top.builtin;
    sections.current_named = top.current_named;
    // An OFFSET block that was open at the push is not resumed; after the pop, statements belong
    // to the restored section again.
    sections.offset_block.reset();
    record_section_switch(state, pass2);
}

// Opens an OFFSET block on top of the current section, whose selection is kept. The start value is
// also appended as a decision, so the passes can be compared on it.
void execute_offset(PassState& state, const OffsetSectionBody& body, bool pass2,
                    Diagnostics& sink) {
    std::uint32_t value = eval_const_or_fallback(directive_context(state, pass2), body.start, 0,
                                                 "OFFSET", pass2, sink, state.inputs.file_name);
    PassDecision decision;
    decision.kind = decision_offset_start;
    decision.first = value;
    append_decision(state, pass2, decision);
    // The optional being set is what marks the block as open, so a block that starts at 0 counts
    // too. Selecting or popping a section resets it.
    state.model.sections.offset_block = value;
    state.model.sections.last_offset_counter = value;
}

// Advances to an offset counted from the start of the section, not to an address. Going backward
// is an error, and a target equal to the current offset returns before the fill operand is
// evaluated.
void execute_rorg(PassState& state, const Statement& statement, const RorgBody& body, bool pass2,
                  Diagnostics& sink) {
    SectionState& sections = state.model.sections;
    std::uint32_t target = eval_const_or_fallback(directive_context(state, pass2), body.target, 0,
                                                  "RORG", pass2, sink, state.inputs.file_name);
    std::uint32_t current = section_offset(sections);
    if (target < current) {
        report(sink, ReportLevel::Error, WarningCategory::DirectiveDropped,
               {state.inputs.file_name, statement.start, statement.end},
               "rorg: target offset behind current section PC");
        return;
    }
    if (target == current) {
        return;
    }
    // The layout reads an end target as an address: after an ORG of a raw
    // image the section's base stands before the offset RORG names.
    sections.org_target = current_section(sections).base + target;
    // Fill is read in every dialect, unlike that of ORG, and is cut to its low byte. From offset
    // 0x10 to 0x18 with fill 0xFF, eight bytes are emitted; with fill 0 the same gap is only
    // reserved.
    std::uint8_t fill = 0;
    if (body.second) {
        fill = static_cast<std::uint8_t>(eval_const_or_fallback(directive_context(state, pass2),
                                                                *body.second, 0, "RORG fill", pass2,
                                                                sink, state.inputs.file_name));
    }
    std::uint32_t gap = target - current;
    if (fill != 0) {
        for (std::uint32_t i = 0; i < gap; ++i) {
            emit_byte(sections, fill);
        }
        return;
    }
    if (!reserve_space(sections, gap)) {
        report_section_limit(state.inputs.file_name, gap, statement.start, statement.end, sink);
    }
}

// Returns a reference into the model, so the same helper serves reads and the one assignment in
// set_counter.
std::int64_t& counter_of(PassState& state, OffsetCounter counter) {
    return state.model.structure_counters[static_cast<std::size_t>(counter)];
}

// Counter changes go through here so that the counter and its symbol stay equal; assigning to the
// counter alone would leave expressions that use the symbol with the old value. The counter keeps
// 64 bits, while the symbol gets the low 32.
void set_counter(PassState& state, const Statement& statement, OffsetCounter counter,
                 std::int64_t value, bool pass2) {
    counter_of(state, counter) = value;
    std::string_view name = counter_symbol_names[static_cast<std::size_t>(counter)];
    define_absolute_symbol_str(state.model.symbols, name, static_cast<std::int32_t>(value),
                               static_cast<std::int32_t>(statement.start),
                               static_cast<std::int32_t>(statement.end));
    record_symbol_decision(state, pass2, name);
}

// A relocatable value counts as 0 here, whereas ORG uses its offset. Nothing is reported by this
// helper itself.
std::int64_t integer_or_zero(PassState& state, const Expr& expr, bool pass2) {
    ExprValue value = evaluate_expr(expr, directive_context(state, pass2));
    return value.is_int() ? value.int_value : 0;
}

// Gives the label the field's offset and moves the counter past the field. With the RS counter at
// 8, a count of 3 and long size make a step of 12: the label is 8 and the counter becomes 20. A
// count of 0 names the current offset without moving. The count is evaluated before the label is
// defined.
void execute_counter_field(PassState& state, const Statement& statement,
                           const CounterAllocateBody& body, bool pass2) {
    std::int64_t n = integer_or_zero(state, body.count, pass2);
    // Without a size suffix the field is counted in words of 2 bytes.
    const std::uint32_t width = body.size ? m68k::op_size_bytes(*body.size) : 2;
    // The product is formed unsigned because signed overflow would be undefined behavior; a
    // negative count still gives the right negative step.
    std::int64_t step = static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * width);
    std::int64_t counter = counter_of(state, body.counter);
    std::int64_t field = counter;
    std::int64_t next = counter + step;
    // FO grows downward, so the label gets the value after the step: from 0, one long field sets
    // both label and counter to -4.
    if (body.counter == OffsetCounter::Fo) {
        field = counter - step;
        next = field;
    }
    if (statement.head().present()) {
        // A local label is stored under its qualified name, so the same local name can be used
        // again in another scope.
        std::string name = statement.head().local != 0 ? qualify_local_name(state, statement.head().text)
                                                     : std::string(statement.head().text);
        define_absolute_symbol(state.model.symbols, name, static_cast<std::int32_t>(field),
                               static_cast<std::int32_t>(statement.head().start),
                               static_cast<std::int32_t>(statement.head().end));
        record_symbol_decision(state, pass2, name);
    }
    set_counter(state, statement, body.counter, next, pass2);
}

} // namespace

// Returns true when the statement kind belongs to this group, even if its execution reported an
// error, and false for other kinds. Payloads are dereferenced without a check, so each statement's
// kind must match the type of its body.
bool execute_section_directive(PassState& state, const Statement& statement, bool pass2,
                               Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::SectionSwitch: {
        const std::size_t at =
            builtin_index(body_payload<SectionSwitchBody>(statement.body)->section);
        if (state.settings.dialect == Dialect::Mwc) {
            state.model.mwc_section_directive_seen = true;
        }
        select_builtin(state, builtin_sections[at], builtin_section_names[at]);
        record_section_switch(state, pass2);
        return true;
    }
    case StatementKind::NamedSection:
        execute_named_section(state, statement, *body_payload<NamedSectionBody>(statement.body),
                              pass2, sink);
        return true;
    case StatementKind::PushSection:
        execute_push_section(state, statement, *body_payload<PushSectionBody>(statement.body),
                             pass2, sink);
        return true;
    case StatementKind::PopSection: execute_pop_section(state, statement, pass2, sink); return true;
    case StatementKind::OffsetSection:
        execute_offset(state, *body_payload<OffsetSectionBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::Rorg:
        execute_rorg(state, statement, *body_payload<RorgBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::CounterReset:
        set_counter(state, statement, body_payload<CounterResetBody>(statement.body)->counter, 0,
                    pass2);
        return true;
    case StatementKind::CounterSet: {
        const auto& body = *body_payload<CounterSetBody>(statement.body);
        set_counter(state, statement, body.counter, integer_or_zero(state, body.value, pass2),
                    pass2);
        return true;
    }
    case StatementKind::CounterAllocate:
        execute_counter_field(state, statement, *body_payload<CounterAllocateBody>(statement.body),
                              pass2);
        return true;
    case StatementKind::CounterEven:
        // Only the RS counter is rounded up: 5 becomes 6, and an even value is left alone without
        // defining the symbol again.
        if ((counter_of(state, OffsetCounter::Rs) & 1) != 0) {
            set_counter(state, statement, OffsetCounter::Rs,
                        counter_of(state, OffsetCounter::Rs) + 1, pass2);
        }
        return true;
    default: return false;
    }
}

} // namespace asm_core
