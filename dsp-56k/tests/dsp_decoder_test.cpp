/*
 * Feeds instruction words to the decoder and checks the record it builds: opcode, operands, moves,
 * length and status. Tables of hand-written words cover refusals, fixed words, register codes and
 * forms with close variants. A final sweep uses the encoder as a cross-check: each record the
 * encoder can take back must turn into the word it came from, or into one accepted respelling of
 * it. Known one-way readings are left out of that sweep by a helper, so a change to either the
 * decoder or the encoder may need that helper changed too.
 */
#include "dsp-56k/src/decode/dsp_decoder.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_encoder.hpp"

namespace dsp56k {
namespace {

using Kind = DspRegisterKind;

// Sets the register number to 0, for kinds such as X0 or A that have no number of their own.
// Numbered registers are built with DspRegister::r or DspRegister::n, since equality of records
// compares the number as well.
constexpr DspRegister decoder_reg(Kind kind) {
    return DspRegister{kind, 0};
}

// The vector parameter lets a test write its words as a braced list, with {} for no input at all.
// The address is only passed on to the decoder, so most tests can leave it at 0.
DspInstruction decode_words(std::vector<std::uint32_t> words, std::uint32_t address = 0) {
    return decode_dsp_instruction(words, address);
}

// Joins the words with single spaces: 0x0AF080 and 0x100 give "$0AF080 $000100". An empty list
// gives an empty string.
std::string hex_words(const std::vector<std::uint32_t>& words) {
    std::string out;
    for (const std::uint32_t w : words) {
        // %06X pads to six digits but does not cut longer values. Twelve bytes hold the space, the
        // dollar sign, eight digits of a full 32-bit value and the terminator.
        char text[12];
        std::snprintf(text, sizeof text, "%s$%06X", out.empty() ? "" : " ", w);
        out += text;
    }
    return out;
}

// The words an instruction encodes to, or the encoder's refusal.
std::string reencoded(const DspInstruction& instruction) {
    // A refusal becomes text in place of the words, so a failed comparison shows the reason, and
    // the words are not read from an empty result.
    const auto words = encode_dsp_words(instruction);
    if (!words) return dsp_encode_error_text(words.error());
    return hex_words(std::vector<std::uint32_t>(words->begin(), words->end()));
}

// Takes one parallel word and one two-word jump through their whole records, then goes over the
// refusals. Status 1 covers the illegal instruction and empty input; status 2 covers words that
// match no valid form.
TEST(DspDecoder, ReadsTheExamplesOfEachKindOfInput) {
    const DspInstruction add = decode_words({0x200040}, 0x40);
    EXPECT_EQ(add.mnemonic, "PARALLEL");
    EXPECT_EQ(add.opcode, DspOpcode::Parallel);
    EXPECT_EQ(add.decode_status, 0);
    // The low byte 0x40 holds the ALU operation, add x0,a. The upper part 0x2000 holds no move,
    // hence the move count of 0 checked next.
    EXPECT_EQ(add.alu, (DspAluOperation{DspAluOp::Add, false, decoder_reg(Kind::X0), std::nullopt,
                                        decoder_reg(Kind::A)}));
    EXPECT_EQ(add.move_count, 0);
    EXPECT_EQ(add.address, 0x40u);
    EXPECT_EQ(add.raw_word, 0x200040u);
    EXPECT_EQ(reencoded(add), "$200040");

    const DspInstruction jmp = decode_words({0x0AF080, 0x000100});
    EXPECT_EQ(jmp.mnemonic, "JMP");
    EXPECT_EQ(jmp.word_count, 2);
    EXPECT_EQ(jmp.raw_extension, 0x100u);
    // The plain jump carries condition Cc in its record even though it has no condition to test,
    // so the opcode must be used to tell JMP from a conditional jump.
    EXPECT_EQ(jmp.operands, DspOperands(DspJump{DspCondition::Cc, false, DspEa::absolute_long(0x100)}));

    const struct {
        const char* name;
        std::vector<std::uint32_t> words;
        std::string mnemonic;
        std::uint8_t status;
    } refusals[] = {
        {"illegal", {0x000005}, "???", 1},
        {"no word", {}, "???", 1},
        {"no form", {0x000001}, "???", 2},
        {"reserved ALU byte", {0x200004}, "PARALLEL", 2},
        {"reserved ALU byte with a move", {0x44D81D}, "PARALLEL", 2},
        {"ANDI with EE 11", {0x00FEBB}, "???", 2},
        {"JMP with condition bits", {0x0AF081, 0}, "???", 2},
        {"bit jump on an immediate", {0x0A74A3, 0x1234, 0x0100}, "???", 2},
        {"DO register with bit 6", {0x06C440}, "???", 2},
        {"short JMP with condition bits", {0x0C1100}, "???", 2},
    };
    // A reserved ALU byte keeps the mnemonic PARALLEL, with or without a move, because the word is
    // still known to be in the parallel region. The other refusals lose their mnemonic.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const DspInstruction decoded = decode_words(c.words);
        EXPECT_EQ(decoded.mnemonic, c.mnemonic);
        EXPECT_EQ(decoded.decode_status, c.status);
        // A refused word has length 1 even if its form would take more. The bit jump on an
        // immediate is given three words and still counts one, so a caller stepping by word_count
        // goes on at the very next word.
        EXPECT_EQ(decoded.word_count, 1);
        EXPECT_EQ(decoded.opcode, c.mnemonic == "???" ? DspOpcode::Unknown : DspOpcode::Parallel);
    }
}

TEST(DspDecoder, FixedWordsAndRegisterCodes) {
    const struct {
        std::uint32_t word;
        DspOpcode opcode;
        const char* mnemonic;
    } fixed[] = {
        {0x000000, DspOpcode::Nop, "NOP"},     {0x000004, DspOpcode::Rti, "RTI"},
        {0x000006, DspOpcode::Swi, "SWI"},     {0x00000C, DspOpcode::Rts, "RTS"},
        {0x000084, DspOpcode::Reset, "RESET"}, {0x000086, DspOpcode::Wait, "WAIT"},
        {0x000087, DspOpcode::Stop, "STOP"},   {0x00008C, DspOpcode::Enddo, "ENDDO"},
    };
    // These words have no operand fields, so each must match as a whole. Neighbours such as
    // 0x000005 and 0x000001 are refused in the test above.
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.mnemonic);
        const DspInstruction decoded = decode_words({c.word});
        EXPECT_EQ(decoded.opcode, c.opcode);
        EXPECT_EQ(decoded.mnemonic, c.mnemonic);
        EXPECT_EQ(decoded.decode_status, 0);
    }
    // Codes 0 to 3 name no register. They come back as raw records that keep the code rather than
    // as some default register.
    for (std::uint8_t code = 0; code < 4; ++code) {
        EXPECT_EQ(decode_dsp_register(code), DspRegister::raw(code));
    }
    // Every code that names a register gives the register whose code it is.
    for (std::uint8_t code = 0; code < 64; ++code) {
        SCOPED_TRACE(code);
        const DspRegister reg = decode_dsp_register(code);
        // Codes without a register take part here too: 0b111000 becomes a raw record that must
        // hand 0b111000 back. The loop would miss two mappings swapped in both directions, which
        // is why fixed examples follow.
        EXPECT_EQ(dsp_register_code(reg), code);
    }
    EXPECT_EQ(decode_dsp_register(0b001010), decoder_reg(Kind::A2));
    // The upper bits 011 select the N registers and the lower three give the number: 101 is 5.
    EXPECT_EQ(decode_dsp_register(0b011101), DspRegister::n(5));
    EXPECT_EQ(decode_dsp_register(0b111000), DspRegister::raw(0b111000));
}

