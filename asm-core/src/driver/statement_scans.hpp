#pragma once

// Two scans over a parsed statement list that the assembler entry runs
// before the passes: whether an OPSYN statement occurs anywhere (such a
// list is not lowered ahead of the passes, since an alias can change what
// any later mnemonic means), and the mark on every one-operand instruction
// whose target label is defined right behind it.

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_set>

#include "asm-core/src/model/statement.hpp"

namespace asm_core {

// Whether the statement is an OPSYN or a block holding one at any depth.
bool contains_opsyn(const Statement& statement);
bool list_contains_opsyn(const StatementList& statements);

// Sets `target_follows` on every instruction with one plain-label
// operand whose label is defined by the statements right after it, with
// nothing between that emits or moves the location.
void mark_target_follows(StatementList& statements);

// `mark_target_follows` over a list that holds no block, taken in parts
// while the list is still parsed: marks the statements of `statements` from
// `from` on, up to the first whose look-ahead reaches past the end of
// `statements`, and answers that statement's index (the size when none
// does). With `complete`, `statements` is the whole list, a look-ahead that
// reaches its end leaves no mark, and the answer is the size.
std::size_t mark_target_follows_from(std::span<Statement> statements, std::size_t from,
                                     bool complete);

using BlockNameSet = std::unordered_set<std::string_view>;

// The names of macro definitions (and their labels) at any depth.
void collect_block_names(const StatementList& statements, BlockNameSet& names);
void mark_branches_to_next_label(StatementList& statements, const BlockNameSet& names);

} // namespace asm_core
