/*
 * Checks whole decodes: mnemonic, class, operands, raw bytes, length and status, for chosen byte
 * sequences and for random input on every CPU. Most tests feed bytes to disassemble_instruction,
 * directly or through decode_bytes, and compare the returned record. One test looks a level lower,
 * at the packed value decode_opcode_word makes from the first word alone. Status and raw_len have
 * to be read together, because a truncated instruction keeps its full length and mnemonic but is
 * marked as data. A disabled benchmark at the end measures speed and asserts nothing.
 */
#include "680x0/src/decode/disassembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "680x0/src/decode/classify_opcode.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/tests/decode_test_support.hpp"

namespace m68k {
namespace {

using enum CpuKind;

TEST(Disassembler, OneWordInstruction) {
    const DecodedInstruction d = decode_bytes({0x4E, 0x71}, M68000, 0x1000);
    EXPECT_EQ(d.mnemonic, "NOP");
    EXPECT_EQ(class_number(d), 71);
    EXPECT_EQ(d.sizing, Sizing::Unsized);
    EXPECT_EQ(d.status, DecodeStatus::Decoded);
    EXPECT_EQ(d.raw_len, 2);
    EXPECT_EQ(d.address, 0x1000u);
    EXPECT_TRUE(present_operands(d).empty());
    EXPECT_EQ(d.raw[0], 0x4E);
    EXPECT_EQ(d.raw[1], 0x71);
    // The raw array has a fixed size, and the part beyond raw_len must be zero.
    EXPECT_TRUE(std::all_of(d.raw.begin() + 2, d.raw.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Disassembler, FewerThanTwoBytesAreData) {
    const DecodedInstruction one = decode_bytes({0x60});
    EXPECT_EQ(one.mnemonic, "dc.w");
    EXPECT_EQ(class_number(one), 74);
    EXPECT_EQ(one.raw_len, 1);
    EXPECT_EQ(one.raw[0], 0x60);
    EXPECT_EQ(one.status, DecodeStatus::Data);
    // Half a word reads as zero, so the operand is 0 and not 0x6000, while raw still holds the
    // byte 0x60.
    EXPECT_EQ(present_operands(one), std::vector<Operand>{dw(0)});

    const DecodedInstruction none = decode_bytes({});
    EXPECT_EQ(none.mnemonic, "dc.w");
    EXPECT_EQ(none.raw_len, 0);
    EXPECT_EQ(none.status, DecodeStatus::Data);
}

TEST(Disassembler, TruncatedInstructionKeepsItsDecodeWithZeros) {
    // A zero low byte in 0x67 0x00 announces a displacement word. That word is absent and reads as
    // zero, so the target is 0x1000 + 2 + 0 = 0x1002, and raw_len counts the four bytes the
    // instruction needs, not the two supplied.
    const DecodedInstruction beq = decode_bytes({0x67, 0x00}, M68000, 0x1000);
    EXPECT_EQ(beq.mnemonic, "BEQ");
    EXPECT_EQ(class_number(beq), 56);
    EXPECT_EQ(present_operands(beq), std::vector<Operand>{target(0x1002)});
    EXPECT_EQ(beq.raw_len, 4);
    EXPECT_EQ((std::vector<std::uint8_t>(beq.raw.begin(), beq.raw.begin() + 4)),
              (std::vector<std::uint8_t>{0x67, 0x00, 0x00, 0x00}));
    EXPECT_EQ(beq.status, DecodeStatus::Data);

    // A word cut in half reads as zero; the byte that was given is kept.
    const DecodedInstruction move = decode_bytes({0x20, 0x3C, 0x12}, M68000);
    EXPECT_EQ(move.mnemonic, "MOVE");
    EXPECT_EQ(present_operands(move), (std::vector<Operand>{imm(0), dn(0)}));
    EXPECT_EQ(move.raw_len, 6);
    EXPECT_EQ((std::vector<std::uint8_t>(move.raw.begin(), move.raw.begin() + 6)),
              (std::vector<std::uint8_t>{0x20, 0x3C, 0x12, 0x00, 0x00, 0x00}));
    EXPECT_EQ(move.status, DecodeStatus::Data);
}

TEST(Disassembler, TheLongestInstructionFillsAllTwentyTwoBytes) {
    // MOVE.L ([bd.l,A0,D0],od.l),([bd.l,A1,D0],od.l)
    std::vector<std::uint8_t> bytes = {0x23, 0xB0};
    // Each operand takes ten bytes: the extension word 0x0133, a long base displacement and a long
    // outer displacement. With the opcode word that makes 2 + 2 * 10 = 22.
    for (int operand = 0; operand < 2; ++operand) {
        const std::uint8_t extension[] = {0x01, 0x33, 0x00, 0x00, 0x00, 0x10,
                                          0x00, 0x00, 0x00, 0x20};
        bytes.insert(bytes.end(), std::begin(extension), std::end(extension));
    }
    ASSERT_EQ(bytes.size(), max_instruction_bytes);
    const DecodedInstruction d = disassemble_instruction(bytes, 0, M68020, false);
    EXPECT_EQ(d.mnemonic, "MOVE");
    EXPECT_EQ(d.status, DecodeStatus::Decoded);
    EXPECT_EQ(d.raw_len, 22);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.raw.begin()));
    // The second operand is the one read last, so its register and outer displacement show that
    // the cursor was still in step after the first ten extension bytes.
    EXPECT_EQ(d.operands[1].reg, 1);
    EXPECT_EQ(d.operands[1].outer_disp, 0x20);

    // One missing byte at the very end is enough to turn the status to data.
    bytes.pop_back();
    EXPECT_EQ(disassemble_instruction(bytes, 0, M68020, false).status, DecodeStatus::Data);
}

TEST(Disassembler, DataForms) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        CpuKind cpu;
        std::uint16_t word;
        // Bytes taken by the time the word was refused: 2 when the first word settles it, 4 when
        // an extension word had been read already.
        int raw_len;
    };
    const Case cases[] = {
        {{0x4A, 0xFC}, M68040, 0x4AFC, 2},              // ILLEGAL
        {{0xA0, 0x00}, M68000, 0xA000, 2},              // line A
        {{0x01, 0x08, 0x00, 0x00}, ColdFire, 0x0108, 2},  // MOVEP is not on ColdFire
        {{0x01, 0x08, 0x00, 0x00}, M68060, 0x0108, 2},
        {{0xC1, 0x41}, ColdFire, 0xC141, 2},            // nor is EXG
        {{0x4C, 0x00, 0x14, 0x00}, M68000, 0x4C00, 2},  // MULU.L before the 68020
        {{0xF0, 0x10, 0x42, 0x00}, M68040, 0xF010, 2},  // 68030 PMMU on the 68040
        {{0x0A, 0xD0, 0x00, 0x00}, M68020, 0x0AD0, 4},  // CAS.B, accepted
        {{0x40, 0xE7, 0x00, 0x00}, ColdFire, 0x40E7, 4},  // refused after one extension word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << hex_bytes(c.bytes) << " on " << cpu_kind_name(c.cpu));
        const DecodedInstruction d = disassemble_instruction(c.bytes, 0x1000, c.cpu, false);
        // The CAS row is the accepted one in the table, so it leaves before the expectations for
        // data.
        if (c.word == 0x0AD0) {
            EXPECT_EQ(d.mnemonic, "CAS");
            continue;
        }
        EXPECT_EQ(d.mnemonic, "dc.w");
        EXPECT_EQ(class_number(d), 74);
        EXPECT_EQ(d.sizing, Sizing::Unsized);
        EXPECT_EQ(d.status, DecodeStatus::Data);
        // The operand is the first word alone, even where raw_len covers an extension word too.
        EXPECT_EQ(present_operands(d), std::vector<Operand>{dw(c.word)});
        EXPECT_EQ(d.raw_len, c.raw_len);
    }
}

