#include "asm-core/src/model/statement.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"

namespace asm_core {
namespace {

Label label(std::string_view text) {
    return Label{text, 0, static_cast<std::uint32_t>(text.size()), 0, LabelKind::Plain};
}

TEST(Statement, BodiesHoldTheirKindAndPayload) {
    // An in-place payload and a boxed one both come back under their kind.
    Statement equ(make_body(EquateBody{0, "count", Expr::integer(5)}), Label{}, 0, 9);
    EXPECT_EQ(equ.kind(), StatementKind::Equate);
    ASSERT_NE(body_payload<EquateBody>(equ.body), nullptr);
    EXPECT_EQ(body_payload<EquateBody>(equ.body)->value.int_value(), 5);
    EXPECT_EQ(body_payload<AssignBody>(equ.body), nullptr);

    Statement fill(make_body(FillBody{Expr::integer(3), Expr::integer(1), Expr::integer(0xFF)}),
                   Label{}, 0, 0);
    EXPECT_EQ(fill.kind(), StatementKind::Fill);
    EXPECT_EQ(body_payload<FillBody>(fill.body)->value.int_value(), 0xFF);
    EXPECT_TRUE(std::holds_alternative<Box<FillBody>>(fill.body));

    InstructionBody instruction;
    instruction.mnemonic = "moveq";
    std::vector<Operand> operands;
    operands.push_back(Operand::make(ImmediateOperand{Expr::integer(1)}, {6, 8}));
    operands.push_back(Operand::make(DataRegisterOperand{0}, {9, 11}));
    instruction.operands = std::move(operands);
    Statement moveq(make_body(std::move(instruction)), Label{}, 0, 11);
    const auto* payload = body_payload<InstructionBody>(moveq.body);
    ASSERT_NE(payload, nullptr);
    ASSERT_EQ(payload->operands.size(), 2u);
    EXPECT_EQ(payload->operands[0].kind(), OperandKind::Immediate);
    EXPECT_EQ(operand_payload<DataRegisterOperand>(payload->operands[1])->reg, 0);
    EXPECT_EQ(operand_payload<ImmediateOperand>(payload->operands[1]), nullptr);
    EXPECT_EQ(payload->target_follows(), 0);
    EXPECT_FALSE(payload->size().has_value());

    // The boxed operand forms read like the others.
    IndexedOperand indexed;
    indexed.disp = Expr::integer(8);
    indexed.index.scale = 4;
    Operand operand = Operand::make(std::move(indexed), {0, 12});
    EXPECT_EQ(operand.kind(), OperandKind::Indexed);
    EXPECT_EQ(operand_payload<IndexedOperand>(operand)->index.scale, 4);
}

// An equate's name and its REG flag share a word of the boxed record: each
// reads back as it was set, whatever the other holds, for names of every
// length a source may write.
TEST(Statement, EquateNameAndRegFlagReadBackApart) {
    const std::string long_name(70000, 'q');
    const std::string_view names[] = {"", "x", "count", long_name};
    for (const std::string_view name : names) {
        for (const std::uint8_t reg : {std::uint8_t{0}, std::uint8_t{1}}) {
            SCOPED_TRACE(std::to_string(name.size()) + " " + std::to_string(reg));
            EquateBody body(reg, name, Expr::integer(7));
            EXPECT_EQ(body.name(), name);
            EXPECT_EQ(body.name().data(), name.data());
            EXPECT_EQ(body.is_reg, reg);
            body.set_name("other");
            EXPECT_EQ(body.name(), "other");
            EXPECT_EQ(body.is_reg, reg);
            body.is_reg = 1 - reg;
            body.set_name(name);
            EXPECT_EQ(body.name(), name);
            EXPECT_EQ(body.is_reg, 1 - reg);
            Statement statement(make_body(std::move(body)), Label{}, 0, 1);
            const auto* held = body_payload<EquateBody>(statement.body);
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->name(), name);
            EXPECT_EQ(held->value.int_value(), 7);
        }
    }
}

// Equates written every way the parser reads them, used by an instruction
// after them: the bytes show the value each name stands for.
TEST(Statement, EquatesAssembleToTheirValues) {
    const std::string long_name(70000, 'n');
    struct Case {
        std::string source;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"e1\tequ\t5\n\tmove.w\t#e1,d0\n", {0x30, 0x3C, 0x00, 0x05}},
        {"e2:\tequ\t7\n\tmove.w\t#e2,d1\n", {0x32, 0x3C, 0x00, 0x07}},
        {"e3\t=\t9\n\tmove.w\t#e3,d0\n", {0x30, 0x3C, 0x00, 0x09}},
        {"v\tset\t1\n\tmove.w\t#v,d0\nv\tset\t2\n\tmove.w\t#v,d0\n",
         {0x30, 0x3C, 0x00, 0x01, 0x30, 0x3C, 0x00, 0x02}},
        {long_name + "\tequ\t3\n\tmove.w\t#" + long_name + ",d0\n", {0x30, 0x3C, 0x00, 0x03}},
        {"def\tmacro\n\\1\tequ\t\\2\n\tendm\n\tdef\txx,4\n\tmove.w\t#xx,d0\n",
         {0x30, 0x3C, 0x00, 0x04}},
        {"top:\n.k\tequ\t6\n\tmove.w\t#.k,d0\n", {0x30, 0x3C, 0x00, 0x06}},
        {"e4\tequ\t2\ne5\tequ\te4*3\n\tmove.w\t#e5,d0\n", {0x30, 0x3C, 0x00, 0x06}},
        {"regs\treg\td0-d1/a0\n\tmovem.l\tregs,-(sp)\n", {0x48, 0xE7, 0xC0, 0x80}},
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.size() > 200 ? c.source.substr(0, 40) : c.source);
        const auto bytes = assemble_to_bytes_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
    }
}

