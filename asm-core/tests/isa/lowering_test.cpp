/*
 * Checks how a parsed instruction statement becomes a compact record: its spelling is turned into
 * an eight-byte key, the key leads to an instruction class, suffix letters fold into a base name
 * and a size, and the operands shrink to a kind and a register. The tests build Statement values
 * by hand through the lowering_ helpers, so neither lexer nor parser takes part. Two rewriting
 * stages are covered as well, one working on finished records and one on the statements
 * themselves. Records and lowered operands point back into the statements they came from, so the
 * statements must stay where they are while a record is examined.
 */
#include "asm-core/src/isa/lowering.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {
namespace {

using m68k::InstructionClass;
using m68k::OpSize;

// The span is two characters wide from start, the length of a name such as d0. The tests check
// that spans survive a rewrite, so start matters even though no source text exists.
Operand lowering_dn(std::uint8_t reg, std::uint32_t start) {
    return Operand::make(DataRegisterOperand{reg}, {start, start + 2});
}
Operand lowering_an(std::uint8_t reg, std::uint32_t start) {
    return Operand::make(AddressRegisterOperand{reg}, {start, start + 2});
}
// The span is three characters wide whatever the expression is. The expression is taken by value
// and moved on, so a caller passing a named Expr has to move it in.
Operand lowering_imm(Expr value, std::uint32_t start) {
    return Operand::make(ImmediateOperand{std::move(value)}, {start, start + 3});
}

// Builds the list by moving, which a braced vector initializer could not do, since the elements of
// an initializer list can only be copied from. With no arguments it gives an empty list.
template <typename... Operands>
std::vector<Operand> lowering_operands(Operands... operands) {
    // The fold over the comma operator runs from left to right, so the list keeps the order in
    // which the operands were written in the call.
    std::vector<Operand> list;
    (list.push_back(std::move(operands)), ...);
    return list;
}

// Makes an unlabelled statement whose last two arguments are 0 and 20 whatever the mnemonic and
// operands are. The size is the one written after a dot; a size glued to the name, as in moveb,
// stays in the mnemonic and is passed with no size here.
Statement lowering_instruction(std::string_view mnemonic, std::optional<OpSize> size,
                               std::vector<Operand> operands) {
    InstructionBody body;
    body.mnemonic = mnemonic;
    body.set_size(size);
    body.operands = std::move(operands);
    return Statement(make_body(std::move(body)), Label{}, 0, 20);
}

// The payload pointer is dereferenced without a check, so the statement must hold an instruction
// body; an OPSYN or REPT statement must not be passed in.
const InstructionFields& lowering_fields(const Statement& statement) {
    return *body_payload<InstructionBody>(statement.body);
}

// The written size goes in beside the spelling because it can change the class: MULS is Muls at
// word size or with no size, but MulDivLong at long size.
TEST(InstructionClasses, MnemonicForms) {
    struct ClassCase {
        std::string_view mnemonic;
        std::optional<OpSize> size;
        // Empty means that the spelling belongs to no class, as with FMOVE, a real instruction
        // that this table leaves out.
        std::optional<InstructionClass> expected;
    };
    // The rows mix letter case, glued suffixes (moveb), a dot inside the name (MOVE.Q) and aliases
    // that share a class, such as CHK2 with Cmp2. TRAPV and TRAP sit beside TRAPNE and trapt
    // because a bare prefix test on TRAP would put all four into Trapcc.
    const ClassCase cases[] = {
        {"MOVE.Q", std::nullopt, InstructionClass::Moveq},
        {"moveb", std::nullopt, InstructionClass::Move},
        {"MULS", OpSize::Long, InstructionClass::MulDivLong},
        {"muls", OpSize::Word, InstructionClass::Muls},
        {"MULS", std::nullopt, InstructionClass::Muls},
        {"DIVUL", std::nullopt, InstructionClass::MulDivLong},
        {"DBRA", std::nullopt, InstructionClass::Dbcc},
        {"DBHS", std::nullopt, InstructionClass::Dbcc},
        {"slo", std::nullopt, InstructionClass::Scc},
        {"BSE", std::nullopt, InstructionClass::Bcc},
        {"TRAPNE", std::nullopt, InstructionClass::Trapcc},
        {"trapt", std::nullopt, InstructionClass::Trapcc},
        {"TRAPV", std::nullopt, InstructionClass::Trapv},
        {"TRAP", std::nullopt, InstructionClass::Trap},
        {"CHK2", std::nullopt, InstructionClass::Cmp2},
        {"msac", std::nullopt, InstructionClass::Msac},
        {"MOVCLR", std::nullopt, InstructionClass::Movclr},
        {"FMOVE", std::nullopt, std::nullopt},
        {"LPSTOP", std::nullopt, std::nullopt},
        {std::string_view("MOVEMOVEMOVEMOVEMOVEMOVEMOVEMOVEMOVEMOVE", 40), std::nullopt,
         std::nullopt},
        // Spellings are found by an eight-byte key: the longest row, one byte
        // more, a prefix of a row, the shortest row, and a zero byte that must
        // not read as the end of the word.
        {"pflushan", std::nullopt, InstructionClass::Pflushn},
        {"PFLUSHANX", std::nullopt, std::nullopt},
        {"MOV", std::nullopt, std::nullopt},
        {"BF", std::nullopt, InstructionClass::Bcc},
        {"WDEBUG", std::nullopt, InstructionClass::Wdebug},
        {std::string_view("MOVE\0", 5), std::nullopt, std::nullopt},
        {std::string_view("\0", 1), std::nullopt, std::nullopt},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(classify_mnemonic(c.mnemonic, c.size), c.expected);
    }
    // Pins the numbers behind four enumerators. Inserting or moving an enumerator ahead of one of
    // them shifts its number and fails here, even when the name lookups above still agree.
    EXPECT_EQ(static_cast<int>(InstructionClass::Moveq), 2);
    EXPECT_EQ(static_cast<int>(InstructionClass::MulDivLong), 92);
    EXPECT_EQ(static_cast<int>(InstructionClass::Trapcc), 93);
    EXPECT_EQ(static_cast<int>(InstructionClass::Msac), 121);
}

// The key of a word's upper-case spelling, made without copying it, equals
// the key of its upper-cased copy: at the edges of the letter ranges, at
// eight and nine bytes, with a zero byte and with bytes above 0x7F.
TEST(InstructionClasses, UpperKeysMatchTheKeysOfUpperCasedWords) {
    // The characters @, [, ` and { are the direct neighbours of A, Z, a and z in ASCII, so a range
    // test that is off by one changes a key here. The two words with a zero byte are given an
    // explicit length, because a literal converted to a view would stop at that byte.
    const std::string_view words[] = {
        "move",      "MoVe.L",   "pflushan", "pflushanx", "@az[`{",       "AZ`{",
        "trapne",    "x",        "",         "\x7F\x80\xC3\xA9", std::string_view("ab\0", 3),
        std::string_view("\0", 1), "zzzzzzzz", "aaaaaaaaa",
    };
    for (const std::string_view word : words) {
        SCOPED_TRACE(word);
        // The right side makes the upper-cased copy first and takes its key afterwards, so a
        // difference means that the copy-free path folds letters differently.
        EXPECT_EQ(upper_mnemonic_key(word), mnemonic_key(upper_name_32(word).view()));
    }
    // Every byte value at every place of words of one to eight bytes: the
    // keys made at run time equal those of the byte-by-byte definition
    // (the one used while compiling).
    const auto byte_key = [](std::string_view word, bool upper) {
        // The first character ends up in the highest byte. The word AB goes through 0x41 and
        // 0x4142 and is then shifted left by 48 bits to 0x4142000000000000.
        std::uint64_t key = 0;
        for (const char c : word) {
            auto byte = static_cast<unsigned char>(c);
            // Short words are padded with zero bytes on the right, so a zero inside a word would
            // look like padding: MOVE followed by a zero byte would get the key of MOVE. A word
            // holding such a byte therefore gets the key 0.
            if (byte == 0) return std::uint64_t{0};
            if (upper && byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 32);
            key = key << 8 | byte;
        }
        // The word must have one to eight bytes. An empty word would shift by 64, which is
        // undefined for a 64-bit value, and a ninth byte would make the subtraction wrap; the
        // loops below stay within the range.
        return key << (8 * (8 - word.size()));
    };
    // The three loops try 36 pairs of size and place with 256 byte values, 9216 words in all.
    for (std::size_t size = 1; size <= 8; ++size) {
        for (std::size_t place = 0; place < size; ++place) {
            for (unsigned value = 0; value < 256; ++value) {
                // The filler is q or Q by turns, so the tested byte stands among letters that
                // folding changes and among letters that it must leave as they are.
                std::string word(size, place % 2 == 0 ? 'q' : 'Q');
                word[place] = static_cast<char>(value);
                const std::uint64_t key = mnemonic_key(word);
                const std::uint64_t upper = upper_mnemonic_key(word);
                // A plain comparison with one failure line names size, place and byte, which an
                // EXPECT on two 64-bit keys would not show.
                if (key != byte_key(word, false) || upper != byte_key(word, true)) {
                    ADD_FAILURE() << "size " << size << " place " << place << " byte " << value;
                }
            }
        }
    }
    // Forces the key to be computed by the compiler, the other path from the run-time loop above.
    // The bytes 4D, 4F, 56 and 45 are M, O, V and E, and the remaining four bytes are padding.
    static_assert(mnemonic_key("MOVE") == 0x4D4F564500000000u);
    static_assert(upper_mnemonic_key("MoVe") == mnemonic_key("MOVE"));

    EXPECT_EQ(upper_mnemonic_key("movec"), mnemonic_literal("MOVEC"));
    // Guards against folding by clearing one bit: 0x60 less 0x20 is 0x40, which turns ` into @,
    // and 0x7B less 0x20 is 0x5B, which turns { into [.
    EXPECT_NE(upper_mnemonic_key("`"), mnemonic_literal("@"));
    EXPECT_NE(upper_mnemonic_key("{"), mnemonic_literal("["));

    struct PrefixCase {
        std::string_view word;
        std::string_view prefix;
        bool begins;
    };
    // A word equal to the prefix counts as beginning with it, while the empty prefix matches
    // nothing. The word trapeqxyz starts with TRAP as text but has nine bytes, more than a key can
    // hold, so the expected answer is false.
    const PrefixCase prefixes[] = {
        {"trapne", "TRAP", true},    {"TRAP", "TRAP", true},      {"tra", "TRAP", false},
        {"xtrap", "TRAP", false},    {"trapeqxyz", "TRAP", false}, {"moveq", "MOVEQ", true},
        {"pflushan", "PFLUSHAN", true}, {"move", "", false},
    };
    for (const PrefixCase& c : prefixes) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(key_begins_with(upper_mnemonic_key(c.word), c.prefix), c.begins);
    }
}

