// EVEN, ODD, ALIGN, BALIGN, P2ALIGN and CNOP.

#include <bit>
#include <string>
#include <vector>

#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_core {

namespace {

// The fallback stands in for an operand that gives no constant, so the caller can go on with a
// usable number; `label` names the operand.
std::uint32_t constant_or(PassState& state, const Expr& expr, std::uint32_t fallback,
                          std::string_view label, bool pass2, Diagnostics& sink) {
    return eval_const_or_fallback(directive_context(state, pass2), expr, fallback, label, pass2,
                                  sink, state.inputs.file_name);
}

// Alignments above 2 outside an OFFSET block tell the layout tape that the
// padding depends on the position; so does a word alignment once a deferred
// byte reservation may move later addresses by an odd amount.
void mark_tape_alignment(PassState& state, std::uint32_t alignment, std::uint32_t offset) {
    // Callers mark the alignment before they reserve or emit its padding.
    const bool position_dependent =
        alignment >= 3 || (alignment == 2 && state.journal.odd_reservation_deferred);
    if (position_dependent && !state.model.sections.offset_block) {
        state.layout.pending_tape_alignment = {1, alignment, offset};
    }
}

// The exponent is capped because shifting a 32-bit number by 32 or more is undefined: 3 gives 8,
// while 40 gives the same as 31.
std::uint32_t power_of_two(std::uint32_t exponent) {
    return std::uint32_t{1} << std::min<std::uint32_t>(exponent, 31);
}

// The source text of an operand, trimmed; empty when its span does not lie
// on character boundaries of the current text.
std::string align_operand_text(const PassState& state, ExprSpan span) {
    std::string_view text = state.progress.current_text;
    // The order of the ends is tested first, since the length below would wrap round if the span
    // ran backwards.
    if (span.start > span.end || span.end > text.size() ||
        !atari_text::utf8::is_char_boundary(text, span.start) ||
        !atari_text::utf8::is_char_boundary(text, span.end)) {
        return {};
    }
    return std::string(host::trim_unicode_whitespace(text.substr(span.start, span.end - span.start)));
}

// A user macro named ALIGN takes the place of the directive, called with
// the operand texts: true when it ran (or was refused as too deep).
bool run_align_macro(PassState& state, const Statement& statement, const AlignBody& body,
                     bool pass2, Diagnostics& sink) {
    if (!find_macro(state.model.macros, "ALIGN")) {
        return false;
    }
    std::vector<std::string> arguments;
    std::string first = align_operand_text(state, body.alignment.span);
    std::string second = body.fill ? align_operand_text(state, body.fill->span) : std::string();
    // An empty first operand is still passed when there is a second, so that the second keeps its
    // place as argument two.
    if (!first.empty() || !second.empty()) {
        arguments.push_back(std::move(first));
    }
    if (!second.empty()) {
        arguments.push_back(std::move(second));
    }
    MacroCallRequest request;
    request.name = "ALIGN";
    request.arguments = arguments;
    request.start = statement.start;
    request.end = statement.end;
    request.form = MacroCallForm::Hook;
    // Any outcome other than NotAMacro counts as handled, which keeps the caller from aligning a
    // second time.
    return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
}

void execute_align(PassState& state, const Statement& statement, const AlignBody& body,
                   bool pass2, Diagnostics& sink) {
    std::uint32_t n = constant_or(state, body.alignment, 2, "ALIGN", pass2, sink);
    // In this dialect the operand is an exponent: ALIGN 3 aligns to 8 bytes.
    if (state.settings.options.plain_dialect != 0) {
        n = power_of_two(n);
    }
    std::uint16_t fill = 0;
    if (body.fill) {
        // Only the low 16 bits are kept, so $12345 fills with $2345, and $10000 becomes 0 and is
        // treated as no fill.
        fill = static_cast<std::uint16_t>(
            constant_or(state, *body.fill, 0, "ALIGN fill", pass2, sink));
    }
    mark_tape_alignment(state, n, 0);
    // Without a fill value the padding is reserved space; only a non-zero fill writes a pattern.
    if (fill == 0) {
        align_reserve_checked(state, n, statement.start, statement.end, sink);
        return;
    }
    if (!align_section_fill(state.model.sections, n, fill)) {
        report_section_limit(state.inputs.file_name, n, statement.start, statement.end, sink);
    }
}

void execute_cnop(PassState& state, const Statement& statement, const CnopBody& body, bool pass2,
                  Diagnostics& sink) {
    SectionState& sections = state.model.sections;
    // Set before the operands are looked at, so a CNOP that adds no bytes or ends in an error
    // still counts as having touched the section.
    sections.section_touched = true;
    sections.section_advanced = true;
    std::uint32_t offset = constant_or(state, body.offset, 0, "CNOP offset", pass2, sink);
    std::uint32_t align = constant_or(state, body.alignment, 2, "CNOP align", pass2, sink);
    std::uint32_t pc = current_location(sections);
    // Held in 64 bits so that rounding up near the end of the address space does not wrap before
    // the check below. An alignment of 0 or 1 leaves the target at the location, which also avoids
    // dividing by zero.
    std::uint64_t target = pc;
    if (align >= 2) {
        // At location 10 with alignment 8 this is (10 + 7) / 8 * 8 = 16; an offset of 2 then ends
        // at 18.
        target = (std::uint64_t{pc} + align - 1) / align * align;
    }
    if (target + offset >= (std::uint64_t{1} << 32)) {
        report(sink, ReportLevel::Error, WarningCategory::LayoutError,
               {state.inputs.file_name, statement.start, statement.end},
               "CNOP alignment crosses the end of the 32-bit address space");
        return;
    }
    // NOPs are used only in the built-in text section, outside an OFFSET block, and for a power of
    // two from 4 up; anything else gets reserved space.
    bool nops = !sections.current_named && sections.current_builtin == BuiltinSection::Text &&
                align >= 4 && !sections.offset_block && std::has_single_bit(align);
    mark_tape_alignment(state, align, offset);
    if (target != pc) {
        auto gap = static_cast<std::uint32_t>(target - pc);
        // With an ORG active after a section directive, a gap that starts at an odd location is
        // reserved even where NOPs would be used.
        bool reserve_odd = sections.section_directive_seen && sections.org_active && (pc & 1) != 0;
        if (nops && !reserve_odd) {
            pad_with_nops(state, static_cast<std::uint16_t>(pc), gap);
        } else {
            reserve_space_checked(state, gap, statement.start, statement.end, sink);
        }
    }
    if (offset != 0) {
        // No odd test is needed here: NOPs imply an alignment of at least 4 that is a power of
        // two, so the target is even.
        if (nops) {
            pad_with_nops(state, static_cast<std::uint16_t>(target), offset);
        } else {
            reserve_space_checked(state, offset, statement.start, statement.end, sink);
        }
    }
}

} // namespace