TEST(Statement, ExtraLabelsFollowTheHead) {
    Statement statement(make_body(MacroCallBody{}), label("a"), 0, 9);
    EXPECT_TRUE(statement.labels().empty());
    statement.add_extra_label(label("b"));
    statement.add_extra_label(label("c"));
    EXPECT_EQ(statement.head().text, "a");
    ASSERT_EQ(statement.labels().size(), 2u);
    EXPECT_EQ(statement.labels()[1].text, "c");
    EXPECT_FALSE(Label{}.present());
}

// Labels live out of line: a statement without one must read as unlabelled,
// and extra labels may arrive on a statement that has no head.
TEST(Statement, LabelsOutOfLineReadLikeInPlace) {
    Statement plain(make_body(EvenBody{}), Label{}, 3, 7);
    EXPECT_FALSE(plain.head().present());
    EXPECT_TRUE(plain.head().text.empty());
    EXPECT_TRUE(plain.labels().empty());

    Statement extras_only(make_body(MacroCallBody{}), Label{}, 0, 4);
    auto extra = std::make_unique<std::vector<Label>>();
    extra->push_back(label("b"));
    extras_only.set_extra_labels(std::move(extra));
    EXPECT_FALSE(extras_only.head().present());
    ASSERT_EQ(extras_only.labels().size(), 1u);
    EXPECT_EQ(extras_only.labels()[0].text, "b");

    // A moved statement takes its labels along.
    Statement moved(make_body(EvenBody{}), label("x"), 0, 1);
    Statement taken = std::move(moved);
    EXPECT_EQ(taken.head().text, "x");
    EXPECT_EQ(taken.start, 0u);
    EXPECT_EQ(taken.end, 1u);
}

