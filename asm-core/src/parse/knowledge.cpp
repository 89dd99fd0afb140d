/*
 * Saves the parser's name tables by value and writes them back around conditional arms, brace
 * blocks and macro bodies. Labels are the exception: a snapshot keeps only a position in the label
 * journal, and rolling back erases what was journaled after it. For a conditional block, a
 * snapshot comes first, each arm's end goes through close_arm_knowledge, and settle_knowledge
 * comes last because it moves the data out of the snapshot and the result. A certain arm is stored
 * in the result, while an undecided one narrows the snapshot itself. Definitions are read and
 * written under their lock.
 */
#include "asm-core/src/parse/knowledge.hpp"

#include <algorithm>
#include <utility>

namespace asm_core {

namespace {

DefinitionRecord copy_definition_maps(const Parser& parser) {
    auto guard = lock_definitions(parser.definitions);
    DefinitionRecord copy;
    copy.string_definitions = guard->string_definitions;
    copy.number_definitions = guard->number_definitions;
    return copy;
}

// Swaps in the two maps only; the record's other fields stay as they are, and the change is
// counted in `writes` under the same lock.
void write_definition_maps(const Parser& parser, DefinitionRecord maps) {
    auto guard = lock_definitions(parser.definitions);
    ++guard->writes;
    guard->string_definitions = std::move(maps.string_definitions);
    guard->number_definitions = std::move(maps.number_definitions);
}

bool keeps_label_scope(const Parser& parser) noexcept {
    return parser.options.easyrider_syntax != 0;
}

// Drops every alias the current map does not hold with the same target.
void intersect_aliases(OpsynAliasMap& kept, const OpsynAliasMap& current) {
    // With X -> A and Y -> B kept, and X -> A and Y -> C current, only X stays. An alias found
    // only in `current` is not added.
    std::erase_if(kept, [&](const auto& entry) {
        const auto it = current.find(entry.first);
        return it == current.end() || it->second != entry.second;
    });
}

// Takes back the labels added since the mark.
void undo_labels(Parser& parser, std::size_t mark) {
    // With mark 3 and five journal entries, entries 3 and 4 leave the label set and the journal is
    // cut back to 3. Erasing goes by name, so a journaled label must not have been defined before
    // the mark.
    for (std::size_t i = mark; i < parser.label_journal.size(); ++i) {
        parser.defined_labels.erase(parser.label_journal[i]);
    }
    // The minimum keeps a mark past the journal's end from growing it with empty entries.
    parser.label_journal.resize(std::min(mark, parser.label_journal.size()));
}

} // namespace

KnowledgeSnapshot::KnowledgeSnapshot(Parser& parser)
    : definitions(copy_definition_maps(parser)),
      opsyn_aliases(parser.opsyn_aliases),
      register_aliases(parser.register_aliases),
      known_macros(parser.known_macros),
      label_mark(parser.label_journal.size()),
      last_global_label(parser.last_global_label),
      scope_uncertain(parser.scope_uncertain),
      parser_(&parser) {
    if (keeps_label_scope(parser)) {
        label_scope = parser.label_scope;
    }
    // Counted so that the journal is not cleared while this mark still points into it; the
    // destructor takes the count back.
    ++parser.label_journal_holders;
}

// The new object takes over the old one's place in the holder count. The null parser left behind
// makes the old destructor do nothing, so the count drops once, not twice.
KnowledgeSnapshot::KnowledgeSnapshot(KnowledgeSnapshot&& other) noexcept
    : definitions(std::move(other.definitions)),
      opsyn_aliases(std::move(other.opsyn_aliases)),
      register_aliases(std::move(other.register_aliases)),
      known_macros(std::move(other.known_macros)),
      label_mark(other.label_mark),
      last_global_label(other.last_global_label),
      scope_uncertain(other.scope_uncertain),
      label_scope(std::move(other.label_scope)),
      parser_(std::exchange(other.parser_, nullptr)) {}

KnowledgeSnapshot::~KnowledgeSnapshot() {
    if (parser_ == nullptr) {
        return;
    }
    // With no snapshot left, nothing will be taken back.
    if (--parser_->label_journal_holders == 0) {
        parser_->label_journal.clear();
    }
}

KnowledgeSnapshot take_knowledge_snapshot(Parser& parser) {
    return KnowledgeSnapshot(parser);
}

// Copies rather than moves, so one snapshot can start several arms. The sets of possibly defined
// labels and macros are not rolled back.
void restore_knowledge(Parser& parser, const KnowledgeSnapshot& snapshot) {
    write_definition_maps(parser, snapshot.definitions);
    parser.opsyn_aliases = snapshot.opsyn_aliases;
    parser.register_aliases = snapshot.register_aliases;
    set_known_macros(parser, snapshot.known_macros);
    undo_labels(parser, snapshot.label_mark);
    parser.last_global_label = snapshot.last_global_label;
    parser.scope_uncertain = snapshot.scope_uncertain;
    if (keeps_label_scope(parser)) {
        parser.label_scope = snapshot.label_scope;
    }
}

void close_arm_knowledge(Parser& parser, KnowledgeSnapshot& snapshot, StaticTruth truth,
                         std::optional<ArmResult>& result, MacroNameUnion& macro_names) {
    if (truth == StaticTruth::True) {
        ArmResult arm;
        arm.definitions = copy_definition_maps(parser);
        arm.opsyn_aliases = parser.opsyn_aliases;
        arm.register_aliases = parser.register_aliases;
        // The labels are copied out because a later undo cuts them from the journal.
        arm.added_labels.assign(
            parser.label_journal.begin() +
                static_cast<std::ptrdiff_t>(std::min(snapshot.label_mark, parser.label_journal.size())),
            parser.label_journal.end());
        arm.last_global_label = parser.last_global_label;
        arm.scope_uncertain = parser.scope_uncertain;
        if (keeps_label_scope(parser)) {
            arm.label_scope = parser.label_scope;
        }
        result = std::move(arm);
    } else {
        // An undecided arm: only what it left untouched stays certain.
        {
            // The inner block releases the lock as soon as the maps are compared.
            auto guard = lock_definitions(parser.definitions);
            intersect_definitions(snapshot.definitions, *guard);
        }
        // The narrowing adds up: an alias changed by one undecided arm stays lost whatever later
        // arms do.
        intersect_aliases(snapshot.opsyn_aliases, parser.opsyn_aliases);
        for (std::size_t i = snapshot.label_mark; i < parser.label_journal.size(); ++i) {
            parser.maybe_defined_labels.insert(parser.label_journal[i]);
        }
        static const NameSet none;
        // A null handle counts as an empty set, so every macro name now known is then new.
        const NameSet& before = snapshot.known_macros ? *snapshot.known_macros : none;
        for (const std::string& name : known_macro_set(parser)) {
            if (!before.contains(name)) {
                insert_name(parser.maybe_defined_macros, name);
            }
        }
        // Only ever set here, so one undecided arm that moved the last global label leaves the
        // scope uncertain for the whole block.
        if (parser.last_global_label != snapshot.last_global_label || parser.scope_uncertain) {
            snapshot.scope_uncertain = true;
        }
    }
    // Runs for certain and undecided arms alike; the first one closed seeds the union with the
    // names known before the block.
    if (!macro_names) {
        macro_names = snapshot.known_macros ? *snapshot.known_macros : NameSet();
    }
    merge_name_set(*macro_names, known_macro_set(parser));
}

void settle_knowledge(Parser& parser, KnowledgeSnapshot& snapshot,
                      std::optional<ArmResult>& result, MacroNameUnion& macro_names) {
    if (result) {
        write_definition_maps(parser, std::move(result->definitions));
        parser.opsyn_aliases = std::move(result->opsyn_aliases);
        parser.register_aliases = std::move(result->register_aliases);
        // Undo comes before the adding, since it erases by name and could otherwise remove the
        // arm's own labels again.
        undo_labels(parser, snapshot.label_mark);
        for (const ScopedName& label : result->added_labels) {
            add_defined_label(parser, label);
        }
        parser.last_global_label = result->last_global_label;
        parser.scope_uncertain = result->scope_uncertain;
        if (keeps_label_scope(parser)) {
            parser.label_scope = std::move(result->label_scope);
        }
    } else {
        write_definition_maps(parser, std::move(snapshot.definitions));
        parser.opsyn_aliases = std::move(snapshot.opsyn_aliases);
        parser.register_aliases = std::move(snapshot.register_aliases);
        // Labels from undecided arms stop being defined here but stay in the possibly defined set.
        undo_labels(parser, snapshot.label_mark);
        parser.last_global_label = snapshot.last_global_label;
        parser.scope_uncertain = snapshot.scope_uncertain;
        if (keeps_label_scope(parser)) {
            parser.label_scope = std::move(snapshot.label_scope);
        }
    }
    // Without a union no arm was closed, and the snapshot's own set goes back.
    if (macro_names) {
        set_known_macros(parser, std::make_shared<const NameSet>(std::move(*macro_names)));
    } else {
        set_known_macros(parser, snapshot.known_macros);
    }
}

BraceKnowledge take_brace_knowledge(Parser& parser) {
    return {copy_definition_maps(parser), parser.opsyn_aliases};
}

// Register aliases, labels and macro names keep whatever the braces did to them.
void restore_brace_knowledge(Parser& parser, const BraceKnowledge& knowledge) {
    write_definition_maps(parser, knowledge.definitions);
    parser.opsyn_aliases = knowledge.opsyn_aliases;
}

void restore_after_macro_body(Parser& parser, KnowledgeSnapshot& snapshot) {
    write_definition_maps(parser, std::move(snapshot.definitions));
    parser.register_aliases = std::move(snapshot.register_aliases);
    // Must run before the next assignment, which overwrites the body's aliases that this compares
    // against.
    intersect_aliases(snapshot.opsyn_aliases, parser.opsyn_aliases);
    parser.opsyn_aliases = std::move(snapshot.opsyn_aliases);
    // The macro-name set only grows, so the current one holds the
    // snapshot's names and those the body added.
    parser.pending_string.reset();
    parser.register_alias_pending = false;
}

} // namespace asm_core
