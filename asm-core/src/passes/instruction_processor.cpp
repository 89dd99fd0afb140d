#include "asm-core/src/passes/instruction_processor.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "asm-core/src/isa/availability.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/passes/line_reparse.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/message_exec.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

namespace {

constexpr int opsyn_chain_limit = 16;
constexpr std::uint16_t all_but_stack_pointer = 0x7FFF;


bool is_power_of_two_align_rule(const PassSettings& options) {
    return options.plain_dialect != 0;
}

// Payloads that hold expressions, field by field.
IndexRegister clone_index(const IndexRegister& p) {
    return {p.kind, p.reg, p.size, p.scale,
            p.scale_expr ? std::make_unique<Expr>(clone_expr(*p.scale_expr)) : nullptr, p.name,
            p.span};
}
DisplacementOperand clone_expr_fields(const DisplacementOperand& p) {
    return {clone_expr(p.disp)};
}
IndexedOperand clone_expr_fields(const IndexedOperand& p) {
    return {p.reg, p.disp_size, clone_expr(p.disp), clone_index(p.index)};
}
BaseSuppressedIndexedOperand clone_expr_fields(const BaseSuppressedIndexedOperand& p) {
    return {p.base_field, clone_expr(p.disp), clone_index(p.index)};
}
MemoryIndirectFields clone_indirect_fields(const MemoryIndirectFields& p) {
    std::optional<IndexRegister> index;
    if (p.index) {
        index = clone_index(*p.index);
    }
    return {p.bd_size, p.pc_base, p.base, clone_expr(p.bd), clone_expr(p.od), std::move(index)};
}
MemoryIndirectOperand clone_expr_fields(const MemoryIndirectOperand& p) {
    return {clone_indirect_fields(p)};
}
MemoryIndirectPreIndexedOperand clone_expr_fields(const MemoryIndirectPreIndexedOperand& p) {
    return {clone_indirect_fields(p)};
}
PcDisplacementOperand clone_expr_fields(const PcDisplacementOperand& p) {
    return {clone_expr(p.disp)};
}
PcIndexedOperand clone_expr_fields(const PcIndexedOperand& p) {
    return {p.disp_size, clone_expr(p.disp), clone_index(p.index)};
}
AbsoluteShortOperand clone_expr_fields(const AbsoluteShortOperand& p) {
    return {clone_expr(p.addr)};
}
AbsoluteOperand clone_expr_fields(const AbsoluteOperand& p) {
    return {clone_expr(p.addr)};
}
ImmediateOperand clone_expr_fields(const ImmediateOperand& p) { return {clone_expr(p.value)}; }
AbsoluteLongOperand clone_expr_fields(const AbsoluteLongOperand& p) {
    return {clone_expr(p.addr)};
}

template <typename Payload>
Payload clone_payload(const Payload& payload) {
    if constexpr (std::is_copy_constructible_v<Payload>) {
        return payload;
    } else {
        return clone_expr_fields(payload);
    }
}


// The name an export-like directive word takes from an operand: a bare name,
// or an absolute operand that is a single (local) symbol.
std::optional<std::string> declared_name(const PassState& state, const Operand& operand) {
    if (const auto* bare = get_tagged<SpecialRegisterOperand>(operand.payload)) {
        return std::string(bare->name);
    }
    const Expr* expr = nullptr;
    if (const auto* absolute = get_tagged<AbsoluteShortOperand>(operand.payload)) {
        expr = &absolute->addr;
    } else if (const auto* absolute_long = get_tagged<AbsoluteOperand>(operand.payload)) {
        expr = &absolute_long->addr;
    }
    if (expr == nullptr) {
        return std::nullopt;
    }
    if (expr->kind() == ExprKind::Symbol) {
        return std::string(expr->name());
    }
    if (expr->kind() == ExprKind::LocalSymbol) {
        return qualify_local_name(state, expr->name());
    }
    return std::nullopt;
}

void declare_operand_names(PassState& state, const InstructionLine& line,
                           void (*declare)(SymbolTable&, std::string_view)) {
    for (const Operand& operand : line.operands) {
        if (auto name = declared_name(state, operand)) {
            declare(state.model.symbols, *name);
        }
    }
}

std::string_view slice_or_empty(std::string_view text, std::uint32_t start, std::uint32_t end) {
    if (start > end || end > text.size()) {
        return {};
    }
    return text.substr(start, end - start);
}

void run_fail_word(PassState& state, const InstructionLine& line, Diagnostics& sink) {
    std::string_view text;
    if (!line.operands.empty()) {
        text = slice_or_empty(state.progress.current_text, line.operands.front().span.start,
                              line.operands.back().span.end);
    } else {
        std::string_view statement =
            slice_or_empty(state.progress.current_text, line.start, line.end);
        std::size_t at = statement.find_first_of(" \t");
        text = at == std::string_view::npos ? std::string_view{} : statement.substr(at);
    }
    text = trim_line_blanks(text);
    while (text.size() >= 1 && (text.front() == '"' || text.front() == '\'')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) {
        text.remove_suffix(1);
    }
    report_fail_message(state, text, false, line.start, line.end, sink);
}

// PUSH / POP / PUSHALL / POPALL as the MOVEM they stand for.
bool run_stack_word(PassState& state, const InstructionLine& line, bool push, bool all,
                    bool pass2, Diagnostics& sink) {
    std::uint16_t mask = all_but_stack_pointer;
    if (!all) {
        mask = 0;
        for (const Operand& operand : line.operands) {
            if (const auto* data = get_tagged<DataRegisterOperand>(operand.payload)) {
                mask |= static_cast<std::uint16_t>(1u << (data->reg & 7));
            } else if (const auto* address = get_tagged<AddressRegisterOperand>(operand.payload)) {
                mask |= static_cast<std::uint16_t>(1u << (8 + (address->reg & 7)));
            } else if (operand.kind() == OperandKind::StackPointer) {
                mask |= 0x8000;
            } else if (const auto* list = get_tagged<RegisterListOperand>(operand.payload)) {
                mask |= list->mask;
            }
        }
    }
    ExprSpan span{line.start, line.end};
    std::array<Operand, 2> operands{
        Operand::make(RegisterListOperand{mask}, span),
        push ? Operand::make(PreDecrementOperand{7}, span)
             : Operand::make(PostIncrementOperand{7}, span),
    };
    if (!push) {
        std::swap(operands[0], operands[1]);
    }
    InstructionLine movem;
    movem.mnemonic = "MOVEM";
    movem.size = !all && line.size == m68k::OpSize::Word ? m68k::OpSize::Word : m68k::OpSize::Long;
    movem.operands = operands;
    movem.start = line.start;
    movem.end = line.end;
    return process_instruction_statement(state, movem, pass2, sink);
}

const Expr* count_expression(const Operand& operand) {
    if (const auto* value = get_tagged<ImmediateOperand>(operand.payload)) {
        return &value->value;
    }
    if (const auto* absolute = get_tagged<AbsoluteShortOperand>(operand.payload)) {
        return &absolute->addr;
    }
    if (const auto* absolute_long = get_tagged<AbsoluteOperand>(operand.payload)) {
        return &absolute_long->addr;
    }
    return nullptr;
}

void run_align_word(PassState& state, const InstructionLine& line, bool pass2, Diagnostics& sink) {
    bool power_rule = is_power_of_two_align_rule(state.settings.options);
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    EvalContext context = refresh_encode_context(state, base);
    std::uint32_t alignment = power_rule ? 4 : 2;
    if (!line.operands.empty()) {
        std::uint32_t count = 2;
        if (const Expr* expr = count_expression(line.operands[0])) {
            count = eval_const_or_fallback(context, *expr, 2, "ALIGN", pass2, sink,
                                           state.inputs.file_name);
        }
        alignment = power_rule ? 1u << std::min<std::uint32_t>(count, 31) : count;
    }
    std::uint16_t fill = 0;
    if (line.operands.size() >= 2) {
        if (const Expr* expr = count_expression(line.operands[1])) {
            fill = static_cast<std::uint16_t>(eval_const_or_fallback(
                context, *expr, 0, "ALIGN fill", pass2, sink, state.inputs.file_name));
        }
    }
    if (alignment >= 3 && !state.model.sections.offset_block) {
        state.layout.pending_tape_alignment = {1, alignment, 0};
    }
    bool ok = fill != 0 ? align_section_fill(state.model.sections, alignment, fill)
                        : align_section_reserve(state.model.sections, alignment);
    if (!ok) {
        report_section_limit(state.inputs.file_name, alignment, line.start, line.end, sink);
    }
}

// The mnemonic-column directive words; false when the word is none.
bool run_directive_word(PassState& state, const InstructionLine& line, bool pass2,
                        Diagnostics& sink) {
    std::string_view word = line.mnemonic;
    auto is = [word](std::string_view name) { return equal_ignoring_ascii_case(word, name); };
    if (is("run")) {
        return true;
    }
    if (is("fail")) {
        run_fail_word(state, line, sink);
        return true;
    }
    if (is("xdef") || is("globl") || is("entry") || is("export") || is("global")) {
        declare_operand_names(state, line, declare_exported);
        return true;
    }
    if (is("xref") || is("extrn") || is("extern") || is("import")) {
        declare_operand_names(state, line, declare_imported);
        return true;
    }
    if (is("weak")) {
        declare_operand_names(state, line, declare_weak);
        return true;
    }
    if (is("push") || is("pop") || is("pushall") || is("popall")) {
        run_stack_word(state, line, is("push") || is("pushall"), is("pushall") || is("popall"),
                       pass2, sink);
        return true;
    }
    if (is("align")) {
        run_align_word(state, line, pass2, sink);
        return true;
    }
    if (is("bsslong") || is("datlong") || is("txtlong")) {
        reserve_space_checked(state, 4, line.start, line.end, sink);
        return true;
    }
    return false;
}

// The register texts the parser may have recorded for an operand: "d<n>" or
// "r<n>" for a data register; "a<n>" or "r<n+8>" for an address register.
// A leading '%' (the Gas register prefix) is no part of the spelling.
std::string_view without_register_prefix(std::string_view text) {
    if (!text.empty() && text.front() == '%') {
        text.remove_prefix(1);
    }
    return text;
}

// Asked for nearly every register operand of every line: inlined into the
// checks so that a spelled register costs no call.
[[gnu::always_inline]] inline bool spells_data_register(std::string_view text, std::uint8_t reg) {
    text = without_register_prefix(text);
    char head = text.empty() ? '\0' : static_cast<char>(text[0] | 0x20);
    return text.size() == 2 && (head == 'd' || head == 'r') &&
           text[1] == static_cast<char>('0' + (reg & 7));
}

bool spells_address_register(std::string_view text, std::uint8_t reg) {
    text = without_register_prefix(text);
    reg &= 7;
    char head = text.empty() ? '\0' : static_cast<char>(text[0] | 0x20);
    if (text.size() == 2 && head == 'a') {
        return text[1] == static_cast<char>('0' + reg);
    }
    unsigned number = reg + 8u;
    if (head != 'r') {
        return false;
    }
    if (number < 10) {
        return text.size() == 2 && text[1] == static_cast<char>('0' + number);
    }
    return text.size() == 3 && text[1] == '1' && text[2] == static_cast<char>('0' + number - 10);
}

bool is_register_equate(const PassState& state, std::string_view name) {
    return std::ranges::any_of(state.model.register_equates, [name](const auto& equate) {
        return equal_ignoring_ascii_case(equate.first, name);
    });
}

// Whether what the parser recorded for an operand disagrees with how its
// text spells it: then a register alias was resolved differently, or not at
// all, when the source was parsed.
bool operand_disagrees(const PassState& state, const Operand& operand, std::string_view text) {
    const auto& payload = operand.payload;
    auto base_unmentioned = [text](std::uint8_t reg) { return !mentions_register(text, reg & 7); };
    switch (operand.kind()) {
    case OperandKind::DataRegister:
        return !spells_data_register(text, get_tagged<DataRegisterOperand>(payload)->reg);
    case OperandKind::AddressRegister:
        return !spells_address_register(text, get_tagged<AddressRegisterOperand>(payload)->reg);
    case OperandKind::StackPointer:
        return !equal_ignoring_ascii_case(without_register_prefix(text), "sp");
    case OperandKind::Indirect: return base_unmentioned(get_tagged<IndirectOperand>(payload)->reg);
    case OperandKind::PostIncrement:
        return base_unmentioned(get_tagged<PostIncrementOperand>(payload)->reg);
    case OperandKind::PreDecrement:
        return base_unmentioned(get_tagged<PreDecrementOperand>(payload)->reg);
    case OperandKind::Displacement:
        return base_unmentioned(operand.base_reg);
    case OperandKind::Indexed: {
        const auto& indexed = *get_tagged<IndexedOperand>(payload);
        return base_unmentioned(indexed.reg) ||
               index_register_mismatch(state, indexed.index, text);
    }
    case OperandKind::BaseSuppressedIndexed:
        return index_register_mismatch(
            state, get_tagged<BaseSuppressedIndexedOperand>(payload)->index, text);
    case OperandKind::PcIndexed:
        return index_register_mismatch(state, get_tagged<PcIndexedOperand>(payload)->index,
                                       text);
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed: {
        const MemoryIndirectFields* fields = get_tagged<MemoryIndirectOperand>(payload);
        if (fields == nullptr) {
            fields = get_tagged<MemoryIndirectPreIndexedOperand>(payload);
        }
        if (fields->base && !fields->pc_base && base_unmentioned(*fields->base)) {
            return true;
        }
        return fields->index && index_register_mismatch(state, *fields->index, text);
    }
    case OperandKind::SpecialRegister:
        return is_register_equate(state, get_tagged<SpecialRegisterOperand>(payload)->name);
    default: return false;
    }
}

// Whether `operand_disagrees` can answer true for this kind; the other
// kinds never disagree with their text.
bool may_disagree(OperandKind kind) noexcept {
    switch (kind) {
    case OperandKind::DataRegister:
    case OperandKind::AddressRegister:
    case OperandKind::StackPointer:
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::Displacement:
    case OperandKind::Indexed:
    case OperandKind::BaseSuppressedIndexed:
    case OperandKind::PcIndexed:
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed:
    case OperandKind::SpecialRegister: return true;
    default: return false;
    }
}

// Operands the check reads: those with a span of their own.
bool has_own_span(const Operand& operand, const InstructionLine& line) {
    bool empty = operand.span.start == 0 && operand.span.end == 0;
    bool whole = operand.span.start == line.start && operand.span.end == line.end;
    return !empty && !whole;
}

// A data or address register operand whose span is the two bytes that spell
// it ("d3", "A5", "r12" is three and not taken), not followed by '(': its
// text, read as `statement_operand_text` reads it, is exactly those bytes, so
// it agrees without reading the line.
bool register_spelled_at_span(const PassState& state, const Operand& operand) {
    const std::string_view text = state.progress.current_text;
    const std::uint32_t start = operand.span.start;
    if (operand.span.end != start + 2 || operand.span.end > text.size()) {
        return false;
    }
    if (operand.span.end < text.size() && text[operand.span.end] == '(') {
        return false;
    }
    // Within the text: its end was checked above.
    const std::string_view spelled(text.data() + start, 2);
    switch (operand.kind()) {
    case OperandKind::DataRegister:
        return spells_data_register(spelled, get_tagged<DataRegisterOperand>(operand.payload)->reg);
    case OperandKind::AddressRegister:
        return spells_address_register(spelled,
                                       get_tagged<AddressRegisterOperand>(operand.payload)->reg);
    default: return false;
    }
}

// "(aN)" for the address register `reg` (its low three bits, as the check
// reads them).
[[gnu::always_inline]] inline bool spells_address_group(std::string_view text, std::uint8_t reg) {
    return text.size() == 4 && text[0] == '(' && (text[1] | 0x20) == 'a' &&
           text[2] == static_cast<char>('0' + (reg & 7)) && text[3] == ')';
}

// An address register operand whose span is "(aN)", "(aN)+", "-(aN)" or
// decimal digits before "(aN)", not followed by '(': its text is exactly
// those bytes, which name its base register and hold no other name, so it
// neither disagrees with its text nor can hide an alias.
bool base_register_spelled_at_span(const PassState& state, const Operand& operand) {
    const std::string_view text = state.progress.current_text;
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    if (start > end || end > text.size() || (end < text.size() && text[end] == '(')) {
        return false;
    }
    // The views below lie within the text and within each other: their
    // bounds were checked, so they are made without a checked substr.
    const std::string_view spelled(text.data() + start, end - start);
    const auto& payload = operand.payload;
    switch (operand.kind()) {
    case OperandKind::Indirect:
        return spells_address_group(spelled, get_tagged<IndirectOperand>(payload)->reg);
    case OperandKind::PostIncrement:
        return spelled.size() == 5 && spelled.back() == '+' &&
               spells_address_group(std::string_view(spelled.data(), 4),
                                    get_tagged<PostIncrementOperand>(payload)->reg);
    case OperandKind::PreDecrement:
        return spelled.size() == 5 && spelled.front() == '-' &&
               spells_address_group(std::string_view(spelled.data() + 1, 4),
                                    get_tagged<PreDecrementOperand>(payload)->reg);
    case OperandKind::Displacement: {
        if (spelled.size() < 5) return false;
        const std::string_view digits(spelled.data(), spelled.size() - 4);
        return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
               spells_address_group(std::string_view(spelled.data() + spelled.size() - 4, 4),
                                    operand.base_reg);
    }
    default: return false;
    }
}

// Whether an operand's text, read as `statement_operand_text` reads it,
// holds no bracket group, so no base register can stand in it: no '(' or '['
// among the span's bytes and no '(' right after them (which would join the
// text up to its ')').
bool span_holds_no_group(const PassState& state, const Operand& operand) {
    const std::string_view text = state.progress.current_text;
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    if (start > end || end > text.size()) {
        return false;
    }
    if (end < text.size() && text[end] == '(') {
        return false;
    }
    return std::none_of(text.data() + start, text.data() + end,
                        [](char c) { return c == '(' || c == '['; });
}

enum class ReparseNeed : std::uint8_t { None, SameText, Again };

// Whether parsing the line again cannot change it: no register alias of any
// kind exists in this pass (the list only grows within a pass, so there was
// none when the expansion text was parsed either), and the text was parsed
// with the options a re-parse uses. An unknown name where a base register
// stands then stays unknown.
bool reparse_keeps_text(const PassState& state) {
    return state.progress.expansion_depth != 0 && state.model.register_equates.empty() &&
           state.inputs.equr_names.empty() &&
           state.control.parse_options == dialect_pass_profile(state.settings.dialect);
}

// One walk over the operands: an operand that disagrees with its text must be
// parsed again; one that may hold a register alias the parser did not
// resolve needs it only when a re-parse could read the text differently.
ReparseNeed line_reparse_need(const PassState& state, const InstructionLine& line) {
    // Without EQUR names and outside an expansion no operand can raise the
    // base doubt, and an operand without a bracket group never does; an
    // operand that cannot disagree with its text then needs no look at it.
    // A register spelled by its span's bytes neither disagrees nor holds an
    // unknown name.
    const bool doubt_possible =
        state.progress.expansion_depth != 0 || !state.inputs.equr_names.empty();
    bool base_doubt = false;
    for (const Operand& operand : line.operands) {
        if (!has_own_span(operand, line)) {
            continue;
        }
        if (!may_disagree(operand.kind())) {
            if (base_doubt || !doubt_possible || span_holds_no_group(state, operand)) {
                continue;
            }
        } else if (register_spelled_at_span(state, operand) ||
                   base_register_spelled_at_span(state, operand)) {
            continue;
        }
        auto text = statement_operand_text(state, operand.span.start, operand.span.end);
        if (!text) {
            continue;
        }
        if (operand_disagrees(state, operand, text->text)) {
            return ReparseNeed::Again;
        }
        if (base_doubt) {
            continue;
        }
        auto size = static_cast<std::uint32_t>(text->text.size());
        bool suspect = state.progress.expansion_depth != 0 ||
                       text_mentions_any_name(text->text, 0, size, state.inputs.equr_names);
        base_doubt = suspect && find_unresolved_base_name(state, text->text).has_value();
    }
    if (!base_doubt) {
        return ReparseNeed::None;
    }
    return reparse_keeps_text(state) ? ReparseNeed::SameText : ReparseNeed::Again;
}

bool needs_line_reparse(const PassState& state, const InstructionLine& line) {
    return line_reparse_need(state, line) != ReparseNeed::None;
}

// After a re-parse in the final pass: an alias still unknown is an error at
// its name. True when one was reported.
bool report_unresolved_alias(PassState& state, const InstructionLine& line, Diagnostics& sink) {
    for (const Operand& operand : line.operands) {
        if (!has_own_span(operand, line)) {
            continue;
        }
        auto text = statement_operand_text(state, operand.span.start, operand.span.end);
        if (!text) {
            continue;
        }
        auto name = find_unresolved_base_name(state, text->text);
        if (!name) {
            continue;
        }
        std::size_t at = text->text.find(*name);
        auto start = text->start + static_cast<std::uint32_t>(at == std::string_view::npos ? 0 : at);
        report(sink, ReportLevel::Error, WarningCategory::EqurUnresolved,
               {state.inputs.file_name, start, start + static_cast<std::uint32_t>(name->size())},
               fmt::format("unresolved address-register alias '{}' in effective-address operand",
                           *name));
        return true;
    }
    return false;
}

void report_unencoded(PassState& state, const InstructionLine& line, Diagnostics& sink) {
    m68k::CpuKind target = state.settings.options.cpu;
    if (target != m68k::CpuKind::ColdFire) {
        auto instruction_class = classify_mnemonic(line.mnemonic, line.size);
        if (instruction_class && !m68k::is_class_available(*instruction_class, target)) {
            // No encoder of the target wrote the line: an error whatever the
            // category's level, since the output would lack its bytes.
            std::string upper(upper_name_32(line.mnemonic).view());
            report(sink, ReportLevel::Error, WarningCategory::CpuAvailability,
                   {state.inputs.file_name, mnemonic_offset(state.progress.current_text, line),
                    line.end},
                   fmt::format("'{}' requires {} (target is {})", upper,
                               cpu_availability_text(*instruction_class), target_cpu_name(target)));
            return;
        }
    }
    report(sink, ReportLevel::ByCategory, WarningCategory::UnknownMnemonic,
           {state.inputs.file_name, mnemonic_offset(state.progress.current_text, line), line.end},
           fmt::format("unknown mnemonic '{}'", line.mnemonic));
}

} // namespace

