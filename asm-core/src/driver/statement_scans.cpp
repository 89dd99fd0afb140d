/*
 * Scans parsed statement lists for two facts: whether an OPSYN occurs at any block depth, and
 * which branches are followed by their own target label with nothing emitted in between. The walks
 * into nested blocks use an explicit stack instead of recursion. A whole tree is marked in two
 * steps, first collecting macro names and then looking ahead from each branch within its own list.
 * The incremental variant works on one flat run of statements and returns the index to resume
 * from. Both share the same target and look-ahead helpers and store the result in the instruction
 * body.
 */
#include "asm-core/src/driver/statement_scans.hpp"

#include <array>
#include <span>
#include <vector>

namespace asm_core {

namespace {

// What the look-ahead after a branch does at a statement of each kind:
// stop (the statement emits or moves the location), pass over it, or pass
// over it without looking at its labels (definitions name values, not
// places).
enum class LookAhead : std::uint8_t {
    Stop,
    Pass,
    PassLabelBlind,
};

// Kinds not listed keep Stop, so a forgotten kind costs a mark rather than producing a wrong one.
// The numbers are StatementKind values: inserting or reordering enumerators shifts their meaning,
// and the assertions below pin only four of them.
constexpr std::array<LookAhead, statement_kind_count> look_ahead_roles = [] {
    std::array<LookAhead, statement_kind_count> roles{};
    roles.fill(LookAhead::Stop);
    // Both ends are included: pass(7, 14) sets eight kinds and pass(52, 52) one.
    auto pass = [&](int first, int last) {
        for (int kind = first; kind <= last; ++kind) {
            roles[static_cast<std::size_t>(kind)] = LookAhead::Pass;
        }
    };
    pass(7, 14);
    pass(22, 39);
    pass(41, 45);
    pass(52, 52);
    pass(54, 62);
    pass(64, 65);
    pass(67, 68);
    pass(72, 73);
    // This has to follow the ranges above, because 10 to 13 lie within 7 to 14 and 37 to 39 within
    // 22 to 39; run earlier, these entries would be overwritten with Pass.
    for (int kind : {10, 11, 12, 13, 37, 38, 39}) {
        roles[static_cast<std::size_t>(kind)] = LookAhead::PassLabelBlind;
    }
    return roles;
}();
static_assert(look_ahead_roles[static_cast<std::size_t>(StatementKind::Instruction)] ==
              LookAhead::Stop);
static_assert(look_ahead_roles[static_cast<std::size_t>(StatementKind::Conditional)] ==
              LookAhead::Stop);
static_assert(look_ahead_roles[static_cast<std::size_t>(StatementKind::LeadingLabels)] ==
              LookAhead::Pass);
static_assert(look_ahead_roles[static_cast<std::size_t>(StatementKind::Opsyn)] ==
              LookAhead::PassLabelBlind);

// The block kinds whose nested lists the scans enter, as a row per kind:
// the scans ask it of every statement.
constexpr std::array<bool, statement_kind_count> scanned_blocks = [] {
    std::array<bool, statement_kind_count> blocks{};
    for (const StatementKind kind :
         {StatementKind::MacroDefinition, StatementKind::Repeat, StatementKind::RepeatUntil,
          StatementKind::While, StatementKind::Irp, StatementKind::Irpc,
          StatementKind::Conditional}) {
        blocks[static_cast<std::size_t>(kind)] = true;
    }
    return blocks;
}();

bool is_scanned_block(StatementKind kind) noexcept {
    return scanned_blocks[static_cast<std::size_t>(kind)];
}

// The plain label a qualifying instruction targets.
struct ScannedBranchTarget {
    // A view that owns nothing, so a target must not outlive the statement it was read from.
    std::string_view name;
    // Kept beside the name because a local and a non-local label with equal text are different
    // targets.
    bool local = false;
};

// Both marking scans read every statement through these two: they are
// built into each rather than called.
[[gnu::always_inline]] inline std::optional<ScannedBranchTarget> branch_target(
    const Statement& statement) {
    // Null for a statement that is no instruction, so callers may pass any kind without testing it
    // first.
    const auto* instruction = body_payload<InstructionBody>(statement.body);
    if (instruction == nullptr || !instruction->operands.holds(1)) {
        return std::nullopt;
    }
    const Operand& operand = instruction->operands[0];
    const Expr* address = nullptr;
    if (const auto* absolute = operand_payload<AbsoluteOperand>(operand)) {
        address = &absolute->addr;
    } else if (const auto* short_absolute = operand_payload<AbsoluteShortOperand>(operand)) {
        address = &short_absolute->addr;
    }
    if (address == nullptr) {
        return std::nullopt;
    }
    // Only an address that is a bare symbol qualifies; an expression of any other kind gives no
    // target and the branch stays unmarked.
    if (address->kind() == ExprKind::Symbol) {
        return ScannedBranchTarget{address->name(), false};
    }
    if (address->kind() == ExprKind::LocalSymbol) {
        return ScannedBranchTarget{address->name(), true};
    }
    return std::nullopt;
}

enum class LookOutcome : std::uint8_t { Mark, Stop, GoOn };

// Decides what one following statement means for the branch. Labels are tested before the role,
// because a label stands ahead of whatever its statement emits: an instruction has the role Stop,
// yet one carrying the target label gives Mark.
[[gnu::always_inline]] inline LookOutcome look_at(const Statement& next,
                                                 const ScannedBranchTarget& target,
                                                 const BlockNameSet& names) {
    const LookAhead role = look_ahead_roles[static_cast<std::size_t>(next.kind())];
    if (role == LookAhead::PassLabelBlind) {
        return LookOutcome::GoOn;
    }
    const Label& head = next.head();
    // Tested ahead of the label match, so a macro call whose local head is also a collected block
    // name ends the search even when that text equals the target.
    if (next.kind() == StatementKind::MacroCall && head.present() && head.local != 0 &&
        names.contains(head.text)) {
        return LookOutcome::Stop;
    }
    if (head.present()) {
        const bool local = head.local != 0;
        if (local == target.local && head.text == target.name) {
            return LookOutcome::Mark;
        }
        // A non-local head label ends the search for a local target, since the same local name
        // beyond it may denote another place.
        if (target.local && !local) {
            return LookOutcome::Stop;
        }
    }
    for (const Label& label : next.labels()) {
        if ((label.local != 0) == target.local && label.text == target.name) {
            return LookOutcome::Mark;
        }
    }
    // Label-blind kinds have returned already, so only Pass and Stop reach this line.
    return role == LookAhead::Pass ? LookOutcome::GoOn : LookOutcome::Stop;
}

} // namespace

bool contains_opsyn(const Statement& statement) {
    // Most statements are neither OPSYN nor a block: they are answered
    // without the walk's stack.
    if (statement.kind() == StatementKind::Opsyn) {
        return true;
    }
    if (!is_scanned_block(statement.kind())) {
        return false;
    }
    // An explicit stack keeps deeply nested blocks from using up the call stack.
    std::vector<const Statement*> pending{&statement};
    while (!pending.empty()) {
        const Statement* current = pending.back();
        pending.pop_back();
        if (current->kind() == StatementKind::Opsyn) {
            return true;
        }
        if (!is_scanned_block(current->kind())) {
            continue;
        }
        // The second list is pushed first so that the first is looked at
        // first.
        const auto lists = nested_statement_lists(current->body);
        // The stack pops the last entry first, so pushing in reverse makes the walk follow source
        // order. The answer does not depend on it, only how soon an early OPSYN is found.
        for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
            if (*list == nullptr) {
                continue;
            }
            for (auto it = (*list)->rbegin(); it != (*list)->rend(); ++it) {
                pending.push_back(&*it);
            }
        }
    }
    return false;
}