// One row of the table below: the words to decode and the parts of the record to compare. The
// moves stand in the order the decoder stores them, and word_count includes extension words. An
// Unknown opcode marks a row whose form is refused; its operands and moves stay empty.
struct DecodedFormCase {
    const char* name;
    std::vector<std::uint32_t> words;
    DspOpcode opcode;
    DspOperands operands;
    std::vector<DspMoveItem> moves;
    std::uint8_t word_count;
};

// Forms whose records are worth spelling out: those the encoder has two
// spellings for, the decoder's own readings and the paired moves.
TEST(DspDecoder, BuildsTheRecordsOfTheTrickyForms) {
    // Several rows differ by little on purpose. 0x05F439 with 0x123 gives a DspMovecImmediate, but
    // with 5 it gives an immediate effective address. A DspMovecImmediate of 5 belongs to the
    // one-word 0x0505B9, so merging the two records would lose which length was read.
    const DspEa r0_plus{DspEaMode::PostIncrement, 0, 0};
    // Used for the Y half of the X:Y rows. In these rows the two halves take their address
    // registers from different groups, R0 to R3 and R4 to R7: 0xF098D2 has X at R0 and Y at R4,
    // while 0xD03400 has X at R4 and Y at R1.
    const DspEa r4_plus{DspEaMode::PostIncrement, 4, 0};
    // MOVEP rows show a peripheral in two ways. A move with a register is an ordinary memory move
    // at the full address, 0xFFE0 for 0x084E20. The other kinds keep the six-bit offset, 0x20,
    // which stands for 0xFFC0 + 0x20, the same address.
    const DecodedFormCase cases[] = {
        {"do with a count address of its own word", {0x067000, 0x000100, 0x000200}, DspOpcode::Do,
         DspDo{0x100, DspSpaceEa{DspEa::absolute_long(0x100), DspSpace::X}}, {}, 3},
        {"rep with an immediate count address", {0x077420, 0x000055}, DspOpcode::Unknown, {}, {}, 1},
        {"rep with a count address of its own word", {0x067420, 0x000055}, DspOpcode::Rep,
         DspRep{DspSpaceEa{DspEa{DspEaMode::Immediate, 0, 0x55}, DspSpace::X}}, {}, 2},
        {"do with an immediate count", {0x060A80, 0x000104}, DspOpcode::Do,
         DspDo{0x104, DspLoopImmediate{10}}, {}, 2},
        {"rep #$fff", {0x06FFAF}, DspOpcode::Rep, DspRep{DspLoopImmediate{0xFFF}}, {}, 1},
        {"tcc without a source", {0x022030}, DspOpcode::Tcc,
         DspTransfer{DspCondition::Ne, std::nullopt, decoder_reg(Kind::A), std::nullopt}, {}, 1},
        {"tcc with an address pair", {0x037041}, DspOpcode::Tcc,
         DspTransfer{DspCondition::Gt, decoder_reg(Kind::X0), decoder_reg(Kind::A),
                     std::array<DspRegister, 2>{DspRegister::r(0), DspRegister::r(1)}},
         {}, 1},
        {"movec long immediate", {0x05F439, 0x000123}, DspOpcode::Movec,
         DspMovec{true, decoder_reg(Kind::Sr), DspMovecImmediate{0x123}}, {}, 2},
        {"movec long field with a short value", {0x05F439, 0x000005}, DspOpcode::Movec,
         DspMovec{true, decoder_reg(Kind::Sr), DspSpaceEa{DspEa{DspEaMode::Immediate, 0, 5}, DspSpace::X}},
         {}, 2},
        {"movec short immediate", {0x0505B9}, DspOpcode::Movec,
         DspMovec{true, decoder_reg(Kind::Sr), DspMovecImmediate{5}}, {}, 1},
        {"movec between registers", {0x04C4B9}, DspOpcode::Movec,
         DspMovec{true, decoder_reg(Kind::Sr), decoder_reg(Kind::X0)}, {}, 1},
        {"movem from program memory", {0x07D990}, DspOpcode::Movem,
         DspMovem{true, DspRegister::r(0), DspEa{DspEaMode::PostIncrement, 1, 0}}, {}, 1},
        {"lua into N", {0x04481B}, DspOpcode::Lua,
         DspLoadAddress{DspEa{DspEaMode::PostIncrementN, 0, 0}, DspRegister::n(3)}, {}, 1},
        {"bset on a peripheral", {0x0AA423}, DspOpcode::Bset,
         DspBitOperation{3, DspPeripheral{DspSpace::X, 0x24}}, {}, 1},
        {"jsset on a Y register mode", {0x0B53E1, 0x000055}, DspOpcode::Jsset,
         DspBitJump{1, 0x55, DspSpaceEa{DspEa{DspEaMode::PostDecrement, 3, 0}, DspSpace::Y}}, {}, 2},
        {"jset on an absolute X address, three words", {0x0A70A3, 0x001234, 0x000100},
         DspOpcode::Jset, DspBitJump{3, 0x100, DspSpaceEa{DspEa::absolute_long(0x1234), DspSpace::X}},
         {}, 3},
        {"jsclr on an absolute Y address", {0x0B70C0, 0xFF0010, 0x00ABCD}, DspOpcode::Jsclr,
         DspBitJump{0, 0xABCD, DspSpaceEa{DspEa::absolute_long(0x0010), DspSpace::Y}}, {}, 3},
        {"jclr on a register", {0x0ACE07, 0x000100}, DspOpcode::Jclr,
         DspBitJump{7, 0x100, decoder_reg(Kind::A)}, {}, 2},
        {"jsne short", {0x0F2020}, DspOpcode::Jscc,
         DspJump{DspCondition::Ne, true, DspShortJump{0x020}}, {}, 1},
        {"jmp to an immediate", {0x0AF480, 0x123456}, DspOpcode::Jmp,
         DspJump{DspCondition::Cc, false, DspEa{DspEaMode::Immediate, 0, 0x123456}}, {}, 2},
        {"movep register", {0x084E20}, DspOpcode::Movep, {},
         {DspMemoryMove{DspSpace::X, true, decoder_reg(Kind::A), DspEa::absolute_long(0xFFE0)}}, 1},
        {"movep immediate", {0x08F4A0, 0x123456}, DspOpcode::Movep, {},
         {DspPeripheralImmediate{{DspSpace::X, 0x20}, 0x123456}}, 2},
        {"movep from program memory", {0x08D860}, DspOpcode::Movep, {},
         {DspPeripheralProgram{{DspSpace::X, 0x20}, true, r0_plus}}, 1},
        {"movep from Y memory", {0x095880}, DspOpcode::Movep, {},
         {DspPeripheralMemory{{DspSpace::Y, 0}, false, DspSpace::X, r0_plus}}, 1},
        {"class II", {0x081800}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::X, false, decoder_reg(Kind::A), r0_plus},
          DspRegisterMove{decoder_reg(Kind::X0), decoder_reg(Kind::A)}},
         1},
        {"class II with an absolute address", {0x09B000, 0x000005}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::Y, false, decoder_reg(Kind::B), DspEa::absolute_long(5)},
          DspRegisterMove{decoder_reg(Kind::Y0), decoder_reg(Kind::B)}},
         2},
        {"class I, Y side", {0x1CDC00}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::Y, true, decoder_reg(Kind::Y0), r4_plus},
          DspRegisterMove{decoder_reg(Kind::B), decoder_reg(Kind::X1)}},
         1},
        {"class I immediate", {0x10B400, 0x000100}, DspOpcode::Parallel, {},
         {DspImmediateMove{decoder_reg(Kind::X0), 0x100},
          DspRegisterMove{decoder_reg(Kind::A), decoder_reg(Kind::Y0)}},
         2},
        {"X:Y", {0xF098D2}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::X, true, decoder_reg(Kind::X0), r0_plus},
          DspMemoryMove{DspSpace::Y, true, decoder_reg(Kind::Y0), r4_plus}},
         1},
        {"X:Y with the Y register in the upper half", {0xF58100}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::X, true, decoder_reg(Kind::X1), DspEa{DspEaMode::Indirect, 1, 0}},
          DspMemoryMove{DspSpace::Y, true, decoder_reg(Kind::Y1), r4_plus}},
         1},
        {"X:Y with the Y register in the lower half", {0xD03400}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::X, false, decoder_reg(Kind::X0), DspEa{DspEaMode::PostDecrement, 4, 0}},
          DspMemoryMove{DspSpace::Y, true, decoder_reg(Kind::Y0), DspEa{DspEaMode::PostIncrementN, 1, 0}}},
         1},
        {"long move of a pair", {0x4AD800}, DspOpcode::Parallel, {},
         {DspLongMove{true, decoder_reg(Kind::A), decoder_reg(Kind::B), r0_plus}}, 1},
        {"long move of B, short", {0x492100}, DspOpcode::Parallel, {},
         {DspLongAccumulatorMove{false, decoder_reg(Kind::B), DspEa::absolute_short(0x21)}}, 1},
        {"long immediate", {0x56F400, 0x123456}, DspOpcode::Parallel, {},
         {DspImmediateMove{decoder_reg(Kind::A), 0x123456}}, 2},
        {"Y read of an immediate field", {0x4EF400, 0x000007}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::Y, true, decoder_reg(Kind::Y0), DspEa{DspEaMode::Immediate, 0, 7}}}, 2},
        {"short immediate", {0x241200}, DspOpcode::Parallel, {},
         {DspImmediateMove{decoder_reg(Kind::X0), 0x12}}, 1},
        {"short immediate into R", {0x337F00}, DspOpcode::Parallel, {},
         {DspImmediateMove{DspRegister::r(3), 0x7F}}, 1},
        {"address update", {0x204800}, DspOpcode::Parallel, {},
         {DspAddressUpdate{DspEa{DspEaMode::PostIncrementN, 0, 0}}}, 1},
        {"register move", {0x21C400}, DspOpcode::Parallel, {},
         {DspRegisterMove{decoder_reg(Kind::A), decoder_reg(Kind::X0)}}, 1},
        {"memory move, short address", {0x44A000}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::X, true, decoder_reg(Kind::X0), DspEa::absolute_short(0x20)}}, 1},
        {"memory move, pre-decrement", {0x5C7F00}, DspOpcode::Parallel, {},
         {DspMemoryMove{DspSpace::Y, false, decoder_reg(Kind::A1), DspEa{DspEaMode::PreDecrement, 7, 0}}},
         1},
        {"missing extension word reads as 0", {0x0AF080}, DspOpcode::Jmp,
         DspJump{DspCondition::Cc, false, DspEa::absolute_long(0)}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DspInstruction decoded = decode_words(c.words);
        EXPECT_EQ(decoded.opcode, c.opcode);
        EXPECT_EQ(decoded.operands, c.operands);
        // Must stop the test on a mismatch: the loop below indexes the expected list and the
        // decoded moves with the same counter. Being an ASSERT, it also ends the test for the rows
        // that follow.
        ASSERT_EQ(decoded.move_count, c.moves.size());
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            EXPECT_EQ(decoded.moves[i], c.moves[i]) << "move " << i;
        }
        EXPECT_EQ(decoded.word_count, c.word_count);
        // The Unknown row is refused, so status 0 is required just of the others. Its length of 1
        // is still checked above.
        if (c.opcode != DspOpcode::Unknown) {
            EXPECT_EQ(decoded.decode_status, 0);
        }
    }
}

