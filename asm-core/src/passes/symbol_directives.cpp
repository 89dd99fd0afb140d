// EQU, SET, REG, SETSTR, EQUR, OPSYN, the declarations (XDEF, XREF, WEAK, HIDDEN,
// LOCAL), symbol type and size, and ALTMACRO.

#include <algorithm>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/string.hpp"
#include "asm-core/src/passes/definition_journal.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// The name an equate defines, taken from the first source that has one: a name written as an
// operand, unchanged, then the head label. An empty answer means the statement names nothing, and
// the callers then return without defining anything.
std::string equate_name(const PassState& state, std::string_view explicit_name,
                        const Label& label) {
    if (!explicit_name.empty()) {
        return std::string(explicit_name);
    }
    if (!label.present()) {
        return {};
    }
    // Only the label path qualifies a name: a label marked local goes through qualify_local_name,
    // so equal local labels can stay apart, while a name written as an operand was returned above
    // as it stands.
    return label.local != 0 ? qualify_local_name(state, label.text) : std::string(label.text);
}

// Tells names that are exported, weak or imported from plain ones. execute_equate exempts the
// former from its redefinition test, so a constant with such a binding is simply written over.
bool has_global_binding(const SymbolTable& table, const Symbol& symbol, std::string_view name) {
    return symbol.exported || symbol.weak || is_symbol_imported(table, name);
}

// `is_symbol_defined` for the entry `symbol` of `name`, found already: its
// mark answers at once, and only shared definitions are looked up.
bool defined_in_pass(const SymbolTable& table, const Symbol& symbol, std::string_view name) {
    return symbol.defined_this_pass ||
           (table.shared_definitions && is_symbol_defined(table, name));
}

// Reported at the name the statement defines, or at the statement when the
// name is written as an operand.
void report_redefinition(Diagnostics& sink, const PassState& state, const Statement& statement,
                         std::string_view name) {
    const Label& head = statement.head();
    const std::uint32_t start = head.present() ? head.start : statement.start;
    const std::uint32_t end = head.present() ? head.end : statement.end;
    report(sink, ReportLevel::ByCategory, WarningCategory::SymbolRedef,
           {state.inputs.file_name, start, end}, redefinition_message(name));
}

// Whether the entry is a label bound in this pass, rather than an
// assignment, a declaration or a definition of an earlier pass.
bool labels_a_place(const Symbol* symbol) {
    return symbol != nullptr && symbol->defined_this_pass && !symbol->assigned &&
           !symbol->placeholder;
}

// The common form of EQU, REG and SET, so that one function serves them. `value` is dereferenced
// without a test and must point to an expression; `is_set` and `is_reg` are not set together by
// the callers below.
struct EquateRequest {
    std::string_view explicit_name;
    const Expr* value = nullptr;
    bool is_set = false;
    bool is_reg = false;
};