// True means that the statement was one of these kinds and is dealt with, even if an error was
// reported; false leaves it untouched for the caller.
bool execute_alignment_directive(PassState& state, const Statement& statement, bool pass2,
                                 Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::Even:
        mark_tape_alignment(state, 2, 0);
        align_reserve_checked(state, 2, statement.start, statement.end, sink);
        return true;
    case StatementKind::Odd:
        // One zero byte moves an even location to the next odd one, as from 4 to 5; an odd
        // location stays as it is.
        if (current_location(state.model.sections) % 2 == 0) {
            emit_byte(state.model.sections, 0);
        }
        return true;
    case StatementKind::Align: {
        const auto& body = *body_payload<AlignBody>(statement.body);
        if (!run_align_macro(state, statement, body, pass2, sink)) {
            execute_align(state, statement, body, pass2, sink);
        }
        return true;
    }
    case StatementKind::AlignBytes: {
        const auto& body = *body_payload<AlignBytesBody>(statement.body);
        // The operand is the byte count itself, and the fallback of 1 adds no padding.
        std::uint32_t n = constant_or(state, body.boundary, 1, ".balign", pass2, sink);
        mark_tape_alignment(state, n, 0);
        align_reserve_checked(state, n, statement.start, statement.end, sink);
        return true;
    }
    case StatementKind::AlignPower: {
        const auto& body = *body_payload<AlignPowerBody>(statement.body);
        std::uint32_t e = constant_or(state, body.power, 1, ".p2align", pass2, sink);
        // The operand is an exponent: 4 aligns to 16 bytes and 0 to a single byte.
        std::uint32_t n = power_of_two(e);
        if (e >= 2) {
            mark_tape_alignment(state, n, 0);
        }
        align_reserve_checked(state, n, statement.start, statement.end, sink);
        return true;
    }
    case StatementKind::Cnop:
        execute_cnop(state, statement, *body_payload<CnopBody>(statement.body), pass2, sink);
        return true;
    default: return false;
    }
}

} // namespace asm_core
