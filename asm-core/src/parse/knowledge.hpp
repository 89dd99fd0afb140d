#pragma once

// The parser's knowledge of names (definitions, OPSYN aliases, register
// aliases, macro names, labels and the label scope) kept true across the
// arms of conditional blocks and across macro bodies. Every arm starts from
// the knowledge that held before its block; afterwards the knowledge is the
// certain arm's, or what every undecided arm left untouched, with the labels
// and macro names of undecided arms counted as possibly defined. A macro
// body leaves no trace but its macro names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// The knowledge that held at one point of the parse. The labels are a
// mark in the parser's label journal; the snapshot holds the journal open
// while it lives.
class KnowledgeSnapshot {
public:
    explicit KnowledgeSnapshot(Parser& parser);
    KnowledgeSnapshot(KnowledgeSnapshot&& other) noexcept;
    KnowledgeSnapshot& operator=(KnowledgeSnapshot&&) = delete;
    KnowledgeSnapshot(const KnowledgeSnapshot&) = delete;
    ~KnowledgeSnapshot();

    DefinitionRecord definitions;  // both maps; the poisoned flag is not used
    OpsynAliasMap opsyn_aliases;
    NameMap<std::uint8_t> register_aliases;
    MacroNameSnapshot known_macros;  // a second handle: the set is copied before it changes
    std::size_t label_mark = 0;      // the journal's length when taken
    std::string_view last_global_label;
    bool scope_uncertain = false;
    std::string label_scope;

private:
    Parser* parser_;
};

// The knowledge at the end of the one arm that will certainly be
// assembled; its labels are those the arm added.
struct ArmResult {
    DefinitionRecord definitions;
    OpsynAliasMap opsyn_aliases;
    NameMap<std::uint8_t> register_aliases;
    std::vector<ScopedName> added_labels;
    std::string_view last_global_label;
    bool scope_uncertain = false;
    std::string label_scope;
};

// The union of the macro names of the snapshot and of every arm closed so
// far; absent until an arm is closed.
using MacroNameUnion = std::optional<NameSet>;

KnowledgeSnapshot take_knowledge_snapshot(Parser& parser);
void restore_knowledge(Parser& parser, const KnowledgeSnapshot& snapshot);

// What a closing arm of truth True or Unknown contributes.
void close_arm_knowledge(Parser& parser, KnowledgeSnapshot& snapshot, StaticTruth truth,
                         std::optional<ArmResult>& result, MacroNameUnion& macro_names);

// The knowledge after a conditional block: the certain arm's, or the
// snapshot as the undecided arms narrowed it.
void settle_knowledge(Parser& parser, KnowledgeSnapshot& snapshot,
                      std::optional<ArmResult>& result, MacroNameUnion& macro_names);

// The brace form keeps only the definitions and the OPSYN aliases.
struct BraceKnowledge {
    DefinitionRecord definitions;
    OpsynAliasMap opsyn_aliases;
};

BraceKnowledge take_brace_knowledge(Parser& parser);
void restore_brace_knowledge(Parser& parser, const BraceKnowledge& knowledge);

// After a macro body: definitions and register aliases as before it, OPSYN
// aliases narrowed to those still equal, macro names kept; the pending
// string and register alias dropped.
void restore_after_macro_body(Parser& parser, KnowledgeSnapshot& snapshot);

} // namespace asm_core