TEST(Disassembler, FLineWordsAsDataOrPlaceholder) {
    const std::vector<std::uint8_t> bytes = {0xF2, 0x00, 0x44, 0x00};
    // The placeholder covers only the first word: raw_len is 2 and 0x4400 is left over. The same
    // bytes are decoded again below with the switch off, so that the flag is the sole difference.
    const DecodedInstruction shown = disassemble_instruction(bytes, 0, M68030, true);
    EXPECT_EQ(shown.mnemonic, "fpu");
    EXPECT_EQ(class_number(shown), 128);
    EXPECT_EQ(shown.status, DecodeStatus::FpuPlaceholder);
    EXPECT_EQ(shown.raw_len, 2);
    EXPECT_EQ(present_operands(shown), std::vector<Operand>{dw(0xF200)});

    const DecodedInstruction hidden = disassemble_instruction(bytes, 0, M68030, false);
    EXPECT_EQ(hidden.mnemonic, "dc.w");
    EXPECT_EQ(class_number(hidden), 74);
    EXPECT_EQ(hidden.status, DecodeStatus::Data);
}

TEST(Disassembler, EmittedInstructionEntryDecodesTheSame) {
    // A JSR to the absolute address 0x1000, six bytes long, so both entry points have to read
    // extension words as well as the opcode.
    const std::vector<std::uint8_t> bytes = {0x4E, 0xB9, 0x00, 0x00, 0x10, 0x00};
    for (CpuKind cpu : all_cpu_kinds) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        const DecodedInstruction a = disassemble_instruction(bytes, 0x400, cpu, false);
        const DecodedInstruction b = decode_emitted_instruction(bytes, 0x400, cpu, false);
        EXPECT_EQ(a.mnemonic, b.mnemonic);
        EXPECT_EQ(a.operands, b.operands);
        EXPECT_EQ(a.raw, b.raw);
        EXPECT_EQ(a.raw_len, b.raw_len);
        EXPECT_EQ(a.status, b.status);
    }
}