// The pointer to further labels sits in the head label's spare tail bytes:
// every field of the head must read back as written beside it, whether the
// further labels come one by one, as a list, or are replaced by none.
TEST(Statement, HeadLabelFieldsStayBesideFurtherLabels) {
    Label head{"head_label", 0xFFFF'FFF0u, 0xFFFF'FFFEu, 1, LabelKind::DoubleColon};
    Statement statement(make_body(MacroCallBody{}), head, 5, 6);
    const auto head_is_intact = [&] {
        const Label& read = statement.head();
        EXPECT_EQ(read.text, "head_label");
        EXPECT_EQ(read.start, 0xFFFF'FFF0u);
        EXPECT_EQ(read.end, 0xFFFF'FFFEu);
        EXPECT_EQ(read.local, 1);
        EXPECT_EQ(read.kind, LabelKind::DoubleColon);
    };
    head_is_intact();
    statement.add_extra_label(label("b"));
    head_is_intact();
    auto replacement = std::make_unique<std::vector<Label>>();
    replacement->push_back(label("c"));
    replacement->push_back(label("d"));
    statement.set_extra_labels(std::move(replacement));
    head_is_intact();
    ASSERT_EQ(statement.labels().size(), 2u);
    EXPECT_EQ(statement.labels()[1].text, "d");
    Statement taken = std::move(statement);
    ASSERT_EQ(taken.labels().size(), 2u);
    EXPECT_EQ(taken.head().kind, LabelKind::DoubleColon);
    taken.set_extra_labels(nullptr);
    EXPECT_TRUE(taken.labels().empty());
    EXPECT_EQ(taken.head().end, 0xFFFF'FFFEu);
}

// The labels pointer and the span sit in the body's spare tail bytes:
// replacing the body by one of another kind, in place or boxed, must leave
// them alone, and move-assignment hands the labels over (the ones it
// replaces are freed: the sanitizer build checks for leaks).
TEST(Statement, BodyChangesLeaveLabelsAndSpanAlone) {
    auto instruction = [] {
        InstructionBody body;
        body.mnemonic = "moveq";
        std::vector<Operand> operands;
        operands.push_back(Operand::make(ImmediateOperand{Expr::integer(-1)}, {6, 8}));
        operands.push_back(Operand::make(DataRegisterOperand{7}, {9, 11}));
        body.operands = std::move(operands);
        body.set_size(m68k::OpSize::Long);
        body.set_target_follows(1);
        return make_body(std::move(body));
    };
    struct Case {
        const char* name;
        StatementBody body;
    };
    std::vector<Case> cases;
    cases.push_back({"instruction", instruction()});
    cases.push_back({"boxed equate", make_body(EquateBody{0, "n", Expr::integer(5)})});
    cases.push_back({"reserve", make_body(ReserveSpaceBody{m68k::OpSize::Word, Expr::integer(4)})});
    cases.push_back({"section", make_body(SectionSwitchBody{BuiltinSection::Bss})});
    cases.push_back({"data in place", [] {
                          std::vector<Expr> items;
                          items.push_back(Expr::integer(1));
                          DataConstantsBody data;
                          data.items = ExprList(std::move(items));
                          data.size = m68k::OpSize::Byte;
                          return make_body(std::move(data));
                      }()});
    cases.push_back({"names", make_body(ExportSymbolsBody{{"a", "b", "c"}})});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Statement statement(instruction(), label("head"), 0xFFFFFFF0u, 0xFFFFFFFFu);
        statement.add_extra_label(label("extra"));
        statement.body = std::move(c.body);
        EXPECT_EQ(statement.head().text, "head");
        ASSERT_EQ(statement.labels().size(), 1u);
        EXPECT_EQ(statement.labels()[0].text, "extra");
        EXPECT_EQ(statement.start, 0xFFFFFFF0u);
        EXPECT_EQ(statement.end, 0xFFFFFFFFu);

        statement.body = instruction();
        const auto* fields = body_payload<InstructionBody>(statement.body);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->mnemonic, "moveq");
        EXPECT_EQ(fields->size(), m68k::OpSize::Long);
        EXPECT_EQ(fields->target_follows(), 1);
        ASSERT_EQ(fields->operands.size(), 2u);
        EXPECT_EQ(operand_payload<DataRegisterOperand>(fields->operands[1])->reg, 7);
        EXPECT_EQ(statement.head().text, "head");
        EXPECT_EQ(statement.end, 0xFFFFFFFFu);
    }

    Statement labelled(make_body(EvenBody{}), label("old"), 1, 2);
    labelled = Statement(make_body(OddBody{}), label("new"), 3, 4);
    EXPECT_EQ(labelled.kind(), StatementKind::Odd);
    EXPECT_EQ(labelled.head().text, "new");
    EXPECT_EQ(labelled.start, 3u);
    labelled = Statement(make_body(EvenBody{}), Label{}, 5, 6);
    EXPECT_FALSE(labelled.head().present());
    EXPECT_TRUE(labelled.labels().empty());
    EXPECT_EQ(labelled.end, 6u);

    // A growing list moves every statement it holds.
    StatementList list;
    for (std::uint32_t index = 0; index < 100; ++index) {
        const bool named = index % 3 == 0;
        list.emplace_back(make_body(SectionSwitchBody{builtin_sections[index % 3]}),
                          named ? label("l") : Label{}, index, index + 1);
    }
    for (std::uint32_t index = 0; index < 100; ++index) {
        EXPECT_EQ(list[index].head().present(), index % 3 == 0);
        EXPECT_EQ(body_payload<SectionSwitchBody>(list[index].body)->section,
                  builtin_sections[index % 3]);
        EXPECT_EQ(list[index].start, index);
        EXPECT_EQ(list[index].end, index + 1);
    }
}

// A DC statement's items and size are held in the body itself: its size
// sits in the spare tail of the items, before the kind byte and the labels
// pointer, and all of them must survive the moves of a growing list.
TEST(Statement, DataItemsAndSizeMoveWithTheStatement) {
    struct Case {
        const char* name;
        std::size_t count;
        OptionalSize size;
    };
    const Case cases[] = {
        {"no items, no size", 0, std::nullopt},
        {"one byte item", 1, m68k::OpSize::Byte},
        {"many long items", 40, m68k::OpSize::Long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatementList list;
        for (std::uint32_t index = 0; index < 50; ++index) {
            DataConstantsBody data;
            data.items = ExprList::made_in_place(c.count, [&](std::size_t i) {
                const auto at = static_cast<std::uint32_t>(i);
                return i % 2 == 0 ? Expr::integer(static_cast<std::int64_t>(index * 100 + i), {at, at + 1})
                                  : Expr::symbol("name", {at, at + 4});
            });
            data.size = c.size;
            list.emplace_back(make_body(std::move(data)), index % 2 == 0 ? label("l") : Label{},
                              index, index + 1);
        }
        for (std::uint32_t index = 0; index < 50; ++index) {
            const auto* data = body_payload<DataConstantsBody>(list[index].body);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->size, c.size);
            ASSERT_EQ(data->items.size(), c.count);
            for (std::size_t i = 0; i < c.count; ++i) {
                const Expr& item = data->items[i];
                EXPECT_EQ(item.span.start, i);
                if (i % 2 == 0) {
                    EXPECT_EQ(item.int_value(), static_cast<std::int64_t>(index * 100 + i));
                } else {
                    EXPECT_EQ(item.name(), "name");
                }
            }
            EXPECT_EQ(list[index].head().present(), index % 2 == 0);
            EXPECT_EQ(list[index].end, index + 1);
        }
    }
}

// An operation name is kept as an address and a 16-bit length in one word.
TEST(Statement, PackedMnemonicReadsAsItsText) {
    const std::string longest(PackedText::max_length, 'x');
    const PackedText packed(longest);
    EXPECT_EQ(packed.data(), longest.data());
    EXPECT_EQ(packed.size(), PackedText::max_length);
    EXPECT_EQ(packed, std::string_view(longest));
    const std::string_view text = PackedText(std::string_view(longest).substr(3, 2));
    EXPECT_EQ(text.data(), longest.data() + 3);
    EXPECT_EQ(text.size(), 2u);
    EXPECT_TRUE(PackedText().empty());
    EXPECT_EQ(PackedText(), std::string_view());
    EXPECT_FALSE(PackedText("nop") == "nopx");
}

// The operands of an instruction: moved in order into one block, empty
// without storage, moved out whole.
TEST(Statement, OperandListKeepsOrderAndMovesWhole) {
    OperandList none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.begin(), none.end());

    std::vector<Operand> parsed;
    for (std::uint8_t reg = 0; reg < 5; ++reg) {
        parsed.push_back(Operand::make(DataRegisterOperand{reg}, {reg, reg}));
    }
    parsed.push_back(Operand::make(ImmediateOperand{Expr::symbol("name")}, {9, 13}));
    OperandList list(std::move(parsed));
    ASSERT_EQ(list.size(), 6u);
    for (std::uint8_t reg = 0; reg < 5; ++reg) {
        EXPECT_EQ(operand_payload<DataRegisterOperand>(list[reg])->reg, reg);
    }
    EXPECT_EQ(operand_payload<ImmediateOperand>(list.back())->value.name(), "name");
    std::span<const Operand> view = list;
    EXPECT_EQ(view.size(), 6u);

    OperandList taken = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(taken.size(), 6u);
    // Dropping the first operand keeps the rest in order.
    taken = OperandList(std::span<Operand>(taken).subspan(1));
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(operand_payload<DataRegisterOperand>(taken.front())->reg, 1);
}

