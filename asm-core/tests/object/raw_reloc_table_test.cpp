#include "asm-core/src/object/raw_reloc_table.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {
namespace {

SectionReloc raw_table_reloc(std::uint32_t offset, RelocKind kind,
                             std::optional<std::string> symbol = std::nullopt) {
    SectionReloc reloc;
    reloc.offset = offset;
    reloc.kind = kind;
    reloc.symbol = std::move(symbol);
    reloc.target_section = SymSection::text();
    return reloc;
}

TEST(RawRelocTable, OffsetsOfSectionRelativeLongs) {
    SectionState sections;
    std::vector<std::uint8_t> out;
    write_raw_reloc_table(sections, out);
    EXPECT_TRUE(out.empty()) << "no entry, no terminator";

    sections.text.bytes.assign(0x20, 0);
    sections.text.relocs.push_back(raw_table_reloc(8, RelocKind::Abs32));
    sections.text.relocs.push_back(raw_table_reloc(12, RelocKind::Abs32, "ext"));
    sections.text.relocs.push_back(raw_table_reloc(16, RelocKind::Pc32));
    sections.data.relocs.push_back(raw_table_reloc(4, RelocKind::Abs32));
    push_raw_reloc_offset(sections, 8);  // recorded twice: listed once
    write_raw_reloc_table(sections, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 8, 0, 0, 0, 0x24, 0xFF, 0xFF, 0xFF, 0xFF}));
}

class RawRelocLongTest : public ::testing::Test {
protected:
    PassState state;

    void SetUp() override {
        define_absolute_symbol_str(state.symbols, "S", 0x1000, 0, 0);
        state.symbols.value_overrides.insert_or_assign("S", 0x1000 + raw_reloc_shift);
    }

    EvalContext raw_context() {
        EvalContext context = make_location_context(state, 1);
        context.use_value_overrides = 1;
        context.raw_reloc_mode = 1;
        return context;
    }
};

TEST_F(RawRelocLongTest, LongThatMovesWithTheImageIsEmittedBaseFree) {
    emit_word(state.sections, 0x4E71);
    Expr plus_four = Expr::binary(BinaryOp::Add, Expr::symbol("S"), Expr::integer(4));
    EXPECT_TRUE(emit_raw_relocatable_long(state.sections, plus_four, raw_context()));
    EXPECT_EQ(state.sections.text.bytes,
              (std::vector<std::uint8_t>{0x4E, 0x71, 0x00, 0x00, 0x10, 0x04}));
    EXPECT_EQ(state.sections.raw_reloc_offsets, (std::vector<std::uint32_t>{2}));

    // S*2 moves by twice the shift: left to the caller.
    Expr doubled = Expr::binary(BinaryOp::Mul, Expr::symbol("S"), Expr::integer(2));
    EXPECT_FALSE(emit_raw_relocatable_long(state.sections, doubled, raw_context()));
    // Outside the raw-relocation mode nothing is recognised.
    EXPECT_FALSE(emit_raw_relocatable_long(state.sections, plus_four, make_location_context(state, 1)));
    EXPECT_EQ(state.sections.text.bytes.size(), 6u);
}

TEST_F(RawRelocLongTest, FoldingOverPlainValues) {
    Expr negated = Expr::unary(UnaryOp::Neg, Expr::symbol("S"));
    EXPECT_EQ(fold_absolute_expr(state.symbols, negated), -0x1000);
    Expr quotient = Expr::binary(BinaryOp::Div, Expr::symbol("S"), Expr::integer(0));
    EXPECT_EQ(fold_absolute_expr(state.symbols, quotient), std::nullopt);
    Expr overflow = Expr::binary(BinaryOp::Mul, Expr::integer(INT64_MAX), Expr::integer(2));
    EXPECT_EQ(fold_absolute_expr(state.symbols, overflow), std::nullopt);
    Expr unknown = Expr::binary(BinaryOp::Add, Expr::symbol("T"), Expr::integer(2));
    EXPECT_EQ(fold_absolute_expr(state.symbols, unknown), std::nullopt);
    EXPECT_TRUE(references_shifted_symbol(state.symbols, negated));
    EXPECT_FALSE(references_shifted_symbol(state.symbols, unknown));
}

} // namespace
} // namespace asm_core
