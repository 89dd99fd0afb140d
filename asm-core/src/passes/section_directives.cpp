/*
 * Turns a section directive into the current section, and an ORG into a move of the location
 * counter or of a section's base address. A SectionRequest takes the Gas or the heritage path, and
 * each path either selects a builtin or named section in the shared SectionState or returns an
 * error text for the caller to report. ORG evaluates its address first, then sets the origin of a
 * raw image or advances within the current section. For a raw image the flags left by earlier
 * directives decide whether the base is rewritten or a gap is filled.
 */
#include "asm-core/src/passes/section_directives.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), to_ascii_lower);
    return out;
}

// Choosing a builtin section clears the named index, so the two selections never compete. It also
// ends an open OFFSET block; if that stayed set, a raw ORG after the switch would still be
// refused.
void make_builtin_current(SectionState& sections, BuiltinSection selector) {
    sections.current_builtin = selector;
    sections.current_named.reset();
    sections.offset_block.reset();
}

// The index must come from a successful open, since it is used on named_sections unchecked.
// current_builtin takes over the named section's kind, so it stays in step with the selection.
void make_named_current(SectionState& sections, std::uint32_t index) {
    sections.current_named = index;
    sections.current_builtin = sections.named_sections[index].kind;
    sections.offset_block.reset();
}

// ORs one bit per known letter in either case, so order and repeats make no difference and unknown
// letters are skipped. "ax" gives 0x2 | 0x4 = 0x6, and "aMS" gives 0x2 | 0x10 | 0x20 = 0x32.
std::uint32_t gas_flag_bits(std::string_view flags) {
    std::uint32_t bits = 0;
    for (char c : flags) {
        switch (c | 0x20) {
        case 'a': bits |= 0x2; break;
        case 'w': bits |= 0x1; break;
        case 'x': bits |= 0x4; break;
        case 'm': bits |= 0x10; break;
        case 's': bits |= 0x20; break;
        case 't': bits |= 0x400; break;
        default: break;
        }
    }
    return bits;
}

// Works out kind, flags and entry size, then opens the named section with them. The kind comes
// from the first source that settles it: the nobits marker, the name's prefix, then the flag
// letters, with Text when none of them does.
std::optional<std::string> exec_gas_section(PassState& state, const SectionRequest& request) {
    SectionState& sections = state.model.sections;
    std::string normalized = normalize_section_name(request.name);
    BuiltinSection kind = BuiltinSection::Text;
    bool nobits = false;
    std::uint32_t flags = 0;
    std::uint8_t mode = 0;
    std::uint32_t entsize = 0;
    // This name skips the classification: it is opened as Text with mode 1, no flags and entry
    // size 0, whatever the request's type says.
    if (normalized == "note.gnu-stack") {
        mode = 1;
    } else {
        // A builtin name is selected directly; the request's flags, markers and entry size are not
        // read for it.
        if (auto builtin = builtin_section_kind(request.name)) {
            switch_builtin_section(sections, *builtin, request.name);
            make_builtin_current(sections, *builtin);
            return std::nullopt;
        }
        std::string type = lower_ascii(request.type);
        if (request.nobits_marker) {
            kind = BuiltinSection::Bss;
            nobits = true;
        } else {
            bool bss_like = false;
            // A prefix outranks the flag letters: "data.tab" with flags "ax" stays Data. Among the
            // letters x is tested before w, so "awx" yields Text.
            if (normalized.starts_with("text.")) {
                kind = BuiltinSection::Text;
            } else if (normalized.starts_with("data.") || normalized.starts_with("rodata.")) {
                kind = BuiltinSection::Data;
            } else if (normalized.starts_with("bss.")) {
                bss_like = true;
            } else if (type.find('x') != std::string::npos) {
                kind = BuiltinSection::Text;
            } else if (type.find('w') != std::string::npos) {
                kind = BuiltinSection::Data;
            } else if (type.find('b') != std::string::npos ||
                       type.find("nobits") != std::string::npos) {
                bss_like = true;
            }
            // A bss-like section marked as having contents must store bytes, so it becomes Data
            // and nobits stays false.
            if (bss_like) {
                kind = request.contents_marker ? BuiltinSection::Data : BuiltinSection::Bss;
                nobits = !request.contents_marker;
            }
        }
        // The metadata test needs the name as written, with its leading dot, so only blanks and
        // the surrounding quotes are removed. For a lone quote the length is 0, which keeps size()
        // - 2 from wrapping.
        std::string_view written = trim_line_blanks(request.name);
        if (!written.empty() && written.front() == '"') {
            written = trim_line_blanks(written.substr(1, written.size() >= 2 ? written.size() - 2 : 0));
        }
        bool metadata = written == ".note" || written.starts_with(".note") ||
                        written.starts_with(".debug") || written.starts_with(".comment");
        // A metadata section without flags ends up with 0, because gas_flag_bits sees an empty
        // string. Other sections without flags get the default for their kind.
        if (metadata || !request.type.empty()) {
            flags = gas_flag_bits(request.type);
        } else {
            flags = kind == BuiltinSection::Text ? 0x6 : 0x3;
        }
        // An explicit nonzero size wins; otherwise the s bit (0x20) implies entries of one byte,
        // and without it the size stays 0.
        entsize = request.entsize != 0 ? request.entsize : ((flags & 0x20) != 0 ? 1 : 0);
    }
    OpenNamedResult opened =
        open_named_section(sections, request.name, kind, mode, nobits, flags, entsize);
    if (!opened.ok) {
        return named_section_refused_message(trim_line_blanks(request.name));
    }
    // exec_raw_org reads this flag: once it is set, an ORG rewrites the section's base instead of
    // filling a gap.
    sections.section_directive_seen = true;
    make_named_current(sections, opened.index);
    return std::nullopt;
}

