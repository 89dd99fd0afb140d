/*
 * Carries out one parsed statement by switching on its kind and handing it to the function that
 * knows that kind. Instructions and bare words pass through the small wrappers in the anonymous
 * namespace, which build an instruction line and give it to the instruction processor; a kind
 * without a case of its own is offered to the layout directives. A second entry point sends
 * instruction statements down the same wrappers with a compile-time flag set, so that a macro may
 * take their word. The functions work on the one PassState they are given, and `pass2` travels
 * down with the statement because several steps run or record in pass 1 only.
 */
#include "asm-core/src/passes/directive_dispatch.hpp"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "asm-core/src/passes/conditional_exec.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/include_exec.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/line_exec.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/message_exec.hpp"
#include "asm-core/src/passes/numeric_labels.hpp"
#include "asm-core/src/passes/repeat_exec.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/passes/target_directives.hpp"

namespace asm_core {

namespace {

// Indexed by the numeric value of StatementKind, so the order here has to follow the enum: index 0
// reads "SectionSwitch", index 11 "Equate". Too many names stop the build, but a missing name only
// leaves an empty one at the end, and two swapped names go unnoticed, so a new kind needs its name
// at the matching place.
constexpr std::array<std::string_view, statement_kind_count> statement_kind_names = {
    "SectionSwitch",   "NamedSection",     "DataConstants",   "InitData",
    "ReserveSpace",    "DataBlock",        "CommandLineSpace", "OffsetSection",
    "CounterReset",    "CounterSet",       "CounterAllocate", "Equate",
    "Assign",          "StringDefinition", "ObjectComment",   "Even",
    "Odd",             "Align",            "AlignBytes",      "AlignPower",
    "Cnop",            "Rorg",             "CounterEven",     "PushSection",
    "PopSection",      "AltMacroMode",     "ExportSymbols",   "ImportSymbols",
    "WeakSymbols",     "SymbolType",       "SymbolSize",      "HiddenSymbols",
    "LocalSymbols",    "DebugLocation",    "DebugFile",       "Include",
    "SymbolFileLoad",  "RegisterEquate",   "Opsyn",           "MacroDefinition",
    "MacroExpansion",  "LocalScopeNames",  "UndefineMacros",  "ColonName",
    "Goto",            "ProgramFlags",     "Repeat",          "RepeatUntil",
    "While",           "Irp",              "Irpc",            "Conditional",
    "End",             "Org",              "Options",         "CpuSelect",
    "PushCpu",         "PopCpu",           "FpuSelect",       "Pic",
    "UserError",       "Module",           "Print",           "SuppressedInstruction",
    "MacroExit",       "Assert",           "IncludeBinary",   "IncludeDirectory",
    "NumericLabel",    "CommonSymbol",     "Fill",            "Instruction",
    "MacroCall",       "LeadingLabels",
};

// Picks one of three roads for a line whose operands are ready: the macro-word road, the pass 1
// shortcut, or the full instruction processor. `macro_takes_word` is a template argument, so the
// choice of the first road is fixed at compile time for each caller.
template <bool macro_takes_word = false>
[[gnu::always_inline]] inline void run_instruction_line(PassState& state, const Statement& statement,
                          const InstructionLine& line, bool pass2, Diagnostics& sink) {
    // Read before the statement runs, so that it still names the place where the instruction
    // begins once processing has moved the section's offset.
    const std::uint32_t start = section_offset(state.model.sections);
    bool produced = false;
    if (macro_takes_word) {
        produced = process_macro_word_statement(state, line, pass2, sink);
    } else if (!pass2 && pass_shortcuts::try_settle_instruction(state, statement, line, sink)) {
        // A statement the shortcut settles never reaches the processor, so it has to count as
        // produced here for the start offset to be noted below. The shortcut is asked in pass 1
        // only, and not for a word that a macro takes.
        produced = true;
    } else {
        // The statement's owed snapshot is taken by the instruction
        // processor, once it is past the roads that only append.
        produced = process_instruction_statement(state, line, pass2, sink);
    }
    // A statement that produced nothing has no instruction start to note.
    if (produced) {
        note_alcyon_instruction_start(state, start);
    }
}

// Whether the call's operands may stand as their spans alone: a call of
// a macro, outside any expansion, with no EQUR name and no synonym. The
// instruction road then finds that no operand of a form read_spans takes
// needs its line parsed again, drops none as empty, leaves the word as
// written and declines it for the macro, which reads each operand's text
// alone, by its span.
bool call_reads_spans(const PassState& state) noexcept {
    return state.progress.expansion_depth == 0 && state.inputs.equr_names.empty() &&
           state.settings.opsyn_aliases.empty();
}

// A statement that keeps its operands in the text reads them again first.
template <bool macro_takes_word>
[[gnu::noinline]] void run_instruction_read_again(PassState& state, const Statement& statement,
                                                  const InstructionFields& fields, bool pass2,
                                                  Diagnostics& sink) {
    // Declared here, outside both roads, so that the operands read into it stay alive until the
    // line has been run.
    TextOperands read;
    if constexpr (macro_takes_word) {
        // The order of these tests matters. The operands are read as spans only when the state
        // allows it, and the macro is offered the word only when that reading succeeded. If one of
        // the three fails, control goes on to the full reading below, so a refusal here loses
        // nothing.
        if (call_reads_spans(state) &&
            read.read_spans(state.progress.current_text, statement.start, statement.end) &&
            offer_mnemonic_macro(state, fields.mnemonic, fields.size(), read.view(),
                                 statement.start, statement.end, pass2, sink)) {
            return;
        }
    }
    // Ordinary instructions come straight here; macro words come when the span road was closed or
    // was declined.
    run_instruction_line<macro_takes_word>(
        state, statement, instruction_line_of(fields, statement, state.progress.current_text, read),
        pass2, sink);
}

// Common entry for plain and suppressed instructions, which is why it takes the shared field type
// and not a statement body.
template <bool macro_takes_word = false>
void run_instruction(PassState& state, const Statement& statement, const InstructionFields& fields,
                     bool pass2, Diagnostics& sink) {
    // Statements with operands already parsed are the expected case. The rereading sits in a
    // function that is kept out of line, so its TextOperands object costs the usual road nothing.
    if (statement.operands_in_text()) [[unlikely]] {
        run_instruction_read_again<macro_takes_word>(state, statement, fields, pass2, sink);
        return;
    }
    run_instruction_line<macro_takes_word>(state, statement, instruction_line_of(fields, statement),
                                           pass2, sink);
}

// Runs one instruction with the size optimisation flags cleared. The flags live in the shared
// settings and not in the line, so they are changed around the call and whatever runs inside it
// sees zero.
template <bool macro_takes_word = false>
void run_suppressed_instruction(PassState& state, const Statement& statement, bool pass2,
                                Diagnostics& sink) {
    SizeOptFlags saved = state.settings.options.size_opt_flags;
    state.settings.options.size_opt_flags = 0;
    run_instruction<macro_takes_word>(
        state, statement, *body_payload<SuppressedInstructionBody>(statement.body), pass2, sink);
    // Without this the statements that follow would lose their size optimisations too.
    state.settings.options.size_opt_flags = saved;
}

// Runs a statement that is only a word, with no operands. The word goes through the OPSYN lookup
// first; when that gives no mnemonic, the statement ends here and the processor is not called.
void run_bare_word(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    auto mnemonic = resolve_opsyn_statement(state, statement);
    if (!mnemonic) {
        return;
    }
    // Only the mnemonic and the source range are filled in; the other fields keep their defaults,
    // which leaves the line without operands.
    InstructionLine line;
    line.mnemonic = *mnemonic;
    line.start = statement.start;
    line.end = statement.end;
    process_instruction_statement(state, line, pass2, sink);
}

} // namespace

std::string_view statement_kind_name(StatementKind kind) noexcept {
    auto index = static_cast<std::size_t>(kind);
    // The bound check lets a value outside the table come out as "?", so the function can be used
    // in an error report about an unexpected kind.
    return index < statement_kind_names.size() ? statement_kind_names[index] : "?";
}

void report_not_executed(const PassState& state, const Statement& statement, Diagnostics& sink) {
    report(sink, ReportLevel::Error, WarningCategory::Internal,
           {state.inputs.file_name, statement.start, statement.end},
           fmt::format("internal: statement kind {} ({}) is not executed yet",
                       statement_kind_name(statement.kind()),
                       static_cast<unsigned>(statement.kind())));
}

// Only the two instruction kinds differ from the normal dispatch. A suppressed instruction still
// has its size flags cleared while the macro road runs.
void execute_macro_word(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::Instruction:
        run_instruction<true>(state, statement, *body_payload<InstructionBody>(statement.body),
                              pass2, sink);
        return;
    case StatementKind::SuppressedInstruction:
        run_suppressed_instruction<true>(state, statement, pass2, sink);
        return;
    default: execute_directive(state, statement, pass2, sink);
    }
}

