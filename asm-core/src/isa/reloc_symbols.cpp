/*
 * Chooses the symbol and addend that a relocation carries, and reports a name that has no
 * declaration. Resolving a target starts from the value's section: named and external sections ask
 * for a symbol picked from the expression, then look that name up in the table, while other
 * sections stay section-relative. The report side works backwards, finding the node that spells
 * the picked name so that the message covers just that name. No state is kept between calls; the
 * symbol table is only read.
 */
#include "asm-core/src/isa/reloc_symbols.hpp"

#include <vector>

#include <fmt/format.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/model/expr_walk.hpp"

namespace asm_core {

std::string pick_reloc_symbol(const Expr& expr, const SymbolTable& symbols, std::string_view scope,
                              bool file_global) {
    // A lone name is the only choice: no list, no lookup. Most relocated
    // operands are one (a JSR or a long immediate to a label).
    if (expr.kind() == ExprKind::Symbol) {
        return std::string(expr.name());
    }
    if (expr.kind() == ExprKind::LocalSymbol) {
        return qualified_local_name(scope, expr.name(), file_global);
    }
    std::vector<std::string> names;
    append_expr_symbol_names(expr, scope, file_global, names);
    if (names.empty()) {
        return {};
    }
    // Order of mention decides between several candidates. With a defined, unexported `a` and an
    // undeclared `b`, `a` is passed over and `b` is returned.
    for (std::string& name : names) {
        const Symbol* symbol = lookup_symbol(symbols, name);
        // The null test must come first, as the other two read the entry.
        if (symbol == nullptr || symbol->exported || symbol->section.is_external()) {
            return std::move(name);
        }
    }
    // Every name is defined here and local to the file, so the first one mentioned stands.
    return std::move(names.front());
}

RelocTarget resolve_reloc_target(std::int64_t offset, SymSection section, const Expr& expr,
                                 const SymbolTable& symbols, std::string_view scope,
                                 bool file_global) {
    RelocTarget target;
    target.section = section;
    // Going through unsigned keeps the low 32 bits: -4 stays -4, and 0x80000000 becomes the
    // negative number with the same bits.
    target.addend = static_cast<std::int32_t>(static_cast<std::uint64_t>(offset));
    if (section.kind == SymSectionKind::Named) {
        std::string name = pick_reloc_symbol(expr, symbols, scope, file_global);
        // When this fails, `symbol` stays unset and the addend remains the full offset from the
        // section's start.
        if (!name.empty() && !is_file_global_qualified(name)) {
            const Symbol* symbol = lookup_symbol(symbols, name);
            std::int64_t value = symbol != nullptr ? symbol->value : 0;
            // The symbol's own value is taken off because the linker adds it back: offset 0x120
            // against a symbol at 0x100 leaves 0x20. A name without an entry counts as 0.
            target.addend = static_cast<std::int32_t>(static_cast<std::uint64_t>(offset - value));
            target.symbol = std::move(name);
        }
    } else if (section.is_external()) {
        std::string name = pick_reloc_symbol(expr, symbols, scope, file_global);
        // The lookup has to precede the move below, which empties `name`. The addend set above is
        // kept unchanged.
        target.implicit_extern = lookup_symbol(symbols, name) == nullptr;
        target.symbol = std::move(name);
    }
    return target;
}

std::optional<std::string> scoped_label_name(const EvalContext& context, const SymbolTerm& term,
                                             std::int32_t wanted_sign) {
    // Testing `term.name` here is what lets both returns below dereference it.
    if (term.kind == term_pc || term.sign != wanted_sign || !term.name) {
        return std::nullopt;
    }
    if (term.kind == term_local) {
        return qualified_local_name(context.scope, *term.name, context.file_global_names());
    }
    return std::string(*term.name);
}

std::string implicit_extern_message(std::string_view name) {
    return fmt::format(
        "'{}' is not declared in this file \u2014 taken as an external for the linker to "
        "resolve. If that is a typo, this is where it went wrong; if it is deliberate, declare "
        "it with `xref {}`.",
        name, name);
}

ExprSpan name_span_in(const Expr& expr, std::string_view name, ExprSpan fallback) {
    const Expr* found = find_expr_node(expr, [&](const Expr& node) {
        // Qualified names end with the local name as written.
        return (node.kind() == ExprKind::Symbol && node.name() == name) ||
               (node.kind() == ExprKind::LocalSymbol && name.ends_with(node.name()));
    });
    // `found` points into `expr`, so the span is copied out while the expression is still alive.
    return found != nullptr ? found->span : fallback;
}

void report_implicit_extern_name(Diagnostics& sink, std::string_view file, const Expr& expr,
                                 std::string_view name, ExprSpan fallback) {
    // Leaving early spares the tree search and the formatting when the category is off.
    if (!reports_category(sink, WarningCategory::ImplicitExtern)) return;
    const ExprSpan span = name_span_in(expr, name, fallback);
    report(sink, ReportLevel::ByCategory, WarningCategory::ImplicitExtern,
           {file, span.start, span.end}, implicit_extern_message(name));
}

} // namespace asm_core