// Folding splits a spelling with a glued size letter into its base name and size, for instance
// ADDAL into ADDA and Long. Input is expected in upper case already.
TEST(InstructionClasses, SuffixedFormsFold) {
    struct FoldCase {
        std::string_view upper;
        // Empty means that there is nothing to fold. That covers plain names such as MOVE as well
        // as words that are no instruction at all, so an empty result says nothing about whether
        // the mnemonic exists.
        std::optional<FoldedMnemonic> expected;
    };
    // A last letter that looks like a size is not enough: SUB ends in B and stays whole, while
    // SUBQW gives SUBQ and Word. MOVQ and MOVE.Q both give MOVEQ with Long, and the J forms change
    // their base name too, JBSR becoming BSR with Single.
    const FoldCase cases[] = {
        {"ADDAL", FoldedMnemonic{"ADDA", OpSize::Long}},
        {"MOVE.Q", FoldedMnemonic{"MOVEQ", OpSize::Long}},
        {"TSTW", FoldedMnemonic{"TST", OpSize::Word}},
        {"BRAS", FoldedMnemonic{"BRA", OpSize::Single}},
        {"MOVE", std::nullopt},
        {"MOVEMLX", std::nullopt},
        {"ADD", std::nullopt},
        {std::string_view("TSTW\0", 5), std::nullopt},
        // Words a quick look refuses or lets through to the search: a
        // spelling that ends in a size letter, one that shares its first and
        // last letters with a form of another length, the J forms.
        {"SUB", std::nullopt},
        {"SUBQ", std::nullopt},
        {"SUBQW", FoldedMnemonic{"SUBQ", OpSize::Word}},
        {"MOVEQ", std::nullopt},
        {"MOVEQL", FoldedMnemonic{"MOVEQ", OpSize::Long}},
        {"MOVQ", FoldedMnemonic{"MOVEQ", OpSize::Long}},
        {"JSR", std::nullopt},
        {"JBSR", FoldedMnemonic{"BSR", OpSize::Single}},
        {"JRA", FoldedMnemonic{"BRA", OpSize::Single}},
        {"CMPIW", FoldedMnemonic{"CMPI", OpSize::Word}},
        {"CMPIQ", std::nullopt},
        {"B", std::nullopt},
        {"", std::nullopt},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(fold_suffixed_mnemonic(c.upper), c.expected);
        // Both entry points have to agree, the one taking text and the one taking a ready-made
        // key. A change to the fold table must reach the two of them.
        EXPECT_EQ(fold_suffixed_key(mnemonic_key(c.upper)), c.expected);
    }
}