void note_alcyon_instruction_start(PassState& state, std::uint32_t offset) {
    if (state.settings.dialect == Dialect::Alcyon) {
        push_builtin_offset(state.model.sections, state.model.sections.current_builtin, offset);
    }
}

bool instruction_needs_reparse(const PassState& state, const InstructionLine& line) {
    return needs_line_reparse(state, line);
}

bool instruction_parsed_again(const PassState& state, const InstructionLine& line) {
    return line_reparse_need(state, line) == ReparseNeed::Again;
}

Operand clone_operand(const Operand& operand) {
    Operand copy = std::visit(
        [&operand](const auto& held) -> Operand {
            using Held = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, unboxed_t<Held>>) {
                return Operand::make(clone_payload(held), operand.span);
            } else {
                return Operand::make(clone_payload(*held), operand.span);
            }
        },
        operand.payload);
    copy.base_reg = operand.base_reg;
    copy.written_size = operand.written_size;
    return copy;
}

InstructionLine instruction_line_of(const InstructionFields& fields, const Statement& statement) {
    return {fields.mnemonic, fields.size(), fields.operands, statement.start, statement.end,
            fields.target_follows()};
}

std::span<const Operand> statement_operands(const InstructionFields& fields,
                                            const Statement& statement, std::string_view text,
                                            TextOperands& read) {
    if (!statement.operands_in_text()) [[likely]] {
        return fields.operands;
    }
    // The parser found the line plain in this very text: it reads so again.
    [[maybe_unused]] const bool plain = read.read(text, statement.start, statement.end);
    assert(plain);
    return read.view();
}