// The base type of a heritage type operand: CODE_C, DATA_F and BSS_P name
// their base types.
std::optional<BuiltinSection> heritage_section_type(std::string_view operand) {
    std::string_view field = operand.substr(0, operand.find(','));
    field = trim_line_blanks(field);
    while (!field.empty() && field.front() == '.') {
        field.remove_prefix(1);
    }
    // Only a final _C, _F or _P is cut, in either case. ".DATA_F,4" has become "DATA_F" by now and
    // is cut to "DATA", while "DATA_X" stays whole and matches no type.
    if (field.size() >= 2 && field[field.size() - 2] == '_') {
        char letter = static_cast<char>(field.back() | 0x20);
        if (letter == 'c' || letter == 'f' || letter == 'p') {
            field.remove_suffix(2);
        }
    }
    std::string lowered = lower_ascii(field);
    if (lowered == "code" || lowered == "text") {
        return BuiltinSection::Text;
    }
    if (lowered == "data") {
        return BuiltinSection::Data;
    }
    if (lowered == "bss") {
        return BuiltinSection::Bss;
    }
    return std::nullopt;
}

// A builtin name decides the section by itself and its type operand is ignored; for other names
// the type operand decides. A named section is opened only when the request allows it, otherwise
// the type picks one of the builtin sections.
std::optional<std::string> exec_heritage_section(PassState& state, const SectionRequest& request) {
    SectionState& sections = state.model.sections;
    std::optional<BuiltinSection> type = builtin_section_kind(request.name);
    bool builtin_name = type.has_value();
    if (!type) {
        std::string_view operand = trim_line_blanks(request.type);
        type = heritage_section_type(operand);
        if (!type) {
            // A type that was written but not recognised is an error and leaves the selection as
            // it was, while a missing type selects Text.
            if (!operand.empty()) {
                return fmt::format("section '{}': unrecognised type '{}' — expected CODE/TEXT, "
                                   "DATA or BSS. Defaulting to TEXT would place this section's "
                                   "contents inside the code segment.",
                                   request.name, operand);
            }
            switch_builtin_section(sections, BuiltinSection::Text, request.name);
            make_builtin_current(sections, BuiltinSection::Text);
            return std::nullopt;
        }
    }
    if (builtin_name || !request.named_allowed) {
        switch_builtin_section(sections, *type, request.name);
        make_builtin_current(sections, *type);
        return std::nullopt;
    }
    OpenNamedResult opened =
        open_named_section(sections, request.name, *type, 0, *type == BuiltinSection::Bss,
                           *type == BuiltinSection::Text ? 0x6 : 0x3, request.entsize);
    if (!opened.ok) {
        return named_section_refused_message(request.name);
    }
    make_named_current(sections, opened.index);
    return std::nullopt;
}