// Moving the operands to another lane keeps them, their order and the
// marks beside them, for lists that count in the word and in the block.
TEST(Statement, OperandListMovedToAnotherLaneKeepsOperandsAndMarks) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}, OperandList::counted_in_block}) {
        SCOPED_TRACE(count);
        InstructionBody instruction;
        std::vector<Operand> parsed;
        for (std::size_t at = 0; at < count; ++at) {
            const auto reg = static_cast<std::uint8_t>(at % 8);
            parsed.push_back(Operand::make(DataRegisterOperand{reg}, {0, 2}));
        }
        parsed.back() = Operand::absolute(false, Expr::symbol("target"), {4, 10});
        instruction.operands = OperandList(std::move(parsed));
        instruction.set_size(m68k::OpSize::Word);
        instruction.set_target_follows(1);
        const Operand* before = instruction.operands.data();
        instruction.operands.move_to(block_pool::Lane::Passing);
        EXPECT_NE(instruction.operands.data(), before);
        ASSERT_EQ(instruction.operands.size(), count);
        for (std::size_t at = 0; at + 1 < count; ++at) {
            EXPECT_EQ(operand_payload<DataRegisterOperand>(instruction.operands[at])->reg, at % 8);
        }
        const Operand& last = instruction.operands.back();
        EXPECT_EQ(operand_payload<AbsoluteOperand>(last)->addr.name(), "target");
        EXPECT_EQ(last.span.start, 4u);
        EXPECT_EQ(instruction.size(), m68k::OpSize::Word);
        EXPECT_EQ(instruction.target_follows(), 1);
    }
    OperandList none;
    none.move_to(block_pool::Lane::Shared);
    EXPECT_TRUE(none.empty());
}

