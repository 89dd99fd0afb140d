#pragma once

// Helpers of the statement tests: a source parsed whole through the front
// end, with the category levels and assembly switches a test asks for, and
// short printed forms of statements.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core::testing_support {

struct ParseSetup {
    Dialect dialect = Dialect::Vasm;
    bool strict = false;
    // Dialect guesses are off by default; the tests look at them.
    CategoryLevel heuristic = category_warning;
    std::optional<OpsynAliasMap> aliases = std::nullopt;
    DefinitionTable definitions = nullptr;  // null: the parser's own
};

// The text lives here, at a fixed address, as long as the statements that
// view it.
struct ParsedSource {
    std::string text;
    Diagnostics sink;
    ParsedStatements parsed;

    const StatementList& statements() const { return parsed.statements; }
};

inline std::unique_ptr<ParsedSource> parse_source(std::string text, ParseSetup setup = {}) {
    auto source = std::make_unique<ParsedSource>();
    source->text = std::move(text);
    CategoryLevels levels = default_category_levels();
    levels[WarningCategory::ParserHeuristic] = setup.heuristic;
    source->sink = new_diagnostics(levels);
    AssembleOptions assemble;
    assemble.dialect = setup.dialect;
    assemble.strict_dialect = setup.strict;
    const ParseOptions options = dialect_profile_for_options(assemble);
    source->parsed = parse_source_text(setup.dialect, options, source->text, "t.s",
                                       std::move(setup.definitions), std::move(setup.aliases),
                                       source->sink);
    return source;
}

// The labels of a statement as "text" with ".local" and "::" marks.
inline std::string label_text(const Label& label) {
    if (!label.present()) {
        return "";
    }
    std::string text(label.text);
    if (label.local != 0) {
        text = "local " + text;
    }
    if (label.kind == LabelKind::DoubleColon) {
        text += "::";
    }
    return text;
}

inline const InstructionFields* instruction_of(const Statement& statement) {
    if (const auto* instruction = body_payload<InstructionBody>(statement.body)) {
        return instruction;
    }
    return body_payload<SuppressedInstructionBody>(statement.body);
}

} // namespace asm_core::testing_support