void org_error(const PassState& state, const Statement& statement, std::string_view message,
               Diagnostics& sink) {
    report(sink, ReportLevel::Error, WarningCategory::LayoutError,
           {state.inputs.file_name, statement.start, statement.end}, message);
}

// Sets the origin of a raw image, either by changing the section's base or by reserving the gap up
// to the target. The error exits come before any state is changed, so a refused ORG leaves the
// counter where it was.
void exec_raw_org(PassState& state, const Statement& statement, std::int64_t value, bool pass2,
                  Diagnostics& sink) {
    SectionState& sections = state.model.sections;
    if (sections.offset_block) {
        org_error(state, statement,
                  "ORG is not allowed inside an OFFSET block (offset templates emit no code)",
                  sink);
        return;
    }
    // The upper bound is exclusive: 0xFFFFFFFF is the last address accepted, and the cast below
    // loses nothing.
    if (value < 0 || value >= (std::int64_t{1} << 32)) {
        org_error(state, statement, "ORG address out of range (a 68000 address is 32-bit)", sink);
        return;
    }
    auto target = static_cast<std::uint32_t>(value);
    Section& section = current_section(sections);
    std::uint32_t pc = section_pc(section);
    bool record_on_tape = true;
    if (sections.section_directive_seen) {
        // The base is chosen so that base + pc equals the target: with pc 0x20 and target 0x1000
        // it becomes 0xFE0. Unsigned wraparound keeps the sum right when the target is below pc.
        section.base = target - pc;
    } else if (sections.section_touched &&
               (!statement.head().present() || !sections.org_pc || sections.section_advanced ||
                pc != 0)) {
        // The image is contiguous, so a further ORG can only move forward by reserving space: from
        // location 0x100 to target 0x180 it reserves 0x80 bytes. A labelled ORG that follows
        // another with nothing in between, at pc 0, does not come here and just replaces the base.
        std::uint32_t location = section.base + pc;
        if (target < location) {
            org_error(state, statement,
                      "ORG moves backward: multiple absolute regions are unsupported (the flat "
                      "image is one contiguous buffer)",
                      sink);
            return;
        }
        if (target - location > directive_reservation_limit) {
            org_error(state, statement, "ORG gap fill too large", sink);
            return;
        }
        sections.org_target = target;
        reserve_space_checked(state, target - location, statement.start, statement.end, sink);
        record_on_tape = false;
    } else {
        section.base = target;
    }
    // A changed base is put on the tape in the first pass only, so pass 2 adds no second event.
    // The gap case pushes none, since its reservation moves the counter.
    if (record_on_tape && !pass2) {
        const SymSectionKind kind = current_section_kind(sections);
        auto index = static_cast<std::uint16_t>(sections.current_named.value_or(0));
        push_section_event(state.layout.tape, kind, index, static_cast<std::int32_t>(target), 1);
    }
    // The counter is read again because the gap case has moved it; the earlier pc would pair the
    // target address with the wrong offset in org_origin.
    std::uint32_t now = section_pc(current_section(sections));
    sections.section_touched = true;
    sections.section_advanced = false;
    sections.org_pc = now;
    sections.org_origin = OrgOrigin{target, now};
    sections.org_active = true;
}