void execute_directive(PassState& state, const Statement& statement, bool pass2,
                       Diagnostics& sink) {
    switch (statement.kind()) {
    // These kinds have no effect at this point. They need a case of their own, since the default
    // branch would offer them to the layout directives and report an internal error if those
    // declined.
    case StatementKind::End:
    case StatementKind::Org:
    case StatementKind::ColonName: return;
    case StatementKind::Instruction:
        run_instruction(state, statement, *body_payload<InstructionBody>(statement.body), pass2,
                        sink);
        return;
    case StatementKind::SuppressedInstruction:
        run_suppressed_instruction(state, statement, pass2, sink);
        return;
    case StatementKind::MacroCall:
        // The statement kind only says that the line could be a call. The macro table is asked
        // now, at execution, so the same line may be a call at one point of the run and a bare
        // word at another, depending on which macros are defined.
        if (is_macro_call_candidate(state, statement)) {
            execute_macro_candidate(state, statement, pass2, sink);
            return;
        }
        run_bare_word(state, statement, pass2, sink);
        return;
    case StatementKind::LeadingLabels: run_bare_word(state, statement, pass2, sink); return;
    case StatementKind::MacroDefinition: execute_macro_definition(state, statement); return;
    case StatementKind::MacroExpansion: execute_macro_expansion(state, statement, pass2, sink); return;
    case StatementKind::LocalScopeNames: execute_local_scope(state, statement); return;
    case StatementKind::UndefineMacros: execute_undefine_macros(state, statement); return;
    case StatementKind::Goto: execute_goto(state, statement, sink); return;
    case StatementKind::MacroExit: execute_macro_exit(state, statement, sink); return;
    case StatementKind::Repeat: execute_rept(state, statement, pass2, sink); return;
    case StatementKind::RepeatUntil: execute_repeat_until(state, statement, pass2, sink); return;
    case StatementKind::While: execute_while(state, statement, pass2, sink); return;
    case StatementKind::Irp: execute_irp(state, statement, pass2, sink); return;
    case StatementKind::Irpc: execute_irpc(state, statement, pass2, sink); return;
    case StatementKind::Conditional: execute_conditional(state, statement, pass2, sink); return;
    case StatementKind::UserError: execute_user_error(state, statement, pass2, sink); return;
    case StatementKind::Assert: execute_assert(state, statement, pass2, sink); return;
    case StatementKind::Print: execute_print(state, statement, pass2); return;
    case StatementKind::Include: execute_include(state, statement, pass2, sink); return;
    case StatementKind::IncludeBinary: execute_incbin(state, statement, pass2, sink); return;
    case StatementKind::IncludeDirectory: execute_incdir(state, statement, pass2); return;
    case StatementKind::SymbolFileLoad: execute_symbol_file(state, statement, sink); return;
    case StatementKind::DebugFile: execute_file(state, statement, pass2, sink); return;
    case StatementKind::DebugLocation: execute_loc(state, statement, pass2, sink); return;
    case StatementKind::NumericLabel:
        define_numeric_label(state, body_payload<NumericLabelBody>(statement.body)->number, pass2);
        return;
    case StatementKind::CpuSelect:
    case StatementKind::PushCpu:
    case StatementKind::PopCpu:
    case StatementKind::FpuSelect:
    case StatementKind::Pic:
    case StatementKind::Options:
    case StatementKind::ProgramFlags:
    case StatementKind::ObjectComment:
    case StatementKind::Module: execute_target_directive(state, statement, pass2, sink); return;
    // The layout executor answers false for a kind it does not handle. That answer must not be
    // dropped: it is what turns a newly added kind without an executor into a visible error.
    default:
        if (!execute_layout_directive(state, statement, pass2, sink)) {
            report_not_executed(state, statement, sink);
        }
        return;
    }
}