InstructionLine instruction_line_of(const InstructionFields& fields, const Statement& statement,
                                    std::string_view text, TextOperands& read) {
    return {fields.mnemonic, fields.size(), statement_operands(fields, statement, text, read),
            statement.start, statement.end, fields.target_follows()};
}

std::optional<OpsynResolution> resolve_opsyn_chain(const OpsynAliasMap& aliases,
                                                   std::string_view mnemonic) {
    if (aliases.empty()) {
        return std::nullopt;
    }
    std::string key(upper_name_32(mnemonic).view());
    std::vector<std::string> used;
    std::optional<OpsynResolution> resolution;
    for (int step = 0; step < opsyn_chain_limit; ++step) {
        auto found = aliases.find(key);
        if (found == aliases.end() || std::ranges::find(used, key) != used.end()) {
            break;
        }
        used.push_back(key);
        SizeSplit split = split_size_suffix(found->second);
        OptionalSize size = resolution ? resolution->size : OptionalSize{};
        if (!size) {
            size = split.size;
        }
        resolution = OpsynResolution{split.base, size};
        key = std::string(upper_name_32(split.base).view());
    }
    return resolution;
}

bool is_mnemonic_directive_word(std::string_view word) noexcept {
    return is_non_instruction_word(word) && !equal_ignoring_ascii_case(word, "error");
}