// Moves forward within the current section and leaves its base alone. An ORG to the present
// position returns before org_target is set or the fill operand is evaluated.
void exec_section_org(PassState& state, const Statement& statement, const OrgBody& body,
                      std::int64_t value, bool pass2, Diagnostics& sink) {
    SectionState& sections = state.model.sections;
    std::uint32_t pc = section_pc(current_section(sections));
    auto target = static_cast<std::uint32_t>(value);
    bool gas = state.settings.dialect == Dialect::Gas;
    if (target < pc) {
        org_error(state, statement,
                  gas ? "attempt to move .org backwards" : "attempt to move ORG backward", sink);
        return;
    }
    if (target == pc) {
        return;
    }
    sections.org_target = target;
    std::uint32_t gap = target - pc;
    // Only Gas takes a fill operand here, and only its low byte counts: 0x1FF fills with 0xFF,
    // while 0x100 becomes 0 and falls through to the plain reservation.
    if (gas && body.second) {
        EvalContext context = directive_context(state, pass2);
        auto fill = static_cast<std::uint8_t>(eval_const_or_fallback(
            context, *body.second, 0, "ORG fill", pass2, sink, state.inputs.file_name));
        if (fill != 0) {
            for (std::uint32_t i = 0; i < gap; ++i) {
                emit_byte(sections, fill);
            }
            return;
        }
    }
    if (!reserve_space(sections, gap)) {
        report_section_limit(state.inputs.file_name, gap, statement.start, statement.end, sink);
    }
}

// The ORG operand as an address: 0, with a warning in the reporting pass,
// when it is no constant.
std::int64_t org_address(PassState& state, const OrgBody& body, bool pass2, Diagnostics& sink) {
    EvalContext context = directive_context(state, pass2);
    ExprValue value = evaluate_expr(body.address, context);
    if (value.is_int()) {
        return value.int_value;
    }
    // A relocatable value counts by its offset alone, so a label at offset 0x40 gives 0x40.
    if (value.is_reloc()) {
        return value.offset();
    }
    if (pass2) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback,
               {state.inputs.file_name, body.address.span.start, body.address.span.end},
               "ORG address does not evaluate to a constant; using 0");
    }
    return 0;
}

} // namespace

std::optional<std::string> exec_section_directive(PassState& state,
                                                  const SectionRequest& request) {
    return request.gas_form ? exec_gas_section(state, request)
                            : exec_heritage_section(state, request);
}

void exec_org_directive(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink) {
    const auto* body = body_payload<OrgBody>(statement.body);
    if (body == nullptr) {
        return;
    }
    // A raw image honors ORG in every dialect; the dialect matters only when the output is not
    // raw.
    bool raw = state.settings.options.raw_image != 0;
    if (!raw && state.settings.dialect != Dialect::Gas &&
        state.settings.dialect != Dialect::Alcyon) {
        if (!pass2) {
            return;
        }
        report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
               {state.inputs.file_name, statement.start, statement.end},
               "ORG ignored (an origin is only honored for a raw flat image — see "
               "`--raw`)");
        return;
    }
    std::int64_t address = org_address(state, *body, pass2, sink);
    if (raw) {
        exec_raw_org(state, statement, address, pass2, sink);
        return;
    }
    exec_section_org(state, statement, *body, address, pass2, sink);
}

void align_long_data_slot(PassState& state, std::string_view mnemonic, std::uint32_t start,
                          std::uint32_t end, bool pass2, Diagnostics& sink) {
    switch (state.settings.dialect) {
        case Dialect::Madmac:
        case Dialect::Rmac:
        case Dialect::Alcyon:
        case Dialect::Sozobon:
        case Dialect::Josy:
        case Dialect::Brainstorm: break;
        default: return;
    }
    // A macro with the same name takes precedence over the instruction, so no padding is added for
    // it. Inside an OFFSET block the section's counter must not move either.
    if (state.model.sections.offset_block || find_macro(state.model.macros, mnemonic) ||
        (!equal_ignoring_ascii_case(mnemonic, "TXTLONG") &&
         !equal_ignoring_ascii_case(mnemonic, "DATLONG") &&
         !equal_ignoring_ascii_case(mnemonic, "BSSLONG"))) {
        return;
    }
    // Read before the padding, because the layout record needs the location the slot started from.
    // An odd location such as 0x11 is padded to 0x12, and an even one stays.
    std::uint32_t start_pc = current_location(state.model.sections);
    if (!align_section_reserve(state.model.sections, 2)) {
        report_section_limit(state.inputs.file_name, 2, start, end, sink);
    }
    record_layout_destination(state, start_pc, pass2);
}

} // namespace asm_core