// The steps depend on their order: find the name, refuse a SET over a label, evaluate, append the
// section decision, sort the value into usable or not, journal it, test for a redefinition, and
// only then define. A value that is neither an integer nor an offset in a known section leaves
// before the symbol table is touched.
void execute_equate(PassState& state, const Statement& statement, const EquateRequest& request,
                    bool pass2, Diagnostics& sink) {
    std::string name = equate_name(state, request.explicit_name, statement.head());
    if (name.empty()) {
        return;
    }
    // A name that labels a place in this pass cannot be assigned: the label
    // stands, as it does against a second label or an EQU of another value,
    // before the value is read or journaled for the layout to replay over
    // the label.
    if (request.is_set && labels_a_place(lookup_symbol(state.model.symbols, name))) {
        // Reported in the first pass only, so the user sees it once, but the statement is skipped
        // in both passes.
        if (!pass2) {
            report_redefinition(sink, state, statement, name);
        }
        return;
    }
    // Register definitions are kept out of the journal, and with it they get no recorder and no
    // deferred section decision.
    const bool journaled = !request.is_reg && journaling(state, pass2);
    ReferenceRecorder recorder;
    // A number written out reads nothing: the context it would be read in,
    // made afresh for each equate, is left unmade.
    ExprValue value;
    if (request.value->kind() == ExprKind::Int) {
        value = ExprValue::integer(request.value->int_value());
    } else {
        // The flag is added to those the context already has. The cast is needed because the `|`
        // of two 16-bit values yields an int.
        EvalContext context = directive_context(state, pass2);
        context.flags =
            static_cast<std::uint16_t>(context.flags | eval_flags::any_position_labels);
        // The context only borrows the recorder, which must live until the evaluation ends. Its
        // records are moved into the journal further down; for a number written out they stay
        // empty.
        if (journaled) {
            context.recorder = &recorder;
        }
        value = evaluate_expr(*request.value, context);
    }

    // The decision is appended before the returns for errors, labels and unresolved values below,
    // so an equate that fails there has appended one as well.
    if (!request.is_reg) {
        PassDecision decision;
        decision.kind = decision_equate_section;
        if (value.is_reloc() && !value.section.is_external()) {
            decision.first = static_cast<std::uint32_t>(value.section.kind);
            // A first-pass value that is neither an integer nor a relocatable one is marked as
            // deferred, errors included. The same value in pass 2, an integer, or an offset from
            // an external symbol gives `equate_section_none`.
            decision.second = value.section.index;
        } else if (!pass2 && journaled && !value.is_int() && !value.is_reloc()) {
            decision.first = equate_section_deferred;
        } else {
            decision.first = equate_section_none;
        }
        append_decision(state, pass2, decision);
    }

    // An integer keeps the absolute section set here; an offset brings its own section. An offset
    // from an external symbol matches none of the branches, stays not definable and ends at the
    // "cannot resolve equate" report in pass 2.
    std::int64_t number = 0;
    SymSection section = SymSection::absolute();
    bool definable = false;
    if (value.is_int()) {
        number = value.int_value;
        definable = true;
    } else if (value.is_reloc() && !value.section.is_external()) {
        number = value.offset();
        section = value.section;
        definable = true;
    } else if (value.is_error()) {
        // An error in the first pass is dropped without a message, and pass 2 reports it at the
        // expression rather than at the name. Either way the equate ends here, neither journaled
        // nor defined.
        if (pass2) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {state.inputs.file_name, request.value->span.start, request.value->span.end},
                   std::string(value.message));
        }
        return;
    }
    // An EQU whose value waits for the layout cannot be shown to equal a
    // label of that name, and is refused with the same message.
    if (!definable && !request.is_reg && labels_a_place(lookup_symbol(state.model.symbols, name))) {
        if (!pass2) {
            report_redefinition(sink, state, statement, name);
        }
        return;
    }
    // Values known now and values still open are both journaled, the third argument's flag telling
    // them apart. The recorder's records are moved away here and must not be read afterwards.
    if (journaled) {
        journal_deferred_definition(state, name, *request.value, !definable,
                                    std::move(recorder.records));
    }
    if (definable && !pass2 && !request.is_reg) {
        record_equate_on_tape(state, name, *request.value);
    }
    // Nothing is defined for an unresolved value, so an entry the name already has stays as it
    // was. Only pass 2 reports it, since a first-pass value may still be waiting for the layout.
    if (!definable) {
        if (pass2) {
            report(sink, ReportLevel::ByCategory, WarningCategory::UndefinedEquate,
                   {state.inputs.file_name, request.value->span.start, request.value->span.end},
                   "cannot resolve equate");
        }
        return;
    }
    // Symbols hold 32 bits, so only the low half is kept and the comparison below works on that
    // half: 4294967295 becomes -1, and an EQU of it agrees with an earlier EQU of -1.
    auto value32 = static_cast<std::int32_t>(number);

    if (!request.is_set) {
        // A constant may be written again with the same value; another value
        // keeps the first. Only a second definition in the same pass counts:
        // values move with the layout between passes, and a run that starts
        // again carries the last value of each name (a later SET's too) into
        // its first pass.
        const Symbol* existing = lookup_symbol(state.model.symbols, name);
        // The null test must come first, as the other two dereference the entry. If one of the
        // three fails, the earlier entry does not bind this statement and is replaced below.
        bool counts = existing != nullptr &&
                      !has_global_binding(state.model.symbols, *existing, name) &&
                      defined_in_pass(state.model.symbols, *existing, name);
        if (counts) {
            // Value and section must both agree. After `size equ 4`, a second `size equ 4` passes
            // and `size equ 5` is refused with 4 kept; offset 4 within a section also differs from
            // the absolute 4.
            if (existing->value != value32 || existing->section != section) {
                if (!pass2) {
                    report_redefinition(sink, state, statement, name);
                }
                return;
            }
            // A repeated equal EQU is only marked as defined again, in either pass. A REG does the
            // same in the first pass but goes on in pass 2 to be defined anew; each way it records
            // one symbol decision.
            if (!pass2 || !request.is_reg) {
                note_symbol_defined(state.model.symbols, name);
                if (request.is_reg) {
                    record_symbol_decision(state, pass2, name);
                }
                return;
            }
        }
    }

    // The definition is placed at the head label if there is one, otherwise at the whole
    // statement, the same choice report_redefinition makes.
    auto def_start = static_cast<std::int32_t>(statement.head().present() ? statement.head().start
                                                                        : statement.start);
    auto def_end = static_cast<std::int32_t>(statement.head().present() ? statement.head().end
                                                                      : statement.end);
    // Register definitions end in this branch and so do not reach the removal of EQUR names below.
    // The Alcyon form takes no section, whereas the alias form is given the one found above.
    if (request.is_reg) {
        if (state.settings.dialect == Dialect::Alcyon) {
            define_register_list_symbol(state.model.symbols, name, value32, def_start, def_end);
        } else {
            define_register_alias(state.model.symbols, name, value32, section, def_start, def_end);
        }
        record_symbol_decision(state, pass2, name);
        return;
    }
    // An ordinary definition takes the name back from an earlier EQUR. The comparison ignores
    // case, so `CNT equ 4` also removes an entry spelled `cnt`, which would otherwise remain in
    // the list as a register name.
    std::erase_if(state.model.register_equates,
                  [&](const auto& entry) { return equal_ignoring_ascii_case(entry.first, name); });
    define_symbol_str(state.model.symbols, name, value32, section, def_start, def_end);
    // The flag is true only for an EQU of a number written out, such as `n equ 8`; a SET, or an
    // EQU whose expression has another form, passes false.
    if (!pass2) {
        pass_shortcuts::after_equate(state, name,
                                     !request.is_set && request.value->kind() == ExprKind::Int);
    }
}