// The size and the branch flag share a word with the operand list: setting,
// replacing and moving the list leaves them alone, and they survive the
// statement's moves.
TEST(Statement, OperandListLeavesTheFieldsBesideItAlone) {
    InstructionBody instruction;
    instruction.set_size(m68k::OpSize::Long);
    instruction.set_target_follows(1);
    auto check = [](const InstructionFields& fields, std::size_t count) {
        EXPECT_EQ(fields.size(), m68k::OpSize::Long);
        EXPECT_EQ(fields.target_follows(), 1);
        EXPECT_EQ(fields.operands.size(), count);
    };
    std::vector<Operand> two;
    two.push_back(Operand::make(ImmediateOperand{Expr::integer(1)}, {6, 8}));
    two.push_back(Operand::make(DataRegisterOperand{3}, {9, 11}));
    instruction.operands = std::move(two);
    check(instruction, 2);
    instruction.operands = OperandList(std::span<Operand>(instruction.operands).subspan(1));
    check(instruction, 1);
    InstructionBody other;
    other.operands = std::move(instruction.operands);
    check(instruction, 0);
    EXPECT_EQ(other.size(), std::nullopt);
    EXPECT_EQ(other.target_follows(), 0);

    instruction.operands = std::move(other.operands);
    Statement statement(make_body(std::move(instruction)), Label{}, 0, 11);
    Statement moved = std::move(statement);
    const auto* fields = body_payload<InstructionBody>(moved.body);
    ASSERT_NE(fields, nullptr);
    check(*fields, 1);
    EXPECT_EQ(operand_payload<DataRegisterOperand>(fields->operands.front())->reg, 3);
}