TEST(DecodeOpcodeWord, PacksSizingSizeStatusKindsAndClass) {
    struct Case {
        std::uint16_t word;
        CpuKind cpu;
        bool show_fpu;
        // From the lowest byte up, the expected values hold sizing, size, status, first operand
        // kind, second operand kind and class. 0x4AFF1B010002 is therefore class 0x4A = 74, no
        // second operand (0xFF), a data word (0x1B), status 1 and unsized (2).
        std::uint64_t expected;  // the size byte only where it means something
        std::uint64_t mask;
    };
    // Clears bits 8 to 15, the size byte, which has no defined content for unsized words. Rows
    // with ~0ull compare all 64 bits, so the two bytes above the class must be zero there.
    constexpr std::uint64_t all_but_size = 0xFFFFFFFF00FFull;
    const Case cases[] = {
        {0x4E71, M68000, false, 0x47FFFF000002ull, all_but_size},
        {0xD081, M68000, false, 0x0D0000000200ull, ~0ull},    // ADD.L D1,D0
        {0x4AFC, M68000, false, 0x4AFF1B010002ull, all_but_size},
        {0xF200, M68000, true, 0x80FF1B020002ull, all_but_size},
        {0xAB00, ColdFire, false, 0x7B2000000200ull, ~0ull},  // ACCEXT01 is coded 32
        {0xAF80, ColdFire, false, 0x7B0021000200ull, ~0ull},  // ACCEXT23 is coded 33
        {0xA241, ColdFire, false, 0x781F1F000100ull, ~0ull},  // MAC registers are coded 31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " on " << cpu_kind_name(c.cpu));
        EXPECT_EQ(decode_opcode_word(c.word, c.cpu, c.show_fpu) & c.mask, c.expected);
    }
    // A step of 0x101 visits the 256 words whose two bytes are equal, 0x0000, 0x0101 and so on to
    // 0xFFFF, so each high byte occurs once.
    for (std::uint32_t word = 0; word < 0x10000; word += 0x101) {
        EXPECT_EQ(decode_opcode_word_68000(static_cast<std::uint16_t>(word)),
                  decode_opcode_word(static_cast<std::uint16_t>(word), M68000, false));
    }
}