bool list_contains_opsyn(const StatementList& statements) {
    // The walk is entered only for the blocks, which few statements are.
    for (const Statement& statement : statements) {
        const StatementKind kind = statement.kind();
        if (kind == StatementKind::Opsyn || (is_scanned_block(kind) && contains_opsyn(statement))) {
            return true;
        }
    }
    return false;
}

// Gathers macro names from every depth, including definitions inside other macros and
// conditionals. Blocks of other kinds add no name of their own but are still entered.
void collect_block_names(const StatementList& statements, BlockNameSet& names) {
    std::vector<const StatementList*> pending{&statements};
    while (!pending.empty()) {
        const StatementList* list = pending.back();
        pending.pop_back();
        for (const Statement& statement : *list) {
            if (!is_scanned_block(statement.kind())) {
                continue;
            }
            // A definition may carry a name in its body, in its head label or in both, and each
            // one present is added.
            if (const auto* macro = body_payload<MacroDefinitionBody>(statement.body)) {
                if (!macro->name.empty()) {
                    names.insert(macro->name);
                }
                if (statement.head().present()) {
                    names.insert(statement.head().text);
                }
            }
            for (const StatementList* nested : nested_statement_lists(statement.body)) {
                if (nested != nullptr) {
                    pending.push_back(nested);
                }
            }
        }
    }
}