// Defines the name as a register alias in the symbol table and then keeps the list of EQUR names
// in step with it. Unlike equates, it makes no redefinition test here: a later EQUR is handed on
// with its new register.
void execute_register_equate(PassState& state, const Statement& statement,
                             const RegisterEquateBody& body, bool pass2) {
    std::string name;
    const Label& label = statement.head();
    // A local head label wins even over a name written in the body, the reverse of the order in
    // equate_name, which decides the remaining cases.
    if (label.present() && label.local != 0) {
        name = qualify_local_name(state, label.text);
    } else {
        name = equate_name(state, body.name, label);
    }
    if (name.empty()) {
        return;
    }
    std::uint32_t start = label.present() ? label.start : statement.start;
    std::uint32_t end = label.present() ? label.end : statement.end;
    define_register_alias(state.model.symbols, name, body.reg, SymSection::absolute(),
                          static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
    record_symbol_decision(state, pass2, name);
    // A local label without a written name stays a symbol only. It does not enter
    // `register_equates`, which is searched by name without regard to case.
    if (label.present() && label.local != 0 && body.name.empty()) {
        return;
    }
    // Entries differing only in case are all set to the new register, and a new entry is added
    // only when this exact spelling is missing. With `Ptr` in the list, an EQUR of `PTR` updates
    // `Ptr` and adds `PTR`, so the spellings agree.
    bool exact = false;
    for (auto& [known, reg] : state.model.register_equates) {
        if (equal_ignoring_ascii_case(known, name)) {
            reg = body.reg;
            exact = exact || known == name;
        }
    }
    if (!exact) {
        state.model.register_equates.emplace_back(name, body.reg);
    }
}

// Diagnostics of an operand text evaluated on its own carry offsets into
// that text: moved to where the text lies in the current source.
void append_text_diagnostics(const PassState& state, std::string_view text, Diagnostics& inner,
                             Diagnostics& sink) {
    std::uint32_t base = 0;
    const std::string_view source = state.progress.current_text;
    // Text that does not lie wholly inside the current source keeps a base of 0, so its offsets
    // pass through unchanged. Text starting at offset 120 turns a record at 3 to 5 into one at 123
    // to 125.
    if (text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size()) {
        base = static_cast<std::uint32_t>(text.data() - source.data());
    }
    // The records are moved out, so `inner` is spent after this loop.
    for (auto& record : inner.records) {
        record.start += base;
        record.end += base;
        push_diagnostic(sink, std::move(record));
    }
}

// Obtains the string value, by parsing the operand text or copying the value already in the
// statement, and records it in the shared string definitions. The value is built before the name
// is looked at, so a nameless statement still reports errors in its operand.
void execute_string_definition(PassState& state, const Statement& statement,
                               const StringDefinitionBody& body, bool pass2, Diagnostics& sink) {
    if (!state.model.shared_definitions_enabled) {
        // From the first text definition of a pass on, expressions read text
        // symbols too.
        state.model.shared_definitions_enabled = true;
        // Once this is set, defined_in_pass also asks is_symbol_defined about names whose own mark
        // is not set.
        state.model.symbols.shared_definitions = state.model.setstr_state;
    }
    StringValue value;
    if (!body.operand_text.empty()) {
        // `setup` holds the address of this context, which therefore has to outlive the call of
        // parse_text_block.
        const EvalContext context = directive_context(state, pass2);
        auto aliases = register_alias_views(state);
        TextBlockSetup setup;
        setup.file_name = state.inputs.file_name;
        setup.dialect = state.settings.dialect;
        setup.aliases = aliases;
        setup.macro_names = macro_name_snapshot(state.model.macros);
        setup.definitions = state.model.setstr_state;
        setup.label_scope = state.model.global_scope;
        setup.context = &context;
        // The parser reports into a separate list with the sink's levels, because its offsets
        // count from the start of the operand and must be moved before they join the others.
        Diagnostics inner = new_diagnostics(sink.levels);
        value = parse_text_block(body.operand_text, setup, inner);
        append_text_diagnostics(state, body.operand_text, inner, sink);
    } else {
        // Copied because the value is moved into the definitions below, while the statement must
        // keep its own for the next time it is executed.
        value = clone_string_value(body.value);
    }
    std::string_view name = body.name;
    bool local = name.starts_with('.');
    // The head label serves only when the body has no name. The name is not qualified here: the
    // `local` flag and the current scope are passed along with it instead.
    if (name.empty() && statement.head().present()) {
        name = statement.head().text;
        local = statement.head().local != 0 || name.starts_with('.');
    }
    if (name.empty()) {
        return;
    }
    // The lock is taken after the parse, which is itself handed these definitions, and is held
    // until the function returns.
    DefinitionGuard guard = lock_definitions(state.model.setstr_state);
    record_value_definition(*guard, name, local, state.model.global_scope, std::move(value));
}

// Marks the source as using OPSYN even if a name turns out to be empty, in which case no alias is
// entered.
void execute_opsyn(PassState& state, const OpsynBody& body) {
    state.model.has_opsyn = true;
    if (body.new_name.empty() || body.existing_name.empty()) {
        return;
    }
    // Keys are stored in upper case, so lookups must fold the word the same way; the replacement
    // keeps its spelling. New name `mv` for `move` is stored as `MV` with `move`, and a later
    // OPSYN of `Mv` replaces it.
    std::string key(body.new_name);
    std::ranges::transform(key, key.begin(), to_ascii_upper);
    state.settings.opsyn_aliases[key] = std::string(body.existing_name);
}

// A size that is no integer, for instance one not yet resolved, leaves the declared size alone and
// is not reported in either pass.
void execute_symbol_size(PassState& state, const SymbolSizeBody& body, bool pass2) {
    ExprValue size = evaluate_expr(body.size, directive_context(state, pass2));
    if (!size.is_int()) {
        return;
    }
    // The size is reduced to its low 32 bits, so -1 is declared as 4294967295.
    set_declared_symbol_size(
        state.model.symbols, qualify_symbol_name(state, body.name),
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(size.int_value)));
}

} // namespace

