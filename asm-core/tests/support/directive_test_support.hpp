/*
 * Parses a source with the settings of a DirectiveSetup and prints the statements it gives as
 * short text for comparison. parse_directives puts the text, the sink and the parse result into
 * one heap object that the caller owns. describe_statement looks for the payload a statement holds
 * and prints its fields, with describe_statements as its partner for nested lists. Expressions,
 * sizes and operands go through the printers of the parser helpers, so they look the same in
 * parser, directive and block tests.
 */
#pragma once

// Helpers of the directive tests: a source parsed through the front end
// with chosen category levels, and a short printed form of the statements
// that directives produce.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core::testing_support {

// Every field has a default, so a test names only what it changes. parse_directives takes the
// setup by value, because it moves the definitions and aliases out of it.
struct DirectiveSetup {
    Dialect dialect = Dialect::Vasm;
    // Passed on as strict_dialect, from which, together with the dialect, the parse options are
    // made.
    bool strict = false;
    // The guesses and the GenST notices are off by default; the tests
    // look at them.
    CategoryLevel heuristic = category_warning;
    // The level for WarningCategory::DirectiveIgnored; heuristic does the same for
    // ParserHeuristic.
    CategoryLevel ignored = category_warning;
    DefinitionTable definitions = nullptr;
    std::optional<OpsynAliasMap> aliases = std::nullopt;
};

// The text is moved into the result before anything reads it, so the parse works on the very
// string that the returned object keeps.
inline std::unique_ptr<ParsedSource> parse_directives(std::string text, DirectiveSetup setup = {}) {
    auto source = std::make_unique<ParsedSource>();
    source->text = std::move(text);
    CategoryLevels levels = default_category_levels();
    levels[WarningCategory::ParserHeuristic] = setup.heuristic;
    levels[WarningCategory::DirectiveIgnored] = setup.ignored;
    // The sink is made after both levels are set and before the parse, so the chosen levels
    // already hold for the first message.
    source->sink = new_diagnostics(levels);
    AssembleOptions assemble;
    assemble.dialect = setup.dialect;
    assemble.strict_dialect = setup.strict;
    // The parse options are derived from assemble options rather than filled in by hand, so the
    // dialect and the strict flag take effect through the library's own profile.
    const ParseOptions options = dialect_profile_for_options(assemble);
    source->parsed = parse_source_text(setup.dialect, options, source->text, "t.s",
                                       std::move(setup.definitions), std::move(setup.aliases),
                                       source->sink);
    return source;
}

// Joined by commas without blanks: the integers 65, 66 and 0 give "65,66,0", an empty list gives
// an empty string.
inline std::string joined_trees(std::span<const Expr> items) {
    std::string text;
    for (const Expr& item : items) {
        text += (text.empty() ? "" : ",") + tree(item);
    }
    return text;
}

// A flag marks the first item instead of a test for empty text, so that an empty first name keeps
// its comma: "" and "a" give ",a". The parameter is a template so that any range of string-like
// items fits.
inline std::string joined_names(const auto& names) {
    std::string text;
    bool first = true;
    for (const auto& name : names) {
        text += (first ? "" : ",") + std::string(name);
        first = false;
    }
    return text;
}

// "-" stands for an expression that is not there, which keeps it apart from an Empty node, printed
// by tree as "Empty".
inline std::string optional_tree(const OptionalExpr& expr) {
    return expr ? tree(*expr) : "-";
}

// Declared ahead because describe_statements needs it and the Repeat branch of its body needs
// describe_statements.
inline std::string describe_statement(const Statement& statement);

// Labels are left out here; block_text is the printer that shows them.
inline std::string describe_statements(const StatementList& statements) {
    std::string text;
    for (const Statement& statement : statements) {
        text += (text.empty() ? "" : "; ") + describe_statement(statement);
    }
    return text;
}