// Gives the decoder more words than the form needs. The raw fields must hold exactly the words
// that belong to the instruction, so the trailing 0x999999 must appear in none of them.
TEST(DspDecoder, KeepsTheWordsItRead) {
    const DspInstruction loop = decode_words({0x067000, 0x000100, 0x000200, 0x999999}, 0x1234);
    EXPECT_EQ(loop.raw_word, 0x067000u);
    EXPECT_EQ(loop.raw_extension, 0x000100u);
    EXPECT_EQ(loop.raw_third_word, 0x000200u);
    EXPECT_EQ(loop.address, 0x1234u);

    // With an absolute bit operand the first extension word is the operand's address, 0x1234, and
    // the third word is the jump address, 0x100. Without one, the jump address is the first
    // extension word.
    const DspInstruction jump = decode_words({0x0A70A3, 0x001234, 0x000100, 0x999999});
    EXPECT_EQ(jump.mnemonic, "JSET");
    EXPECT_EQ(jump.raw_extension, 0x001234u);
    EXPECT_EQ(jump.raw_third_word, 0x000100u);

    // Words are read as 24 bits; a one-word form leaves the others alone.
    const DspInstruction nop = decode_words({0xFF000000, 0x123456});
    // Dropping the top byte of 0xFF000000 leaves 0, the NOP word. If the byte were kept, the word
    // would match nothing.
    EXPECT_EQ(nop.opcode, DspOpcode::Nop);
    EXPECT_EQ(nop.raw_extension, 0u);
    EXPECT_EQ(nop.word_count, 1);
}