// Picks the handler by statement kind. True means the kind belongs here, even if the directive was
// refused or had no effect; false leaves the statement to the caller. The payloads are
// dereferenced untested, so each body must match its kind.
bool execute_symbol_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::Equate: {
        const auto& body = *body_payload<EquateBody>(statement.body);
        execute_equate(state, statement, {body.name(), &body.value, false, body.is_reg != 0}, pass2,
                       sink);
        return true;
    }
    case StatementKind::Assign: {
        const auto& body = *body_payload<AssignBody>(statement.body);
        execute_equate(state, statement, {body.name, &body.value, true, false}, pass2, sink);
        return true;
    }
    case StatementKind::RegisterEquate:
        execute_register_equate(state, statement, *body_payload<RegisterEquateBody>(statement.body),
                                pass2);
        return true;
    case StatementKind::StringDefinition:
        execute_string_definition(state, statement,
                                  *body_payload<StringDefinitionBody>(statement.body), pass2, sink);
        return true;
    case StatementKind::Opsyn: execute_opsyn(state, *body_payload<OpsynBody>(statement.body)); return true;
    case StatementKind::ExportSymbols:
        for (std::string_view name : body_payload<ExportSymbolsBody>(statement.body)->names) {
            declare_exported(state.model.symbols, name);
        }
        return true;
    case StatementKind::ImportSymbols:
        for (std::string_view name : body_payload<ImportSymbolsBody>(statement.body)->names) {
            declare_imported(state.model.symbols, name);
        }
        return true;
    case StatementKind::WeakSymbols:
        for (std::string_view name : body_payload<WeakSymbolsBody>(statement.body)->names) {
            declare_weak(state.model.symbols, name);
        }
        return true;
    // From here on the names pass through qualify_symbol_name, so `.x` means the local of the
    // current scope. The export, import and weak declarations above take their names as written.
    case StatementKind::HiddenSymbols:
        for (std::string_view name : body_payload<HiddenSymbolsBody>(statement.body)->names) {
            mark_symbol_attribute(state.model.symbols, qualify_symbol_name(state, name));
        }
        return true;
    case StatementKind::LocalSymbols:
        for (std::string_view name : body_payload<LocalSymbolsBody>(statement.body)->names) {
            clear_symbol_export(state.model.symbols, qualify_symbol_name(state, name));
        }
        return true;
    case StatementKind::SymbolType: {
        const auto& body = *body_payload<SymbolTypeBody>(statement.body);
        set_symbol_type(state.model.symbols, qualify_symbol_name(state, body.name),
                        body.symbol_type);
        return true;
    }
    case StatementKind::SymbolSize:
        execute_symbol_size(state, *body_payload<SymbolSizeBody>(statement.body), pass2);
        return true;
    case StatementKind::AltMacroMode:
        // Only the lowest bit counts: 1 and 3 switch the mode on, 0 and 2 switch it off.
        state.model.macros.alternate_macro_mode =
            (body_payload<AltMacroModeBody>(statement.body)->on & 1) != 0;
        return true;
    default: return false;
    }
}

} // namespace asm_core