namespace {

// What the encoders made of a line.
enum class LineEncoding : std::uint8_t {
    Encoded,
    AliasReported,  // the final pass reported an alias still unknown
    Declined,       // no encoder of the target took it
};

// The line parsed again where register aliases call for it, empty operands
// dropped, an OPSYN name resolved, then offered to the target's encoders and
// its FPU. `line` is left as the encoders saw it; its operands may live in
// `reparsed` or `kept`.
// `macro_takes_word`: see `process_macro_word_statement`; a template
// argument, so that the common path carries no test of it.
template <bool macro_takes_word = false>
LineEncoding encode_instruction_line(PassState& state, InstructionLine& line,
                                     std::optional<ReparsedInstruction>& reparsed,
                                     std::vector<Operand>& kept, bool pass2, Diagnostics& sink) {
    // Register aliases the parser could not know: the line parsed again.
    if (const ReparseNeed need = line_reparse_need(state, line); need != ReparseNeed::None) {
        if (need == ReparseNeed::SameText) {
            // An expansion line naming a label not defined yet, or nothing
            // at all, where a base register may stand: common in macros, and
            // parsing each such line twice was most of their cost.
            if (pass2 && report_unresolved_alias(state, line, sink)) {
                return LineEncoding::AliasReported;
            }
        } else if ((reparsed = reparse_instruction_line(state, line))) {
            line = reparsed->instruction;
            if (pass2 && report_unresolved_alias(state, line, sink)) {
                return LineEncoding::AliasReported;
            }
        }
    }

    // Empty operands (consecutive or trailing commas) are dropped.
    bool has_empty = std::ranges::any_of(line.operands, [](const Operand& operand) {
        return operand.kind() == OperandKind::Empty;
    });
    if (has_empty) {
        for (const Operand& operand : line.operands) {
            if (operand.kind() != OperandKind::Empty) {
                kept.push_back(clone_operand(operand));
            }
        }
        line.operands = kept;
    }

    if (auto resolved = resolve_opsyn_chain(state.settings.opsyn_aliases, line.mnemonic)) {
        line.mnemonic = resolved->mnemonic;
        if (!line.size) {
            line.size = resolved->size;
        }
    } else if constexpr (macro_takes_word) {
        // The encoders decide from the word, its size and the target alone,
        // and the caller's probe of them declined this word: a macro call
        // skips a trial encoding that could only decline again.
        return LineEncoding::Declined;
    }

    const std::uint32_t location = current_location(state.model.sections);
    const std::uint32_t offset = section_offset(state.model.sections);
    EvalContext context = make_encode_context(state, pass2);

    bool vsync_macro =
        is_vsync_word(line.mnemonic) && find_macro(state.model.macros, line.mnemonic);
    // One lookup of the row serves the encoders and the check after them.
    const MnemonicRow word = find_mnemonic_row(line.mnemonic);
    if (!vsync_macro &&
        encode_for_target(state.settings.options.cpu, line, word, encode_target_of(state), context,
                          sink, state.inputs.file_name)) {
        if (pass2 && state.settings.options.cpu == m68k::CpuKind::ColdFire) {
            check_coldfire_restrictions(line, state.settings.options, sink, state.inputs.file_name);
        } else if (pass2) {
            check_instruction_availability(state.settings.options.cpu, line,
                                           classify_row(word.found, line.size), sink,
                                           state.inputs.file_name);
        }
        if (pass2) {
            note_instruction_cycles(state, location, offset);
        }
        return LineEncoding::Encoded;
    }
    // What the CPU declines goes to the FPU when the target has one.
    if (fpu_encoding_enabled(state.settings.options) &&
        encode_fpu_instruction(line, encode_target_of(state), context, sink,
                               state.inputs.file_name)) {
        return LineEncoding::Encoded;
    }
    return LineEncoding::Declined;
}

} // namespace