// A key filter never refuses a key of its list; it refuses words whose first
// byte, last byte and length no listed word shares.
TEST(InstructionClasses, KeyFilterKeepsItsKeys) {
    constexpr std::string_view words[] = {"BFCHG", "CAS", "CAS2", "MULU", "RTD", "A", "ZZZZZZZZ"};
    constexpr auto keys = mnemonic_keys(words);
    constexpr KeyFilter filter{keys};
    // Checked while compiling, so a filter that refused one of its own keys would stop the build.
    // Such a refusal would hide a listed mnemonic, because the search behind the filter would not
    // be asked.
    static_assert(filter_passes_all(filter, keys));
    struct FilterCase {
        std::string_view word;
        // True says no more than that the word may be listed; the search still has to confirm it.
        // False is final.
        bool may_hold;
    };
    // RTS takes its R from RTD and its S from CAS, both three letters long, and is still refused.
    // The first and last byte therefore have to be treated as a pair and not as two separate sets.
    const FilterCase cases[] = {
        {"BFCHG", true}, {"CAS2", true},  {"A", true},     {"ZZZZZZZZ", true},
        {"MOVE", false},  // M and E at four bytes: MULU ends in U
        {"MULE", false},  {"RTS", false},  {"CAS3", false}, {"", false},
        {"AA", false},    {"BFCH", false},
        {"CMP2", true},  // C and 2 at four bytes, as CAS2: the search answers
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(filter.may_hold(mnemonic_key(c.word)), c.may_hold);
    }
}

