/*
 * Checks how a relocation gets its symbol: which name is picked from an expression, how a value
 * and its section become a symbol or section plus addend, and how local names are qualified by
 * scope. The tests fill a fresh symbol table, and the declarations in it, not the shape of the
 * expression alone, decide the outcome. Locals are compared with qualified_local_name, so the
 * expectations follow its spelling.
 */
#include "asm-core/src/isa/reloc_symbols.hpp"

#include <gtest/gtest.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {
namespace {

Expr reloc_symbols_sum(Expr a, Expr b) {
    return Expr::binary(BinaryOp::Add, std::move(a), std::move(b));
}

TEST(RelocSymbols, PickedNamePrefersExternalAndGlobalNames) {
    SymbolTable symbols;
    define_symbol_str(symbols, "local", 4, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "global", 8, SymSection::text(), 0, 0);
    declare_exported(symbols, "global");
    Expr expr = reloc_symbols_sum(Expr::symbol("local"), Expr::symbol("global"));
    // The exported name wins although it is the right operand.
    EXPECT_EQ(pick_reloc_symbol(expr, symbols, "", false), "global");
    Expr two_locals = reloc_symbols_sum(Expr::symbol("local"), Expr::local_symbol(".x"));
    // With no exported name present, the right-hand local is picked here, in its scope-qualified
    // form.
    EXPECT_EQ(pick_reloc_symbol(two_locals, symbols, "main", false), qualified_local_name("main", ".x", false));
    // An expression without a name gives an empty string, not an empty optional.
    EXPECT_EQ(pick_reloc_symbol(Expr::integer(3), symbols, "", false), "");

    // A lone name, whatever it names, and the same name inside a tree.
    struct LoneCase {
        Expr expr;
        std::string_view scope;
        bool file_global;
        std::string expected;
    };
    const LoneCase lone[] = {
        {Expr::symbol("local"), "", false, "local"},
        {Expr::symbol("global"), "", false, "global"},
        {Expr::symbol("undefined"), "", false, "undefined"},
        {Expr::local_symbol(".x"), "main", false, qualified_local_name("main", ".x", false)},
        {Expr::local_symbol(".x"), "main", true, qualified_local_name("main", ".x", true)},
    };
    for (const LoneCase& c : lone) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(pick_reloc_symbol(c.expr, symbols, c.scope, c.file_global), c.expected);
        // The case is const and the sum takes its operands by value, so it is given a clone.
        const Expr in_tree = reloc_symbols_sum(clone_expr(c.expr), Expr::integer(2));
        EXPECT_EQ(pick_reloc_symbol(in_tree, symbols, c.scope, c.file_global), c.expected);
    }
}

TEST(RelocSymbols, TargetsOfRelocatableValues) {
    SymbolTable symbols;
    define_symbol_str(symbols, "n", 0x10, SymSection::named(2), 0, 0);
    RelocTarget named = resolve_reloc_target(0x14, SymSection::named(2),
                                             reloc_symbols_sum(Expr::symbol("n"), Expr::integer(4)),
                                             symbols, "", false);
    EXPECT_EQ(named.symbol, "n");
    // The symbol's own value is taken off: 0x14 - 0x10 leaves 4.
    EXPECT_EQ(named.addend, 4);

    RelocTarget text = resolve_reloc_target(0x30, SymSection::text(), Expr::symbol("t"), symbols,
                                            "", false);
    // A text value is relocated against its section, so no symbol is named and the addend is the
    // full 0x30; "t" need not be in the table.
    EXPECT_EQ(text.symbol, std::nullopt);
    EXPECT_EQ(text.section, SymSection::text());
    EXPECT_EQ(text.addend, 0x30);

    RelocTarget external = resolve_reloc_target(0, SymSection::external(), Expr::symbol("undeclared"),
                                                symbols, "", false);
    EXPECT_EQ(external.symbol, "undeclared");
    // The name was never declared, so the target is flagged as an implicit external.
    EXPECT_TRUE(external.implicit_extern);
}

TEST(RelocSymbols, FirstRelocatableSymbolOfImportedNames) {
    SymbolTable symbols;
    define_absolute_symbol_str(symbols, "A", 3, 0, 0);
    Expr sum = reloc_symbols_sum(Expr::symbol("A"), Expr::symbol("B"));
    // A is absolute and B is still undeclared, so neither qualifies.
    EXPECT_EQ(first_relocatable_symbol_in_expr(sum, symbols), std::nullopt);
    declare_imported(symbols, "B");
    // The same tree now yields B, past the absolute A on its left; only the table has changed.
    EXPECT_EQ(first_relocatable_symbol_in_expr(sum, symbols), "B");
}

TEST(RelocSymbols, ScopedNamesOfDifferenceTerms) {
    PassState state;
    // Set before the context is made from this state; it supplies the main that qualifies .loc
    // below.
    state.model.global_scope = "main";
    EvalContext context = make_location_context(state, 0);
    SymbolTerm minus{term_local, -1, ".loc"};
    // The last argument is the wanted sign: a term of the other sign gives no name.
    EXPECT_EQ(scoped_label_name(context, minus, 1), std::nullopt);
    EXPECT_EQ(scoped_label_name(context, minus, -1), qualified_local_name("main", ".loc", false));
    EXPECT_EQ(scoped_label_name(context, SymbolTerm{term_global, 1, "L1"}, 1), "L1");
    // The sign matches, but a program-counter term has no name to return.
    EXPECT_EQ(scoped_label_name(context, SymbolTerm{term_pc, 1, std::nullopt}, 1), std::nullopt);
}

} // namespace
} // namespace asm_core