// Takes a picture of the current section, so it has to be called after the switch has been made in
// the section state; called earlier, it would record the section being left.
void record_section_switch(PassState& state, bool pass2) {
    if (pass2) {
        return;
    }
    const SectionState& sections = state.model.sections;
    TapeSectionSwitch record;
    record.section_kind = current_section_kind(sections);
    // For a section without a name the index keeps the record's default value.
    if (sections.current_named) {
        record.named_index = static_cast<std::uint16_t>(*sections.current_named);
    }
    record.location = current_location(sections);
    // Switches are kept in a list apart from the tape's entries. This boundary ties the two
    // together by telling where among the entries the switch falls.
    record.entry_count = tape_entry_boundary(state.layout.tape);
    state.layout.tape.section_switches.push_back(record);
}

// The value travels in the decision's `first` field. Unlike the section switch, this does not
// return early in pass 2; `pass2` is handed on and `append_decision` deals with it.
void record_iteration_decision(PassState& state, bool pass2, std::uint32_t value) {
    PassDecision decision;
    decision.kind = decision_iteration;
    decision.first = value;
    append_decision(state, pass2, decision);
}

// With a macro named `wait` defined, `wait` alone is a candidate but `wait:` is a label. The
// head's presence is tested before its text is looked up, and the source text is examined for a
// colon only once a macro of that name was found.
bool is_macro_call_candidate(const PassState& state, const Statement& statement) {
    return statement.kind() == StatementKind::MacroCall && statement.head().present() &&
           find_macro(state.model.macros, statement.head().text) &&
           !label_followed_by_colon(statement.head(), state.progress.current_text);
}

} // namespace asm_core