// Every first word with random extension bytes and lengths, on every CPU:
// no crash, lengths within bounds, and every reported mnemonic one of its
// class's own.
TEST(Disassembler, AnyInputDecodesWithinBounds) {
    std::mt19937 random(17);
    std::array<std::uint8_t, max_instruction_bytes> bytes{};
    std::uint32_t failures = 0;
    for (CpuKind cpu : all_cpu_kinds) {
        // The failure count spans all CPUs, so the whole test stops after 20 reports.
        for (std::uint32_t word = 0; word < 0x10000 && failures < 20; ++word) {
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
            bytes[0] = static_cast<std::uint8_t>(word >> 8);
            bytes[1] = static_cast<std::uint8_t>(word);
            // Lengths run from 0 to 22 inclusive, which brings in empty input and cuts at every
            // byte.
            const std::size_t length = random() % (max_instruction_bytes + 1);
            const std::span<const std::uint8_t> input(bytes.data(), length);
            // The address lies close to the top of the 32-bit range, so PC-relative targets can
            // wrap past zero.
            const DecodedInstruction d = disassemble_instruction(input, 0xFFFFFF00, cpu, true);

            bool ok = d.raw_len <= max_instruction_bytes &&
                      static_cast<unsigned>(d.status) <= 2;
            if (d.instruction_class == InstructionClass::Illegal) ok = ok && d.mnemonic == "dc.w";
            // The two fixed spellings are left out because they are not looked up among a class's
            // mnemonics.
            if (d.mnemonic != "dc.w" && d.mnemonic != "fpu") {
                const auto mnemonics = find_instruction_class(d.instruction_class)->mnemonics;
                ok = ok && std::find(mnemonics.begin(), mnemonics.end(), d.mnemonic) !=
                               mnemonics.end();
                ok = ok && is_class_available(d.instruction_class, cpu);
            }
            // Decoded promises that every byte of the instruction was supplied; a longer raw_len
            // is allowed only with another status.
            if (d.status == DecodeStatus::Decoded) ok = ok && d.raw_len <= length;
            // For truncated input raw_len exceeds length, so only the bytes supplied can be
            // compared; everything after them in raw must be zero, inside raw_len or not.
            const std::size_t kept = std::min<std::size_t>(d.raw_len, length);
            ok = ok && std::equal(input.begin(), input.begin() + kept, d.raw.begin()) &&
                 std::all_of(d.raw.begin() + kept, d.raw.end(), [](auto b) { return b == 0; });
            // Present operands must come first without gaps, because present_operands stops at the
            // first absent slot and would hide a later one.
            bool absent_seen = false;
            for (const Operand& operand : d.operands) {
                if (operand.kind == OperandKind::Absent) absent_seen = true;
                else if (absent_seen) ok = false;
            }
            // With every byte given, only refusals and F-line words are not decoded.
            if (length == max_instruction_bytes && d.status == DecodeStatus::Data) {
                ok = ok && d.instruction_class == InstructionClass::Illegal;
            }
            if (!ok) {
                ++failures;
                ADD_FAILURE() << cpu_kind_name(cpu) << " word " << std::hex << word << " length "
                              << std::dec << length << ": " << d.mnemonic;
            }
        }
    }
}

}  // namespace
}  // namespace m68k

namespace m68k {
namespace {

// Decoding speed over a mix of common instructions; run with
// --gtest_also_run_disabled_tests.
TEST(Disassembler, DISABLED_Benchmark) {
    const std::vector<std::vector<std::uint8_t>> mix = {
        {0x4E, 0x71},
        {0x20, 0x3C, 0x12, 0x34, 0x56, 0x78},
        {0x48, 0xE7, 0xFF, 0xFE},
        {0x41, 0xFA, 0x00, 0x10},
        {0xD0, 0x81},
        {0x67, 0x00, 0x00, 0x10},
        {0x4A, 0x30, 0x01, 0x62, 0xFF, 0xFF, 0x00, 0x02},
        {0x51, 0xC8, 0xFF, 0xFE},
    };
    // Eight sequences per round make 16 million decodes, enough to even out timer resolution.
    constexpr int rounds = 2'000'000;
    std::uint64_t checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const auto& bytes : mix) {
            // Summing and printing the lengths keeps the optimizer from dropping the decodes. One
            // round adds 2 + 6 + 4 + 4 + 2 + 4 + 8 + 4 = 34.
            checksum += disassemble_instruction(bytes, 0x1000, CpuKind::M68030, false).raw_len;
        }
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    std::printf("%.1f ns per decode (checksum %llu)\n",
                elapsed.count() / (rounds * static_cast<double>(mix.size())),
                static_cast<unsigned long long>(checksum));

    const auto table_start = std::chrono::steady_clock::now();
    // Timed apart from the decodes: the figure is for building the tables of all CPUs together,
    // not one.
    for (CpuKind cpu : all_cpu_kinds) checksum += build_class_table(cpu).size();
    const std::chrono::duration<double, std::micro> table_time =
        std::chrono::steady_clock::now() - table_start;
    std::printf("%.0f us for the seven class tables; sizeof Operand %zu, DecodedInstruction %zu\n",
                table_time.count(), sizeof(Operand), sizeof(DecodedInstruction));
}

}  // namespace
}  // namespace m68k
