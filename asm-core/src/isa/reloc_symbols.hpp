#pragma once

// What a relocation or a sizing slot names: the symbol picked from an
// expression, the target (symbol or section) and addend of a relocatable
// value, the full names of the terms of a symbol difference, and the message
// for a difference that the object container cannot carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/sym_section.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct SymbolTable;

// The name a relocation of the expression names: the first name mentioned
// (local names qualified under `scope`) that the table lacks, binds globally
// or holds as an external; failing that the first name; "" without names.
std::string pick_reloc_symbol(const Expr& expr, const SymbolTable& symbols, std::string_view scope,
                              bool file_global);

struct RelocTarget {
    std::optional<std::string> symbol;  // none: relative to `section`
    SymSection section;
    std::int32_t addend = 0;
    bool implicit_extern = false;  // the name has no entry: taken as an external

    friend bool operator==(const RelocTarget&, const RelocTarget&) = default;
};

// The target of a relocatable value at `offset` in `section`. Built-in
// sections are referred to as sections; a named section through the picked
// symbol unless that is empty or file-global (".L"); externals by name.
RelocTarget resolve_reloc_target(std::int64_t offset, SymSection section, const Expr& expr,
                                 const SymbolTable& symbols, std::string_view scope,
                                 bool file_global);

// The full name of a term of a symbol difference when it has the wanted sign
// (+1 added, -1 subtracted): a plain name as it is, a local name qualified
// under the context's scope; none for the location counter.
std::optional<std::string> scoped_label_name(const EvalContext& context, const SymbolTerm& term,
                                             std::int32_t wanted_sign);

// "'x' is not declared in this file — taken as an external ..."
std::string implicit_extern_message(std::string_view name);

// The span of the name node of `expr` that `name` was picked from (a local
// name matched under its scope qualification); `fallback` when no node
// spells it, so that a report about one name covers that name.
ExprSpan name_span_in(const Expr& expr, std::string_view name, ExprSpan fallback);

// The implicit-extern report for `name` at its place in `expr`, when the
// sink keeps that category.
void report_implicit_extern_name(Diagnostics& sink, std::string_view file, const Expr& expr,
                                 std::string_view name, ExprSpan fallback);

} // namespace asm_core