// The code is the four-bit condition number of the 68000, from 0 for true to 15 for LE. It is
// found behind the prefixes B, DB, S, J and JB.
TEST(InstructionClasses, BranchConditions) {
    struct ConditionCase {
        std::string_view mnemonic;
        std::optional<std::uint8_t> code;
    };
    // BLOL reads as B, the alias LO and the size letter L, which gives 5, the code of carry set.
    // BHIS takes a size letter in the same way, but DBHIS is refused. BRA carries no condition,
    // whereas DBRA stands for the false condition, code 1.
    const ConditionCase cases[] = {
        {"BT", 0},    {"dbra", 1}, {"SF", 1},    {"BHIS", 2},  {"JBLS", 3}, {"SHS", 4},
        {"DBLO", 5},  {"BNZ", 6},  {"DBNZ", 6},  {"BZE", 7},   {"JLE", 15}, {"BRA", std::nullopt},
        {"BCCX", std::nullopt},    {"DBHIS", std::nullopt},
        // Letter case, the alias names inside a longer form, and the lengths
        // at either side of the two to four letters a condition form has.
        {"beq", 7},   {"jbhs", 4}, {"BLOL", 5},  {"SeQ", 7},   {"B", std::nullopt},
        {"BGTS", 14}, {"BHIX", std::nullopt},    {"JBRAS", std::nullopt},
        // The heritage spellings of EQ and NE.
        {"bs", 7},    {"BSE", 7},  {"BNS", 6},   {"dbz", 7},   {"BSS", std::nullopt},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(branch_condition_code(c.mnemonic), c.code);
    }
}