void mark_branches_to_next_label(StatementList& statements, const BlockNameSet& names) {
    // Each list is scanned on its own: the look-ahead never leaves it.
    std::vector<StatementList*> pending{&statements};
    while (!pending.empty()) {
        const std::span<Statement> list = *pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < list.size(); ++i) {
            Statement& statement = list[i];
            const StatementKind kind = statement.kind();
            // Only an instruction may target a label; of the rest, only
            // blocks are looked into.
            if (kind != StatementKind::Instruction) {
                if (is_scanned_block(kind)) {
                    for (StatementList* nested : nested_statement_lists(statement.body)) {
                        if (nested != nullptr) {
                            pending.push_back(nested);
                        }
                    }
                }
                continue;
            }
            const std::optional<ScannedBranchTarget> target = branch_target(statement);
            if (!target) {
                continue;
            }
            // Running off the end of the list leaves the branch unmarked, so a branch that ends a
            // conditional's list is not matched with a label placed after the conditional.
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                const LookOutcome outcome = look_at(list[j], *target, names);
                // The payload is not null here, since the target was read from this same body. The
                // flag is only set, never cleared, by these scans.
                if (outcome == LookOutcome::Mark) {
                    body_payload<InstructionBody>(statement.body)->set_target_follows(1);
                }
                if (outcome != LookOutcome::GoOn) {
                    break;
                }
            }
        }
    }
}

// Scans from the given index and returns where the next call should start. Take a branch and one
// passed-over statement with complete false: the result is 0. Once the target label is appended as
// a third statement, a call from 0 marks the branch and returns 3. Nested blocks are not entered.
std::size_t mark_target_follows_from(std::span<Statement> statements, std::size_t from,
                                     bool complete) {
    // With an empty set, the macro call rule in look_at does not apply here.
    const BlockNameSet no_names;
    for (std::size_t i = from; i < statements.size(); ++i) {
        Statement& statement = statements[i];
        const std::optional<ScannedBranchTarget> target = branch_target(statement);
        if (!target) {
            continue;
        }
        // Declared outside the loop because its final value tells the two endings apart: a break
        // leaves j below the size, even on the last statement, while running out leaves it equal.
        std::size_t j = i + 1;
        for (; j < statements.size(); ++j) {
            const LookOutcome outcome = look_at(statements[j], *target, no_names);
            if (outcome == LookOutcome::Mark) {
                body_payload<InstructionBody>(statement.body)->set_target_follows(1);
            }
            if (outcome != LookOutcome::GoOn) {
                break;
            }
        }
        // The branch is still undecided, as its label may be among statements yet to come. Later
        // branches are left too, because resuming at i covers them again.
        if (j == statements.size() && !complete) {
            return i;
        }
    }
    return statements.size();
}

// Names are collected from the whole tree before any marking, so a macro defined after a branch is
// already known when that branch is looked at.
void mark_target_follows(StatementList& statements) {
    BlockNameSet names;
    collect_block_names(statements, names);
    mark_branches_to_next_label(statements, names);
}

} // namespace asm_core