namespace {

// What decides whether the encoder chain takes a word: each encoder of the
// chain looks at the word, its size and the target alone before it takes
// or hands on, and what it does with the operands never turns a taken line
// into a declined one.
struct ProbeKey {
    std::string mnemonic;
    OptionalSize size;
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
    Dialect dialect = Dialect::Vasm;
    bool fpu = false;
};

struct ProbeAnswer {
    ProbeKey key;
    bool encodable = false;
};

// Asks the encoder chain in a scratch pass state, nothing of which reaches
// the real one. No operands are offered: they cannot change the answer, and
// a line without them is never parsed again from a text it does not span.
bool probe_encoder_chain(const PassState& state, const InstructionFields& instruction) {
    PassSettings options = state.settings.options;
    options.message_hook = [](std::string_view) {};
    options.timing_hook = [](std::uint32_t, std::uint32_t) {};
    PassState scratch =
        new_pass_state({}, state.progress.current_text, state.inputs.file_name, options);
    Diagnostics sink = default_diagnostics();
    InstructionLine line;
    line.mnemonic = instruction.mnemonic;
    line.size = instruction.size();
    // Only the encoders are asked: what a declined line goes on to (a macro,
    // a directive word, the unknown-mnemonic report) never makes it encoded.
    std::optional<ReparsedInstruction> reparsed;
    std::vector<Operand> kept;
    return encode_instruction_line(scratch, line, reparsed, kept, false, sink) ==
           LineEncoding::Encoded;
}

// Every call of a macro named in the mnemonic column asks, and a scratch
// pass state costs thousands of instructions to build and drop; the answers
// of a thread's assemblies are kept, a few dozen words at most.
constexpr std::size_t probe_answer_limit = 64;
constexpr std::size_t probe_mnemonic_limit = 32;

} // namespace