// Kind name and the payload fields the directives fill, e.g.
// "DataConstants.b[65,66,0]" or "Equate reg x=257".
inline std::string describe_statement(const Statement& statement) {
    const StatementBody& body = statement.body;
    // Each test gives a null pointer when the body holds another payload, so the first branch that
    // matches returns. A new payload needs its branch above the last return, or it prints as a
    // bare kind number.
    if (const auto* p = body_payload<SectionSwitchBody>(body)) {
        return "SectionSwitch " + std::to_string(builtin_index(p->section));
    }
    if (const auto* p = body_payload<NamedSectionBody>(body)) {
        return "NamedSection " + std::string(p->name) + " type=" + std::string(p->type) +
               " nobits=" + std::to_string(p->nobits) + " progbits=" + std::to_string(p->progbits) +
               " entry=" + optional_tree(p->entry_size);
    }
    if (const auto* p = body_payload<DataConstantsBody>(body)) {
        // Data items are kept either as expressions or as packed bytes. Both print in one form, so
        // a plain list such as 65,66,0 reads the same whichever way it was stored.
        if (!p->items.is_packed()) {
            return "DataConstants" + size_suffix(p->size) + "[" + joined_trees(p->items) + "]";
        }
        // Items kept as their bytes: each element's value, unsigned.
        const std::size_t width = p->size == m68k::OpSize::Byte   ? 1
                                  : p->size == m68k::OpSize::Long ? 4
                                                                  : 2;
        const auto bytes = p->items.packed_bytes();
        std::string values;
        // Takes one element of width bytes a round: 1 for a byte size, 4 for a long, 2 for any
        // other. The bound stops before a tail shorter than an element, so 5 bytes at width 2 give
        // two values.
        for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
            std::uint64_t value = 0;
            for (std::size_t k = 0; k < width; ++k) {
                // The first byte is the most significant: the bytes 1 and 1 at width 2 give 1,
                // then 1 * 256 + 1 = 257. Nothing is sign-extended, so a byte FF prints as 255.
                value = value << 8 | bytes[at + k];
            }
            values += (at == 0 ? "" : ",") + std::to_string(value);
        }
        return "DataConstants" + size_suffix(p->size) + "[" + values + "]";
    }
    if (const auto* p = body_payload<InitDataBody>(body)) {
        std::string text = "InitData" + size_suffix(p->default_size) + "[";
        // Each item stands in its own parentheses with no separator between them; a repeat of 3 at
        // word size with the value 0 gives "(3.w 0)". The size of an item is printed even where it
        // equals the default size.
        for (const InitItem& item : p->items) {
            text += "(" + std::to_string(item.repeat) + size_suffix(item.size) + " " +
                    tree(item.value) + ")";
        }
        return text + "]";
    }
    if (const auto* p = body_payload<ReserveSpaceBody>(body)) {
        return "ReserveSpace" + size_suffix(p->size) + " " + tree(p->count);
    }
    if (const auto* p = body_payload<DataBlockBody>(body)) {
        // A block without a fill value prints "fill=-", so a test can tell it from one with an
        // explicit fill of 0.
        return "DataBlock" + size_suffix(p->size) + " " + tree(p->count) + " fill=" +
               optional_tree(p->fill);
    }
    if (const auto* p = body_payload<FillBody>(body)) {
        return "Fill " + tree(p->count) + "," + tree(p->element_size) + "," + tree(p->value);
    }
    if (const auto* p = body_payload<EquateBody>(body)) {
        // Any non-zero is_reg adds the word reg, which keeps a register equate of this payload
        // apart from a plain one with the same value.
        return std::string("Equate") + (p->is_reg != 0 ? " reg " : " ") + std::string(p->name()) +
               "=" + tree(p->value);
    }
    if (const auto* p = body_payload<AssignBody>(body)) {
        return "Assign " + std::string(p->name) + "=" + tree(p->value);
    }
    if (const auto* p = body_payload<StringDefinitionBody>(body)) {
        return "StringDefinition " + std::string(p->name) + "=" + string_value_to_string(p->value);
    }
    if (const auto* p = body_payload<AlignBody>(body)) {
        return "Align " + tree(p->alignment) + " fill=" + optional_tree(p->fill);
    }
    if (const auto* p = body_payload<AlignBytesBody>(body)) {
        return "AlignBytes " + tree(p->boundary);
    }
    if (const auto* p = body_payload<RepeatBody>(body)) {
        // Nested statements go back through describe_statement: a count of 2 over one data byte 1
        // gives "Repeat 2 {DataConstants.b[1]}".
        return "Repeat " + tree(p->count) + " {" + describe_statements(p->body) + "}";
    }
    if (const auto* p = body_payload<ExportSymbolsBody>(body)) {
        return "ExportSymbols " + joined_names(p->names);
    }
    if (const auto* p = body_payload<ImportSymbolsBody>(body)) {
        return "ImportSymbols " + joined_names(p->names);
    }
    if (const auto* p = body_payload<SymbolTypeBody>(body)) {
        return "SymbolType " + std::string(p->name) + " " + std::to_string(p->symbol_type);
    }
    if (const auto* p = body_payload<SymbolSizeBody>(body)) {
        return "SymbolSize " + std::string(p->name) + " " + tree(p->size);
    }
    if (const auto* p = body_payload<LocalSymbolsBody>(body)) {
        return "LocalSymbols " + joined_names(p->names);
    }
    if (const auto* p = body_payload<LocalScopeNamesBody>(body)) {
        return "LocalScopeNames " + joined_names(p->names);
    }
    if (const auto* p = body_payload<CpuSelectBody>(body)) {
        return "CpuSelect " + std::to_string(p->cpu);
    }
    if (const auto* p = body_payload<PushCpuBody>(body)) {
        return "PushCpu " + std::to_string(p->cpu);
    }
    if (const auto* p = body_payload<FpuSelectBody>(body)) {
        // Printed as the number of the enumerator, so expected texts change if the order of that
        // enumeration does. The same holds for the counter of CounterAllocate.
        return "FpuSelect " + std::to_string(static_cast<int>(p->fpu));
    }
    if (const auto* p = body_payload<OptionsBody>(body)) {
        return "Options " + joined_names(p->texts);
    }
    if (const auto* p = body_payload<PicBody>(body)) {
        return "Pic " + std::to_string(p->on);
    }
    if (const auto* p = body_payload<IncludeBinaryBody>(body)) {
        return "IncludeBinary " + std::string(p->path) + " offset=" + optional_tree(p->offset) +
               " length=" + optional_tree(p->length);
    }
    if (const auto* p = body_payload<RegisterEquateBody>(body)) {
        return "RegisterEquate " + std::string(p->name) + "=" + std::to_string(p->reg);
    }
    if (const auto* p = body_payload<OpsynBody>(body)) {
        return "Opsyn " + std::string(p->new_name) + "=" + std::string(p->existing_name);
    }
    // Instructions are recognised through instruction_of, not through a payload type of their own
    // in this chain. The size is part of the text here, unlike in block_text.
    if (const InstructionFields* p = instruction_of(statement)) {
        std::string text = "Instruction " + std::string(p->mnemonic) + size_suffix(p->size());
        for (const Operand& operand : p->operands) {
            text += " " + describe(operand);
        }
        return text;
    }
    if (const auto* p = body_payload<DebugFileBody>(body)) {
        return "DebugFile " + optional_tree(p->file_number) + " " + std::string(p->file_name);
    }
    if (const auto* p = body_payload<ModuleBody>(body)) {
        return "Module " + std::string(p->name);
    }
    if (const auto* p = body_payload<UserErrorBody>(body)) {
        return "UserError " + std::to_string(p->dotted) + " " + std::string(p->message);
    }
    if (const auto* p = body_payload<CommonSymbolBody>(body)) {
        return "CommonSymbol " + std::to_string(p->local) + " " + std::string(p->name) + " " +
               tree(p->size) + " align=" + optional_tree(p->alignment);
    }
    if (const auto* p = body_payload<CounterAllocateBody>(body)) {
        return "CounterAllocate " + std::to_string(static_cast<int>(p->counter)) +
               size_suffix(p->size) + " " + tree(p->count);
    }
    if (const auto* p = body_payload<ObjectCommentBody>(body)) {
        return "ObjectComment " + p->text;
    }
    if (const auto* p = body_payload<AssertBody>(body)) {
        // One assertion can hold several conditions; they stay in source order, separated by
        // commas.
        return "Assert " + joined_trees(p->conditions);
    }
    if (const auto* p = body_payload<UndefineMacrosBody>(body)) {
        return "UndefineMacros " + joined_names(p->names);
    }
    if (const auto* p = body_payload<OffsetSectionBody>(body)) {
        return "OffsetSection " + tree(p->start);
    }
    // The fallback keeps an unlisted kind visible as a number instead of failing. Conditionals,
    // While loops and macro definitions end here; use block_text to see into them.
    return "Kind " + std::to_string(static_cast<int>(statement.kind()));
}

// What one line of a source gives: its statements and diagnostics.
struct DirectiveCase {
    // Only a view, so the text must outlive the case, as a string literal does.
    std::string_view source;
    std::string statements;
    // Empty unless given, so a case without messages can leave it out.
    std::vector<std::string> diagnostics = {};
    Dialect dialect = Dialect::Vasm;
};

} // namespace asm_core::testing_support