// Lowers a mixed list in one go and then repeats the work in two steps. The nine statements are
// addressed by position below, so a new one belongs at the end.
TEST(Lowering, RecordsOfStatements) {
    std::vector<Statement> statements;
    statements.push_back(lowering_instruction("MOVE.Q", std::nullopt,
                                              lowering_operands(lowering_imm(Expr::integer(1), 7), lowering_dn(0, 10))));
    statements.push_back(lowering_instruction("moveb", std::nullopt, {}));
    statements.push_back(lowering_instruction("dbra", std::nullopt, lowering_operands(lowering_dn(0, 5))));
    statements.push_back(lowering_instruction("DBHS", std::nullopt, lowering_operands(lowering_dn(0, 5))));
    statements.push_back(lowering_instruction("bra", OpSize::Single, {}));
    statements.push_back(lowering_instruction("BRAL", std::nullopt, {}));
    statements.push_back(lowering_instruction(
        "bfins", std::nullopt, lowering_operands(lowering_dn(1, 6), lowering_dn(2, 9), lowering_dn(3, 12))));
    statements.push_back(lowering_instruction("fadd", OpSize::Ext, {}));
    statements.push_back(Statement(make_body(OpsynBody{"x", "y"}), Label{}, 0, 5));

    // The records refer to elements of statements, so nothing may be appended to that vector from
    // here on; growing it could move the elements and leave the records pointing at freed memory.
    std::vector<IrInstruction> records = build_ir_records(statements);
    ASSERT_EQ(records.size(), statements.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Compares addresses, so a record pointing at an equal copy of its statement would fail.
        EXPECT_EQ(records[i].statement, &statements[i]);
    }

    EXPECT_TRUE(records[0].is_instruction);
    EXPECT_EQ(records[0].instruction_class, InstructionClass::Moveq);
    // The size was not written. It comes from folding MOVE.Q to MOVEQ with Long.
    EXPECT_EQ(records[0].size, OpSize::Long);
    // An immediate has no compact form and stays a reference to the statement's own operand, while
    // D0 beside it is reduced to a kind and a number.
    EXPECT_EQ(records[0].operands[0].kind, IrOperandKind::StatementOperand);
    EXPECT_EQ(records[0].operands[1].kind, IrOperandKind::DataRegister);
    EXPECT_EQ(records[0].condition, ir_no_condition);

    EXPECT_EQ(records[1].instruction_class, InstructionClass::Move);
    EXPECT_EQ(records[1].size, OpSize::Byte);
    EXPECT_FALSE(records[1].operands[0].present());

    EXPECT_EQ(records[2].instruction_class, InstructionClass::Dbcc);
    EXPECT_EQ(records[2].condition, 1);
    EXPECT_TRUE(records[3].is_instruction);
    EXPECT_EQ(records[3].instruction_class, InstructionClass::Dbcc);
    // HS is another name for carry clear, code 4, so DBHS needs no class or condition of its own.
    EXPECT_EQ(records[3].condition, 4);

    EXPECT_EQ(records[4].instruction_class, InstructionClass::Bra);
    // The short size written on bra does not reach the record, while the long size folded out of
    // BRAL in the next record does.
    EXPECT_EQ(records[4].size, std::nullopt);
    EXPECT_EQ(records[5].size, OpSize::Long);

    // Only the first two operands are kept.
    EXPECT_EQ(records[6].operands[0].reg, 1);
    EXPECT_EQ(records[6].operands[1].reg, 2);
    // The statement was built as an instruction, but fadd has no class here, so its record is
    // marked like the one for OPSYN after it.
    EXPECT_FALSE(records[7].is_instruction);
    EXPECT_FALSE(records[8].is_instruction);

    // Classified first and completed later, every record comes out the same.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        SCOPED_TRACE(i);
        // Classifying alone settles the class and leaves size, condition and operands for later. A
        // statement that is no instruction has nothing left to do and is complete at once, which
        // is what the comparison of complete states.
        IrInstruction record = classify_statement(statements[i]);
        EXPECT_EQ(record.is_instruction, records[i].is_instruction);
        EXPECT_EQ(record.instruction_class, records[i].instruction_class);
        EXPECT_EQ(record.complete, !records[i].is_instruction);
        // Also called for the records that are complete already, so completing must leave such a
        // record as it is.
        complete_lowering(record);
        EXPECT_TRUE(record.complete);
        EXPECT_EQ(record.size, records[i].size);
        EXPECT_EQ(record.condition, records[i].condition);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(record.operands[k].kind, records[i].operands[k].kind);
            EXPECT_EQ(record.operands[k].reg, records[i].operands[k].reg);
            // These are pointers, so both ways have to refer to the same operand inside the
            // statement.
            EXPECT_EQ(record.operands[k].operand, records[i].operands[k].operand);
        }
    }
}