// The list's word counts up to 126 operands; longer lists keep the count
// beside their operands. Every size and the branch mark round-trip through
// the word at both lengths, and replacing or giving back the operands keeps
// them.
TEST(Statement, OperandCountsAndMarksShareTheListWord) {
    std::vector<OptionalSize> sizes{std::nullopt};
    for (int size = 0; size < m68k::op_size_count; ++size) {
        sizes.push_back(static_cast<m68k::OpSize>(size));
    }
    for (const std::size_t count : {std::size_t{1}, std::size_t{126}, std::size_t{127},
                                    std::size_t{300}}) {
        for (const OptionalSize size : sizes) {
            SCOPED_TRACE(testing::Message() << count << " operands, size "
                                            << (size ? static_cast<int>(*size) : -1));
            std::vector<Operand> operands;
            for (std::size_t i = 0; i < count; ++i) {
                operands.push_back(Operand::make(
                    ImmediateOperand{Expr::integer(static_cast<std::int64_t>(i))},
                    {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)}));
            }
            InstructionFields fields("dc", OperandList(std::span<Operand>(operands), true), 1,
                                     size);
            ASSERT_EQ(fields.operands.size(), count);
            EXPECT_EQ(fields.operands.holds(1), count == 1);
            EXPECT_EQ(fields.size(), size);
            EXPECT_EQ(fields.target_follows(), 1);
            const Operand& last = fields.operands.back();
            EXPECT_EQ(operand_payload<ImmediateOperand>(last)->value.int_value(),
                      static_cast<std::int64_t>(count - 1));
            EXPECT_EQ(last.span.end, count);

            fields.set_target_follows(0);
            fields.operands = OperandList(std::span<Operand>(fields.operands).subspan(1));
            EXPECT_EQ(fields.operands.size(), count - 1);
            EXPECT_EQ(fields.size(), size);
            EXPECT_EQ(fields.target_follows(), 0);
            fields.set_target_follows(1);
            fields.operands.clear();
            EXPECT_TRUE(fields.operands.empty());
            EXPECT_EQ(fields.size(), size);
            EXPECT_EQ(fields.target_follows(), 1);
        }
    }
}

// Block bodies are boxed: once moved from, their statement holds no nested
// list and is still destroyed cleanly.
TEST(Statement, MovedFromBlockBodiesHoldNoLists) {
    struct MovedBlockCase {
        const char* name;
        StatementBody body;
    };
    std::vector<MovedBlockCase> cases;
    auto one_statement = [] {
        StatementList list;
        list.emplace_back(make_body(EvenBody{}), Label{}, 0, 0);
        return list;
    };
    cases.push_back({"rept", make_body(RepeatBody{Expr::integer(2), one_statement()})});
    cases.push_back({"repeat", make_body(RepeatUntilBody{Expr::integer(1), one_statement()})});
    cases.push_back({"while", make_body(WhileBody{Expr::integer(0), one_statement()})});
    cases.push_back({"irpc", make_body(IrpcBody{"c", "ab", one_statement()})});
    for (MovedBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Statement from(std::move(c.body), Label{}, 0, 0);
        ASSERT_EQ(nested_statement_lists(from.body)[0]->size(), 1u);
        Statement to = std::move(from);
        EXPECT_EQ(nested_statement_lists(from.body)[0], nullptr);
        EXPECT_EQ(nested_statement_lists(to.body)[0]->size(), 1u);
    }
}

TEST(Statement, ConditionPayloads) {
    Condition defined = Condition::name(ConditionTag::Defined, "x");
    EXPECT_EQ(defined.first_text(), "x");
    EXPECT_EQ(defined.second_text(), "");
    Condition equal = Condition::texts(ConditionTag::StringsEqual, "a", "b");
    EXPECT_EQ(equal.first_text(), "a");
    EXPECT_EQ(equal.second_text(), "b");
    Condition value = Condition::value(ConditionTag::Gt, Expr::integer(2));
    EXPECT_EQ(value.tag(), ConditionTag::Gt);
    EXPECT_EQ(value.expr().int_value(), 2);
}

// Nested bodies are as deep as the input makes them; releasing them must not
// recurse once per level (under the sanitizers a few thousand levels of
// recursion already exhaust the stack).
TEST(Statement, DeeplyNestedBodiesAreReleasedWithoutRecursion) {
    StatementList list;
    list.emplace_back(make_body(EvenBody{}), Label{}, 0, 0);
    for (int i = 0; i < 200000; ++i) {
        StatementList outer;
        if (i % 2 == 0) {
            outer.emplace_back(make_body(RepeatBody{Expr::integer(2), std::move(list)}), Label{}, 0, 0);
        } else {
            ConditionalBody block{{Condition::value(ConditionTag::Ne, Expr::integer(1)), {}}};
            block.arms.else_statements = std::move(list);
            outer.emplace_back(make_body(std::move(block)), Label{}, 0, 0);
        }
        list = std::move(outer);
    }
    ASSERT_EQ(list.size(), 1u);
    auto lists = nested_statement_lists(list.front().body);
    EXPECT_EQ(lists[0]->size(), 0u);  // the outermost is a conditional: else arm is second
    EXPECT_EQ(lists[1]->size(), 1u);
    list.clear();
}

} // namespace
} // namespace asm_core