// Covers the field values 0010 to 0111 in bits 3 to 6, with condition bits of 0. For example 0011
// gives the word 0x020018: no source register, destination B.
TEST(DspDecoder, TccWithoutASourceRegister) {
    for (std::uint32_t jjjd = 0b0010; jjjd <= 0b0111; ++jjjd) {
        SCOPED_TRACE(jjjd);
        const DspInstruction decoded = decode_words({0x020000 | (jjjd << 3)});
        // std::get below throws if the operands hold another type, so a wrong opcode has to end
        // the test here.
        ASSERT_EQ(decoded.opcode, DspOpcode::Tcc);
        EXPECT_EQ(decoded.decode_status, 0);
        const auto& transfer = std::get<DspTransfer>(decoded.operands);
        EXPECT_FALSE(transfer.source.has_value());
        // The lowest bit of the field picks the accumulator, 0 for A and 1 for B. The three bits
        // above it leave no trace in the operands.
        EXPECT_EQ(transfer.destination, decoder_reg((jjjd & 1) != 0 ? Kind::B : Kind::A));
    }
}

// Whether a decoded record is one the encoder is known not to take back:
// a Tcc without a source, and DO with a count address of its own word.
bool decoder_only_reading(const DspInstruction& decoded) {
    // The words 0x020010, 0x020020 and 0x020030 decode to equal operands, so the operands do not
    // tell which word to write back. A Tcc with a source names its register and does take part in
    // the sweep.
    if (const auto* transfer = std::get_if<DspTransfer>(&decoded.operands)) {
        return !transfer->source;
    }
    // Three-word readings: a DO on an absolute count address, and a bit jump
    // on an absolute address, which the encoder refuses (its jump address
    // takes the extension word).
    return decoded.word_count == 3 &&
           (decoded.opcode == DspOpcode::Do || std::holds_alternative<DspBitJump>(decoded.operands));
}