// The memo must give the class the table search gives for every spelling
// and written size, however often a spelling comes back and whatever
// other spellings took its slot in between.
TEST(Lowering, ClassMemoAgreesWithTheClassTable) {
    struct Spelling {
        // A view, so the characters must live elsewhere: in literals for the fixed rows and in the
        // vector generated for the rest.
        std::string_view mnemonic;
        std::optional<OpSize> size;
    };
    std::vector<Spelling> spellings = {
        {"move", OpSize::Long}, {"MOVE", OpSize::Long}, {"Move", std::nullopt},
        {"mulu", OpSize::Long}, {"mulu", OpSize::Word}, {"MULU", std::nullopt},
        {"trapeq", std::nullopt}, {"trapne", OpSize::Word}, {"bra", std::nullopt},
        {"bra.w", std::nullopt}, {"addl", std::nullopt}, {"x", std::nullopt},
        {"notamnem", std::nullopt}, {"longerthan8", std::nullopt}, {"", std::nullopt},
        {"fmove", OpSize::Long}, {"dbra", std::nullopt}, {"lea", std::nullopt},
    };
    // More spellings than the memo has slots, so that some find no room.
    std::vector<std::string> generated;
    for (const char* base : {"b", "db", "s", "trap"}) {
        for (const char* condition : {"ra", "sr", "hi", "ls", "cc", "cs", "ne", "eq", "vc",
                                      "vs", "pl", "mi", "ge", "lt", "gt", "le", "t", "f"}) {
            generated.push_back(std::string(base) + condition);
        }
    }
    // Views are taken after generated has reached its full size. Taken earlier, they could dangle,
    // since a growing vector moves its strings and short strings keep their characters inside the
    // string object.
    for (const std::string& word : generated) {
        for (const std::optional<OpSize> size :
             {std::optional<OpSize>(), std::optional(OpSize::Byte), std::optional(OpSize::Word),
              std::optional(OpSize::Long)}) {
            spellings.push_back({word, size});
        }
    }
    // The 4 bases with 18 endings give 72 words, which at 4 sizes make 288 entries; the 18 fixed
    // rows bring the total to 306. Shortening the lists below 257 would take away the crowding
    // that this test depends on.
    ASSERT_GT(spellings.size(), 256u);
    MnemonicClassMemo memo;
    // The first round meets an empty memo; the later rounds meet whatever the previous one left in
    // the slots.
    for (int round = 0; round < 3; ++round) {
        for (const Spelling& spelling : spellings) {
            SCOPED_TRACE(std::string(spelling.mnemonic));
            EXPECT_EQ(memo.classify(spelling.mnemonic, spelling.size),
                      classify_mnemonic(spelling.mnemonic, spelling.size));
        }
    }
    // The written size is part of the answer: MULU.L is another class.
    EXPECT_EQ(memo.classify("mulu", OpSize::Long), InstructionClass::MulDivLong);
    EXPECT_EQ(memo.classify("mulu", OpSize::Word), InstructionClass::Mulu);
    EXPECT_EQ(memo.classify("mulu", OpSize::Long), InstructionClass::MulDivLong);

    // A statement classified through the memo makes the same record.
    const Statement statement = lowering_instruction("Add", OpSize::Word, {});
    const IrInstruction plain = classify_statement(statement);
    const IrInstruction memoized = classify_statement(statement, memo);
    EXPECT_TRUE(memoized.is_instruction);
    EXPECT_EQ(memoized.instruction_class, plain.instruction_class);
    EXPECT_EQ(memoized.complete, plain.complete);
    EXPECT_EQ(memoized.statement, &statement);
}

// Checks the lowering of single operands. SP becomes address register 7, and special register
// names are matched without regard to letter case.
TEST(Lowering, OperandKinds) {
    struct OperandCase {
        Operand operand;
        IrOperandKind kind;
        // Expected to be 0 for kinds that carry no register number, so a stale value would be
        // noticed.
        std::uint8_t reg;
    };
    OperandCase cases[] = {
        {Operand::make(StackPointerOperand{}, {}), IrOperandKind::AddressRegister, 7},
        {Operand::make(PostIncrementOperand{3}, {}), IrOperandKind::PostIncrement, 3},
        {Operand::make(FpRegisterOperand{5}, {}), IrOperandKind::FpRegister, 5},
        {Operand::make(SpecialRegisterOperand{"Sr"}, {}), IrOperandKind::StatusRegister, 0},
        {Operand::make(SpecialRegisterOperand{"ccr"}, {}), IrOperandKind::ConditionCodes, 0},
        {Operand::make(SpecialRegisterOperand{"USP"}, {}), IrOperandKind::UserStackPointer, 0},
        {Operand::make(SpecialRegisterOperand{"vbr"}, {}), IrOperandKind::StatementOperand, 0},
        {Operand::make(RegisterListOperand{0x8001}, {}), IrOperandKind::RegisterList, 0},
    };
    for (const OperandCase& c : cases) {
        IrOperand lowered = lower_operand(c.operand);
        EXPECT_EQ(lowered.kind, c.kind);
        EXPECT_EQ(lowered.reg, c.reg);
    }
    // The indexes 7 and 6 name the register list and vbr rows, the last two of the table, so they
    // must follow when rows are added or moved. The mask 0x8001 has its lowest and highest bits
    // set, which shows a cut at either end.
    EXPECT_EQ(lower_operand(cases[7].operand).mask, 0x8001);
    // VBR has no kind of its own, so the lowered form has to point at the very operand that was
    // passed in.
    EXPECT_EQ(lower_operand(cases[6].operand).operand, &cases[6].operand);
}

// The mnemonic, size and operand kinds of a statement after the rewrites.
std::string lowering_shape(const Statement& statement) {
    // Gives a text such as cmp.w 15 0: the mnemonic as it stands, the size letter after a dot,
    // then the kind number of each operand in order. In the expected texts 15 is an immediate, 0 a
    // data register, 1 an address register, 2 SP and 3 an indirect operand, so renumbering the
    // operand kinds changes them.
    const InstructionFields& fields = lowering_fields(statement);
    std::string text(fields.mnemonic);
    if (fields.size()) {
        // The size's numeric value is the index into the letters, so their order must follow the
        // order of the OpSize enumerators.
        text += std::string(".") + "bwlsdxp"[static_cast<int>(*fields.size())];
    }
    for (const Operand& operand : fields.operands) {
        text += " " + std::to_string(static_cast<int>(operand.kind()));
    }
    return text;
}