bool is_encodable_mnemonic(const PassState& state, const InstructionFields& instruction) {
    thread_local std::vector<ProbeAnswer> answers;
    const PassSettings& options = state.settings.options;
    const bool fpu = fpu_encoding_enabled(options);
    const bool kept = instruction.mnemonic.size() <= probe_mnemonic_limit;
    // The kept answers first: only words past the word tests below are
    // kept, and those tests read the word alone.
    if (kept) {
        for (const ProbeAnswer& answer : answers) {
            const ProbeKey& key = answer.key;
            if (key.mnemonic == instruction.mnemonic && key.size == instruction.size() &&
                key.cpu == options.cpu && key.dialect == options.dialect && key.fpu == fpu) {
                return answer.encodable;
            }
        }
    }
    if (is_vsync_word(instruction.mnemonic) || is_mnemonic_directive_word(instruction.mnemonic)) {
        return false;
    }
    if (!kept) {
        return probe_encoder_chain(state, instruction);
    }
    const bool encodable = probe_encoder_chain(state, instruction);
    if (answers.size() < probe_answer_limit) {
        answers.push_back({{std::string(instruction.mnemonic), instruction.size(), options.cpu,
                            options.dialect, fpu},
                           encodable});
    }
    return encodable;
}

namespace {

// Pass 1 of a JMP or JSR of no size to a plain label not defined yet (or
// exported before its definition), which the size optimisations may turn
// into a branch once the label is known: the absolute long form with the
// slots, the counted relocation and the sizing slot the jump encoder makes
// for an unknown target, in the same order. The caller checked the guards of
// the branch road and noted the reference; false, with nothing emitted, for
// any setting under which the encoder would read or report more.
bool encode_jump_to_unknown_in_pass1(PassState& state, const InstructionLine& line,
                                     const Operand& operand, std::string_view name, bool jsr) {
    const PassSettings& options = state.settings.options;
    SectionState& sections = state.model.sections;
    // A written size or long address, a PC-relative link form, position-
    // independent code and kept relocations are the encoder's.
    if (line.size || operand.long_written() || options.gst_link_form != 0 || options.pic != 0 ||
        !sections.count_relocations_only) {
        return false;
    }
    const SizeOptFlags flags = options.size_opt_flags;
    // Size optimisation 16 offers the target to the PC-relative form, which
    // a raw image never takes for an absolute address; without it,
    // optimisation 0 offers it to the absolute word form.
    const bool to_pc = (flags >> 16 & 1u) != 0 && options.raw_image == 0;
    const bool absolute_word = (flags & 1u) != 0;
    const std::uint32_t start_offset = section_offset(sections);
    emit_word(sections, jsr ? 0x4EB9 : 0x4EF9);
    if (to_pc || absolute_word) {
        const SizingRule& rule = sizing_rule(SizingRuleId::AbsToPcrel);
        RelocSlot slot = encode_target_of(state).slot(rule, operand.span.start, operand.span.end,
                                                      1, 0, rule.last_rung(), rule.last_rung());
        slot.pc_offset = 2;
        slot.absolute_short_allowed = absolute_word ? 1 : 0;
        if (to_pc) {
            record_reloc_slot(sections, slot, name);
        } else {
            // The absolute-word choice, when the capture has room for it.
            slot.pc_relative_veto = 1;
            const RelocSlot& held = sections.captured_slots[0];
            const bool room =
                sections.capture_state == 0 ||
                (sections.capture_state == 1 && held.section_kind == slot.section_kind &&
                 (slot.section_kind != SymSectionKind::Named ||
                  held.named_index == slot.named_index));
            if (room) {
                record_reloc_slot(sections, slot, name);
            }
        }
    }
    emit_long(sections, 0);
    ++current_section(sections).counted_relocs;
    std::optional<RelocSlot> slot = jump_sizing_slot(
        encode_target_of(state), {
                   .span = operand.span,
                   .emitted = section_offset(sections) - start_offset,
                   .size = std::nullopt,
                   .behind = false,
                   .jsr = jsr,
                   .cpu_020_up = options.cpu == m68k::CpuKind::M68020,
                   .forward_short = options.opt_forward_branches != 0,
                   .size_opts = flags,
                   .kind = operand.kind(),
                   .long_written = false,
               });
    if (slot) {
        record_reloc_slot_first(sections, *slot, name);
    }
    return true;
}

// Pass 1 notes a top-level branch or jump to a label of the current section
// defined already, of a processor whose branches the encoders write in
// pass 1 (pass_shortcuts::note_far_branch).
void note_far_branch_line(PassState& state, const InstructionLine& line) {
    if (!pass_shortcuts::watching_calls(state) || line.operands.size() != 1) {
        return;
    }
    const Operand& operand = line.operands[0];
    if (operand.kind() != OperandKind::Absolute || operand.long_written()) {
        return;
    }
    const Expr& expr = *bare_expression(operand);
    const std::uint64_t key = upper_mnemonic_key(line.mnemonic);
    if (expr.kind() != ExprKind::Symbol ||
        (!branch_cc_for_key(key) && key != mnemonic_literal("JSR") &&
         key != mnemonic_literal("JMP"))) {
        return;
    }
    // The encoders note the reference again, which changes nothing.
    const Symbol* symbol = note_symbol_reference(state.model.symbols, expr.name());
    if (symbol == nullptr || symbol->pending_export) {
        return;
    }
    const SymSection current = current_sym_section(state.model.sections);
    if (symbol->section.kind == current.kind &&
        (current.kind != SymSectionKind::Named || symbol->section.index == current.index)) {
        pass_shortcuts::note_far_branch(
            state, std::int64_t{symbol->value} -
                       static_cast<std::int64_t>(current_section_pc(state.model.sections)) - 2);
    }
}

// Pass 1 of a branch (BRA, BSR, Bcc) of no size or .W to a plain label, or
// of a JSR or JMP that the size optimisations turn into one: the label is
// looked up once, and the form, the bytes and the sizing slot are those the
// branch encoder makes, without an encoding context. A jump to a label not
// defined yet keeps its absolute form, written above. Only where the
// encoder would read nothing else and report nothing; false, with nothing
// emitted, sends the line on to the encoders (the reference noted here is
// noted again there, which changes nothing).
bool encode_label_branch_in_pass1(PassState& state, const InstructionLine& line) {
    const PassSettings& options = state.settings.options;
    // The Gas dialect and linker relaxation read more of the target than
    // its value (a raw image does so only for an imported name, refused
    // below); other processors have encoder chains of their own. A line in
    // an expansion or under register aliases may be parsed again, and a
    // synonym may make the word another.
    if (options.cpu != m68k::CpuKind::M68000 && options.cpu != m68k::CpuKind::M68020 &&
        state.progress.expansion_depth == 0) {
        note_far_branch_line(state, line);
    }
    if ((options.cpu != m68k::CpuKind::M68000 && options.cpu != m68k::CpuKind::M68020) ||
        options.dialect == Dialect::Gas || options.relax != 0 ||
        state.inputs.base_options.statement_path_only != 0 || line.operands.size() != 1 ||
        (line.size && *line.size != m68k::OpSize::Word) || state.progress.expansion_depth != 0 ||
        !state.inputs.equr_names.empty() || !state.settings.opsyn_aliases.empty()) {
        return false;
    }
    const Operand& operand = line.operands[0];
    if (operand.kind() != OperandKind::Absolute || operand.long_written()) {
        return false;
    }
    const Expr& expr = *bare_expression(operand);
    if (expr.kind() != ExprKind::Symbol) {
        return false;
    }
    const std::uint64_t key = upper_mnemonic_key(line.mnemonic);
    std::uint8_t cc = 0;
    bool jump = false;
    if (const std::optional<std::uint8_t> branch = branch_cc_for_key(key)) {
        cc = *branch;
    } else if (key == mnemonic_literal("JSR") || key == mnemonic_literal("JMP")) {
        // Without the optimisation a jump keeps its absolute form.
        if (!has_size_opt(options.size_opt_flags, SizeOpt::JumpToBranch)) {
            return false;
        }
        jump = true;
        cc = key == mnemonic_literal("JSR") ? 1 : 0;
    } else {
        return false;
    }
    SymbolTable& symbols = state.model.symbols;
    // A string definition of the name is read by the evaluator; an import,
    // or any undefined name where names are implicitly external, makes a
    // relocation. Section numbers past the evaluator's ids, and an offset
    // block, are left to the encoder.
    SectionState& sections = state.model.sections;
    if (symbols.implicit_extern ||
        (!symbols.imported.empty() && contains_name(symbols.imported, expr.name())) ||
        (symbols.shared_definitions &&
         !lock_definitions(symbols.shared_definitions)->string_definitions.empty()) ||
        (sections.current_named && *sections.current_named >= 0xF000) || sections.offset_block) {
        return false;
    }
    const Symbol* symbol = note_symbol_reference(symbols, expr.name());
    if (jump && (symbol == nullptr || symbol->pending_export)) {
        return encode_jump_to_unknown_in_pass1(state, line, operand, expr.name(), cc == 1);
    }
    const std::uint32_t pc = current_section_pc(state.model.sections);
    std::optional<std::int64_t> d;
    std::optional<std::int64_t> known_target;
    if (symbol != nullptr && !symbol->pending_export) {
        // An equate, an import or a label of another section: a number or
        // a relocation.
        const SymSection current = current_sym_section(state.model.sections);
        if (symbol->section.kind != current.kind ||
            (current.kind == SymSectionKind::Named && symbol->section.index != current.index)) {
            return false;
        }
        known_target = std::int64_t{symbol->value};
        d = *known_target - static_cast<std::int64_t>(pc) - 2;
        pass_shortcuts::note_far_branch(state, *d);
        if (jump && !(*d >= -32768 && *d <= 32767)) {
            return false;  // the jump keeps its absolute form
        }
    }

    const bool bsr = cc == 1;
    const std::uint32_t start_offset = section_offset(sections);
    // Pass 1 reads the layout's word-form record for a BSR alone, and only
    // the record of this very statement.
    bool word_record = false;
    if (bsr) {
        const WordBranchRecord* relaxed =
            relaxed_size_entry(state, current_dest_key(sections), start_offset);
        word_record = relaxed != nullptr && relaxed->span_start == line.start &&
                      relaxed->span_end == line.end;
    }
    const bool nop_opt = has_size_opt(options.size_opt_flags, SizeOpt::BranchToNextAsNop);
    const BranchFormChoice choice = choose_branch_form({
        .displacement = d,
        .written = line.size ? BranchWritten::Word : BranchWritten::None,
        .bsr = bsr,
        .target_follows = line.target_follows != 0,
        .word_record = word_record,
        .final_pass = false,
        .short_opt = has_size_opt(options.size_opt_flags, SizeOpt::ShortBranches),
        .nop_opt = nop_opt,
        .forward_short = options.opt_forward_branches != 0,
        .long_escape = branch_byte_ff_is_long(options.cpu),
    });
    const auto opcode = static_cast<std::uint16_t>(0x6000 | cc << 8);
    const auto displacement = static_cast<std::uint64_t>(d.value_or(0));
    switch (choice.shape) {
    case BranchShape::Short:
        emit_word(sections, static_cast<std::uint16_t>(opcode | (displacement & 0xFF)));
        break;
    case BranchShape::Nop: emit_word(sections, m68k::fixed_word::nop); break;
    case BranchShape::Word: {
        // The word range is reported in the final pass alone.
        const std::array<std::uint8_t, 4> words = {
            static_cast<std::uint8_t>(opcode >> 8), 0x00,
            static_cast<std::uint8_t>(displacement >> 8), static_cast<std::uint8_t>(displacement)};
        emit_word_run(sections, words);
        break;
    }
    }

    std::optional<RelocSlot> slot =
        branch_sizing_slot(encode_target_of(state), SizingRuleId::Branch68000, {line.start, line.end},
                           section_offset(sections) - start_offset,
                           {
                               .floor = choice.floor,
                               .ceiling = choice.ceiling,
                               .requested = choice.requested,
                               .known_target = known_target,
                               .zero_ok = !bsr && nop_opt,
                           });
    if (!slot) {
        return true;
    }
    // A known target is a location of the section; an unknown one is named.
    if (known_target) {
        anchor_slot_at_equate(state.layout.tape, *slot, expr.name(), *known_target, *known_target);
    }
    record_reloc_slot(sections, *slot,
                      known_target ? std::nullopt : std::optional<std::string_view>(expr.name()));
    if (jump) {
        mark_jump_slot(sections, bsr);
    }
    return true;
}

template <bool macro_takes_word>
bool process_line(PassState& state, const InstructionLine& given, bool pass2, Diagnostics& sink) {
    InstructionLine line = given;
    std::optional<ReparsedInstruction> reparsed;
    std::vector<Operand> kept;
    switch (encode_instruction_line<macro_takes_word>(state, line, reparsed, kept, pass2, sink)) {
    case LineEncoding::Encoded:
    case LineEncoding::AliasReported: return true;
    case LineEncoding::Declined: break;
    }
    if (offer_mnemonic_macro(state, line.mnemonic, line.size, line.operands, line.start,
                             line.end, pass2, sink)) {
        return false;
    }
    if (run_directive_word(state, line, pass2, sink)) {
        return false;
    }
    report_unencoded(state, line, sink);
    return false;
}

} // namespace

bool process_instruction_statement(PassState& state, const InstructionLine& line, bool pass2,
                                   Diagnostics& sink) {
    // The branch road appends to the current section alone, so a snapshot
    // the statement owes stays owed through it (the statement's entry is
    // then recorded from the section's position alone). The encoders may
    // move any section: the snapshot is taken before them, the road having
    // left the sections as they were when it declines.
    if (!pass2 && encode_label_branch_in_pass1(state, line)) {
        return true;
    }
    take_owed_snapshot(state.layout.tape, state.model.sections);
    return process_line<false>(state, line, pass2, sink);
}

bool process_macro_word_statement(PassState& state, const InstructionLine& line, bool pass2,
                                  Diagnostics& sink) {
    return process_line<true>(state, line, pass2, sink);
}

} // namespace asm_core