// The word an effective-address field of the decoder's own reading comes
// back as: MMMRRR 110 with an RRR other than 000 and 100 is an immediate,
// which the encoder writes as 110100.
std::uint32_t immediate_field_spelling(std::uint32_t word) {
    // The register number sits in bits 8 to 10 and the mode in bits 11 to 13.
    const std::uint32_t rrr = (word >> 8) & 7;
    // With mode 110, 000 is an absolute address and 100 is the immediate, so both are already in
    // the encoder's spelling and are left alone.
    if (((word >> 11) & 7) == 0b110 && rrr != 0b000 && rrr != 0b100) {
        // Example: 0x05F139 has mode 110 and register bits 001. Clearing those bits and setting
        // 100 gives 0x05F439, the word the encoder writes.
        return (word & ~0x000700u) | 0x000400u;
    }
    return word;
}

// Every word of the non-parallel region and every move field (with ALU bytes
// from each region of the table) either decodes to no form or encodes back
// to itself with the same length.
TEST(DspDecoder, EveryDecodedWordEncodesBackToItself) {
    // Kept within 16 bits because an address drops the top byte, as the JSCLR row above shows with
    // 0xFF0010 read as 0x0010. A larger value would come back from immediates but not from
    // addresses. Being nonzero, it also shows up an extension word that was lost.
    const std::uint32_t extension = 0x00A5C3;
    std::vector<std::uint32_t> words;
    // Words below 0x100000 are taken one by one, 1,048,576 of them, because there the low byte
    // often carries operand fields rather than an ALU operation.
    for (std::uint32_t word = 0; word < 0x100000; ++word) words.push_back(word);
    // From 0x100000 up, the low byte is the ALU operation and the upper 16 bits are the move
    // field. Trying each field with three ALU bytes gives 61,440 * 3 = 184,320 words in place of
    // nearly sixteen million.
    for (std::uint32_t field = 0x1000; field <= 0xFFFF; ++field) {
        for (const std::uint32_t alu : {0x00u, 0x4Bu, 0xD6u}) words.push_back((field << 8) | alu);
    }
    std::size_t decoded_count = 0;
    std::size_t failures = 0;
    for (const std::uint32_t word : words) {
        // Three words are supplied each time, so no form runs short and reads a missing extension
        // word as 0.
        const std::uint32_t input[] = {word, extension, extension};
        const DspInstruction decoded = decode_dsp_instruction(input, 0);
        // Refused words and one-way readings are skipped before counting, so decoded_count holds
        // just the words that were really compared.
        if (decoded.decode_status != 0 || decoder_only_reading(decoded)) continue;
        ++decoded_count;
        const auto encoded = encode_dsp_words(decoded);
        // The order of the tests matters: the result must exist before its size is read, and the
        // sizes must agree before a second word is looked at. Three-word readings were skipped
        // above, so the first extension word is the last one to compare.
        const bool same = encoded && encoded->size() == decoded.word_count &&
                          ((*encoded)[0] == word || (*encoded)[0] == immediate_field_spelling(word)) &&
                          (encoded->size() < 2 || (*encoded)[1] == extension);
        // The counter goes up for a mismatch alone, because && skips it when the words agree.
        // Counting goes on after ten, but only the first ten are reported, which keeps a broad
        // break from flooding the output.
        if (!same && ++failures <= 10) {
            ADD_FAILURE() << "word " << hex_words({word}) << " (" << decoded.mnemonic
                          << ") encodes back as " << reencoded(decoded);
        }
    }
    // Checked together with the count below: a decoder that refused everything would have no
    // failures either, so the sweep must also show that enough words were compared.
    EXPECT_EQ(failures, 0u);
    // Most of the parallel words and a good share of the others have a form.
    EXPECT_GT(decoded_count, 250000u);
}

} // namespace
} // namespace dsp56k