// Covers the shortening of a finished record to MOVEQ, ADDQ or SUBQ. It needs a known value in
// range, a fitting size and a data register: -128 to 127 for a long MOVE, 1 to 8 for ADD and SUB
// at word or long size.
TEST(Lowering, QuickFormsOfRecords) {
    struct Case {
        std::string_view label;
        std::string_view mnemonic;
        std::optional<OpSize> size;
        Expr source;
        bool to_data_register;
        std::optional<InstructionClass> rewritten;  // none: left alone
        std::optional<OpSize> size_after;
    };
    // A negative number is built as a minus applied to a positive one, so the rewrite has to
    // evaluate the expression and cannot merely look for an integer literal.
    auto negative = [](std::int64_t n) { return Expr::unary(UnaryOp::Neg, Expr::integer(n)); };
    // The rows stand in pairs around the limits: 127 and 128, -128 and -129, 8 and 9. The value -1
    // in SUB is left alone and not turned into an ADDQ of 1. ADD with no written size stays too,
    // although MOVEL and ADDL qualify through their folded size.
    Case cases[] = {
        {"move.l #127,d0", "move", OpSize::Long, Expr::integer(127), true, InstructionClass::Moveq,
         std::nullopt},
        {"move.l #-128,d0", "move", OpSize::Long, negative(128), true, InstructionClass::Moveq,
         std::nullopt},
        {"movel #0,d0", "MOVEL", std::nullopt, Expr::integer(0), true, InstructionClass::Moveq,
         std::nullopt},
        {"move.l #128,d0", "move", OpSize::Long, Expr::integer(128), true, std::nullopt, OpSize::Long},
        {"move.l #-129,d0", "move", OpSize::Long, negative(129), true, std::nullopt, OpSize::Long},
        {"move.w #1,d0", "move", OpSize::Word, Expr::integer(1), true, std::nullopt, OpSize::Word},
        {"move.l #1,a0", "move", OpSize::Long, Expr::integer(1), false, std::nullopt, OpSize::Long},
        {"move.l #x,d0", "move", OpSize::Long, Expr::symbol("x"), true, std::nullopt, OpSize::Long},
        {"add.w #1,d2", "add", OpSize::Word, Expr::integer(1), true, InstructionClass::Addq,
         OpSize::Word},
        {"addl #8,d1", "ADDL", std::nullopt, Expr::integer(8), true, InstructionClass::Addq,
         OpSize::Long},
        {"sub.l #8,d0", "sub", OpSize::Long, Expr::integer(8), true, InstructionClass::Subq,
         OpSize::Long},
        {"sub.l #9,d0", "sub", OpSize::Long, Expr::integer(9), true, std::nullopt, OpSize::Long},
        {"sub.w #0,d0", "sub", OpSize::Word, Expr::integer(0), true, std::nullopt, OpSize::Word},
        {"sub.w #-1,d0", "sub", OpSize::Word, negative(1), true, std::nullopt, OpSize::Word},
        {"add.b #1,d0", "add", OpSize::Byte, Expr::integer(1), true, std::nullopt, OpSize::Byte},
        {"add #1,d0", "add", std::nullopt, Expr::integer(1), true, std::nullopt, std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Operand> operands;
        // Moves the expression out of the table, which is why the table is not const; a row can
        // serve one pass of the loop.
        operands.push_back(lowering_imm(std::move(c.source), 5));
        operands.push_back(c.to_data_register ? lowering_dn(3, 9) : lowering_an(0, 9));
        const Statement statement = lowering_instruction(c.mnemonic, c.size, std::move(operands));
        IrInstruction record = lower_statement(statement);
        const InstructionClass before = record.instruction_class;
        EXPECT_EQ(rewrite_record_to_quick(record), c.rewritten.has_value());
        EXPECT_EQ(record.instruction_class, c.rewritten.value_or(before));
        EXPECT_EQ(record.size, c.size_after);
        // After a rewrite the record lets go of its statement, since the statement's mnemonic no
        // longer describes it. Code that reads the pointer must therefore allow for null.
        EXPECT_EQ(record.statement, c.rewritten ? nullptr : &statement);
        // The operands stay as they were: the immediate and the register.
        EXPECT_EQ(record.operands[0].kind, IrOperandKind::StatementOperand);
        EXPECT_EQ(record.operands[1].reg, c.to_data_register ? 3 : 0);
    }
    // An other-statement record is never rewritten.
    const Statement other(make_body(OpsynBody{"x", "y"}), Label{}, 0, 5);
    IrInstruction record = lower_statement(other);
    EXPECT_FALSE(rewrite_record_to_quick(record));
    EXPECT_EQ(record.statement, &other);
}

// These rewrites change the statements themselves: a compare or OR of a data register with zero
// becomes TST, and a move of zero to an address register becomes SUBA of that register from
// itself.
TEST(StatementPeepholes, ZeroImmediateRewrites) {
    struct PeepholeCase {
        std::string_view label;
        std::string_view mnemonic;
        std::optional<OpSize> size;
        Expr source;
        Operand destination;
        std::string expected;
    };
    // The value is 0, but it is written as 1-1. The rewrite wants a literal zero, so the row that
    // uses this must stay unchanged.
    auto binary_zero = [] {
        return Expr::binary(BinaryOp::Sub, Expr::integer(1), Expr::integer(1));
    };
    // MOVEA.W of zero becomes SUBA.L because a word move to an address register is sign-extended
    // and so clears the full 32 bits. CMP without a size, with an address register or with memory
    // is left alone, as is MOVE.L to a data register.
    PeepholeCase cases[] = {
        {"cmp.w #0,d1", "cmp", OpSize::Word, Expr::integer(0), lowering_dn(1, 9), "TST.w 0"},
        {"cmpl #0,d3", "CMPL", std::nullopt, Expr::integer(0), lowering_dn(3, 9), "TST.l 0"},
        {"or.b #0,d2", "or", OpSize::Byte, Expr::integer(0), lowering_dn(2, 9), "TST.b 0"},
        {"cmp #0,d1", "cmp", std::nullopt, Expr::integer(0), lowering_dn(1, 9), "cmp 15 0"},
        {"cmp.w #1-1,d1", "cmp", OpSize::Word, binary_zero(), lowering_dn(1, 9), "cmp.w 15 0"},
        {"cmp.w #0,a1", "cmp", OpSize::Word, Expr::integer(0), lowering_an(1, 9), "cmp.w 15 1"},
        {"cmp.w #0,(a0)", "cmp", OpSize::Word, Expr::integer(0),
         Operand::make(IndirectOperand{0}, {9, 13}), "cmp.w 15 3"},
        {"move.l #0,d3", "move", OpSize::Long, Expr::integer(0), lowering_dn(3, 9), "move.l 15 0"},
        {"move.l #0,a3", "move", OpSize::Long, Expr::integer(0), lowering_an(3, 9), "SUBA.l 1 1"},
        {"movea.w #0,sp", "movea", OpSize::Word, Expr::integer(0),
         Operand::make(StackPointerOperand{}, {9, 11}), "SUBA.l 2 2"},
    };
    for (PeepholeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Operand> operands;
        operands.push_back(lowering_imm(std::move(c.source), 5));
        operands.push_back(std::move(c.destination));
        std::vector<Statement> statements;
        statements.push_back(lowering_instruction(c.mnemonic, c.size, std::move(operands)));
        apply_statement_peepholes(statements, standard_size_opts);
        EXPECT_EQ(lowering_shape(statements[0]), c.expected);
        // The operand that is kept keeps its own span.
        EXPECT_EQ(lowering_fields(statements[0]).operands.back().span.start, 9u);
    }
}

TEST(StatementPeepholes, NothingChangesWithoutTheBitsOrWithOpsyn) {
    std::vector<Operand> operands;
    operands.push_back(lowering_imm(Expr::integer(0), 5));
    operands.push_back(lowering_dn(1, 9));
    std::vector<Statement> statements;
    statements.push_back(lowering_instruction("cmp", OpSize::Word, std::move(operands)));
    apply_statement_peepholes(statements, 0);
    EXPECT_EQ(lowering_shape(statements[0]), "cmp.w 15 0");
    // Clears one bit, bit 10, from the standard set and leaves the others on, which shows that the
    // compare rewrite hangs on that bit. The statement can be reused because the call before left
    // it as it was.
    apply_statement_peepholes(statements, standard_size_opts & ~SizeOptFlags{0x400});
    EXPECT_EQ(lowering_shape(statements[0]), "cmp.w 15 0");

    // An OPSYN nested in a block stops the rewrites of the whole source.
    EXPECT_FALSE(statements_hold_opsyn(statements));
    StatementList body;
    body.push_back(Statement(make_body(OpsynBody{"x", "y"}), Label{}, 0, 5));
    // The OPSYN lies inside the body of a repeat block, so the search has to go down into nested
    // lists. Only the search result is checked here, not the rewrites.
    statements.push_back(Statement(make_body(RepeatBody{Expr::integer(2), std::move(body)}),
                                   Label{}, 0, 30));
    EXPECT_TRUE(statements_hold_opsyn(statements));
}

} // namespace
} // namespace asm_core
