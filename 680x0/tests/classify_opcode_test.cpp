/*
 * Checks the opcode classifier against fixed expectations for each CPU kind, from two sides.
 * Tables of chosen words go through expect_classes, which asks classify_opcode_for on each kind.
 * Two sweeps then build the whole class table of a kind and go through all 65536 words, once for
 * values that must not occur and once against classify_opcode. The last test pins cpu_features,
 * whose result classify_opcode takes in place of a kind. Traces name the word or the kind, so a
 * failure inside a loop can be placed.
 */
#include "680x0/src/decode/classify_opcode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace m68k {
namespace {

// The class on the 68000, 68010, 68020, 68030, 68040, 68060 and ColdFire.
using Classes = std::array<int, cpu_kind_count>;

// A further CPU kind would need another value here and in each seven-number row: a short list is
// filled up with 0, which is itself a valid class.
constexpr Classes everywhere(int value) {
    return {value, value, value, value, value, value, value};
}

std::string hex_word(std::uint16_t word) {
    // "0x4AFC" and its terminating null need 7 bytes, and a 16-bit word never prints longer.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// The kind's numeric value picks the column, so columns must follow the enumerator values,
// whatever the order of all_cpu_kinds. For word 0x0108 the 68060 column expects 74 and the others
// 4.
void expect_classes(std::uint16_t word, const Classes& expected) {
    for (CpuKind cpu : all_cpu_kinds) {
        // Lives for one pass of the loop, so a failure names just the word and CPU at hand.
        SCOPED_TRACE(testing::Message() << hex_word(word) << " on " << cpu_kind_name(cpu));
        EXPECT_EQ(static_cast<int>(classify_opcode_for(word, cpu)),
                  expected[static_cast<std::size_t>(cpu)]);
    }
}

struct ClassCase {
    std::uint16_t word;
    Classes classes;
};

// Three values recur as fallbacks. 74 is the class of ILLEGAL and of words that are no
// instruction; 127 is expected for words starting with A outside ColdFire, and 128 for words
// starting with F that get no class of their own. 0xF548 shows the pattern: 101 on the 68040, 128
// elsewhere.
TEST(ClassifyOpcode, WordsWhoseClassDependsOnTheCpu) {
    // Many rows test the edge of a bit pattern with a neighbour: 0x51FC changes class from the
    // 68020 on while 0x51FD stays 58, and on the 68030 0xF03F is 100 but 0xF040 is 128. Others
    // show one word shared by two instructions, such as 0x4C80: 3 for MOVEM, 112 for SATS on
    // ColdFire.
    const ClassCase cases[] = {
        {0x4AFC, everywhere(74)},                // ILLEGAL
        {0xA000, {127, 127, 127, 127, 127, 127, 120}},
        {0x0108, {4, 4, 4, 4, 4, 74, 4}},        // MOVEP: gone on the 68060 only
        {0x0C48, {74, 74, 39, 39, 39, 39, 74}},  // CMPI to An
        {0x0C7A, {74, 74, 39, 39, 39, 39, 74}},  // CMPI (d16,PC)
        {0x4808, {66, 66, 10, 10, 10, 10, 66}},  // LINK.L / NBCD An
        {0x4848, {6, 80, 80, 80, 80, 80, 80}},   // BKPT / PEA
        {0x49C0, {5, 5, 9, 9, 9, 9, 9}},         // EXTB.L / LEA
        {0xE8C0, {45, 45, 89, 89, 89, 89, 45}},  // BFTST / ASR memory
        {0xF548, {128, 128, 128, 128, 101, 128, 128}},
        {0xF588, {128, 128, 128, 128, 128, 103, 128}},
        {0xF000, {128, 128, 128, 100, 128, 128, 128}},
        {0xF620, {128, 128, 128, 128, 105, 105, 128}},
        {0x40E7, {75, 75, 75, 75, 75, 75, 114}},  // STLDSR / MOVE SR
        {0x50FA, {58, 58, 93, 93, 93, 93, 58}},   // TRAPT.W; Scc on ColdFire
        {0x51FA, {58, 58, 93, 93, 93, 93, 115}},  // TPF on ColdFire
        {0x51FC, {58, 58, 93, 93, 93, 93, 115}},
        {0x51FD, {58, 58, 58, 58, 58, 58, 58}},
        {0x42C0, {74, 76, 76, 76, 76, 76, 76}},   // MOVE CCR
        {0x4E74, {74, 81, 81, 81, 81, 81, 81}},   // RTD
        {0x4E7B, {74, 82, 82, 82, 82, 82, 82}},   // MOVEC
        {0x0E10, {74, 79, 79, 79, 79, 79, 79}},   // MOVES.B
        {0x0ED0, {74, 79, 94, 94, 94, 94, 79}},   // CAS.L (A0) / MOVES
        {0x0EC0, {74, 79, 74, 74, 74, 74, 79}},   // CAS with Dn
        {0x0EFC, {74, 79, 95, 95, 95, 95, 79}},   // CAS2.L
        {0x0CFC, {74, 74, 95, 95, 95, 95, 74}},   // CAS2.W
        {0x0AD0, {74, 74, 94, 94, 94, 94, 74}},   // CAS.B (A0)
        {0x0AFA, {74, 74, 74, 74, 74, 74, 74}},   // CAS with (d16,PC)
        {0x00D0, {74, 74, 91, 91, 91, 91, 74}},   // CMP2.B (A0)
        {0x00C0, {74, 74, 91, 91, 91, 91, 110}},  // BITREV on ColdFire
        {0x04C0, {74, 74, 91, 91, 91, 91, 111}},  // FF1
        {0x02C0, {74, 74, 91, 91, 91, 91, 109}},  // BYTEREV
        {0x4C00, {74, 74, 92, 92, 92, 92, 92}},   // MULU.L
        {0x4C08, {74, 74, 74, 74, 74, 74, 74}},   // long multiply with An
        {0x4C80, {3, 3, 3, 3, 3, 3, 112}},        // MOVEM / SATS
        {0x4AC8, {68, 68, 68, 68, 68, 68, 118}},  // TAS / HALT
        {0x4ACC, {68, 68, 68, 68, 68, 68, 119}},  // TAS / PULSE
        {0x4A48, {74, 74, 41, 41, 41, 41, 41}},   // TST.W An
        {0x4A7A, {74, 74, 41, 41, 41, 41, 41}},   // TST.W (d16,PC)
        {0x4A7C, {74, 74, 41, 41, 41, 41, 41}},   // TST.W #
        {0x4A7D, everywhere(74)},
        {0x50FC, {58, 58, 93, 93, 93, 93, 58}},   // TRAPT
        {0x50FB, {58, 58, 93, 93, 93, 93, 58}},
        {0x50F9, everywhere(58)},                 // ST (xxx).L
        {0x8148, {25, 25, 96, 96, 96, 96, 25}},   // PACK -(A0),-(A0) / OR
        {0x8188, {25, 25, 97, 97, 97, 97, 25}},   // UNPK / OR
        {0x7100, {74, 74, 74, 74, 74, 74, 106}},  // MVS.B
        {0x7180, {74, 74, 74, 74, 74, 74, 107}},  // MVZ.B
        {0xA140, {127, 127, 127, 127, 127, 127, 108}},  // MOV3Q
        {0xA17A, {127, 127, 127, 127, 127, 127, 74}},
        {0xA180, {127, 127, 127, 127, 127, 127, 123}},  // MOVE ACC0,D0
        {0xA1C0, {127, 127, 127, 127, 127, 127, 126}},  // MOVCLR
        {0xA900, {127, 127, 127, 127, 127, 127, 124}},  // MACSR
        {0xAB00, {127, 127, 127, 127, 127, 127, 123}},  // ACCEXT01
        {0xAD00, {127, 127, 127, 127, 127, 127, 125}},  // MASK
        {0xAF00, {127, 127, 127, 127, 127, 127, 123}},  // ACCEXT23
        {0xA030, {127, 127, 127, 127, 127, 127, 74}},   // MAC with bits 5-4 = 3
        {0xA100, {127, 127, 127, 127, 127, 127, 123}},
        {0xA200, {127, 127, 127, 127, 127, 127, 120}},
        {0xA300, {127, 127, 127, 127, 127, 127, 123}},
        {0xA340, {127, 127, 127, 127, 127, 127, 108}},
        {0xA980, {127, 127, 127, 127, 127, 127, 124}},
        {0xF428, {128, 128, 128, 128, 104, 104, 113}},  // CPUSHL / INTOUCH
        {0xF400, {128, 128, 128, 128, 104, 104, 128}},
        {0xFBC8, {128, 128, 128, 128, 128, 128, 116}},  // WDEBUG
        {0xFB00, {128, 128, 128, 128, 128, 128, 117}},  // WDDATA
        {0xFC00, everywhere(128)},
        {0xF500, {128, 128, 128, 128, 102, 102, 128}},  // PFLUSHN
        {0xF518, {128, 128, 128, 128, 101, 101, 128}},  // PFLUSHA
        {0xF568, {128, 128, 128, 128, 101, 128, 128}},  // PTESTR
        {0xF5C8, {128, 128, 128, 128, 128, 103, 128}},  // PLPAR
        {0xF5F8, {128, 128, 128, 128, 128, 128, 128}},
        {0xF03F, {128, 128, 128, 100, 128, 128, 128}},
        {0xF040, {128, 128, 128, 128, 128, 128, 128}},
        {0xF600, {128, 128, 128, 128, 128, 128, 128}},
        {0xF618, {128, 128, 128, 128, 128, 128, 128}},
        {0xF647, {128, 128, 128, 128, 105, 105, 128}},
        {0xF648, {128, 128, 128, 128, 128, 128, 128}},
        {0xEFC0, {46, 46, 87, 87, 87, 87, 46}},  // BFINS / ROL memory
        {0xE9C0, {44, 44, 83, 83, 83, 83, 44}},  // BFEXTU / ASL memory
    };
    // The expectations are non-fatal, so a wrong row does not hide those after it.
    for (const ClassCase& c : cases) expect_classes(c.word, c.classes);
}

// Walks through the opcode map mostly with one value for all kinds; rows with seven numbers, such
// as 0x0E00, differ by CPU.
TEST(ClassifyOpcode, WordsWithOneClassOnEveryCpu) {
    // Neighbouring rows vary the operand mode to hold the limits of each form. 0x083C, a static
    // bit test of an immediate, is 74, yet the register form 0x013C is 50. 0x083B reads
    // PC-relative memory and is 50, while 0x08BA would write there and is 74. 0x9100 and 0x9108
    // give 22, but 0x9110, with mode 2, gives 18 like 0x9000.
    const ClassCase cases[] = {
        {0x4E71, everywhere(71)}, {0x4E75, everywhere(61)}, {0x2000, everywhere(0)},
        {0x3040, everywhere(1)},  {0x7001, everywhere(2)},  {0x4CDF, everywhere(3)},
        {0xD081, everywhere(13)}, {0xE348, everywhere(42)}, {0xF200, everywhere(128)},
        // ORI to CCR and to SR are ORI; the long form of that word is no instruction.
        {0x003C, everywhere(26)}, {0x007C, everywhere(26)}, {0x00BC, everywhere(74)},
        {0x023C, everywhere(24)}, {0x0A7C, everywhere(28)}, {0x043C, everywhere(74)},
        {0x0640, everywhere(15)}, {0x0448, everywhere(74)}, {0x06C0, everywhere(74)},
        // Bit operations with a static bit number.
        {0x0800, everywhere(50)}, {0x0808, everywhere(74)}, {0x083B, everywhere(50)},
        {0x083C, everywhere(74)}, {0x08C0, everywhere(51)}, {0x08BA, everywhere(74)},
        // Bit operations with a register bit number.
        {0x0100, everywhere(50)}, {0x013C, everywhere(50)}, {0x013D, everywhere(74)},
        {0x0140, everywhere(53)}, {0x0180, everywhere(52)}, {0x01C0, everywhere(51)},
        {0x01FC, everywhere(74)}, {0x0E00, {74, 79, 79, 79, 79, 79, 79}},
        // MOVE.B never has an address-register destination; MOVE.W/L then is MOVEA.
        {0x1040, everywhere(74)}, {0x1008, everywhere(0)},  {0x13C0, everywhere(0)},
        {0x15C0, everywhere(74)}, {0x103D, everywhere(74)}, {0x303C, everywhere(0)},
        {0x2E40, everywhere(1)},  {0x2BC0, everywhere(74)},
        // Line 4.
        {0x4000, everywhere(31)}, {0x40C0, everywhere(75)}, {0x4200, everywhere(32)},
        {0x4400, everywhere(30)}, {0x44C0, everywhere(77)}, {0x4600, everywhere(29)},
        {0x46C0, everywhere(78)}, {0x4800, everywhere(66)}, {0x4840, everywhere(7)},
        {0x4850, everywhere(6)},  {0x4880, everywhere(9)},  {0x48C0, everywhere(9)},
        {0x4890, everywhere(3)},  {0x48D0, everywhere(3)},  {0x4180, everywhere(67)},
        {0x4100, everywhere(74)}, {0x41D0, everywhere(5)},  {0x4A00, everywhere(41)},
        {0x4C40, {74, 74, 92, 92, 92, 92, 92}},             {0x4E40, everywhere(70)},
        {0x4E50, everywhere(10)}, {0x4E58, everywhere(11)}, {0x4E60, everywhere(12)},
        {0x4E70, everywhere(73)}, {0x4E72, everywhere(72)}, {0x4E73, everywhere(63)},
        {0x4E76, everywhere(69)}, {0x4E77, everywhere(62)}, {0x4E78, everywhere(74)},
        {0x4E90, everywhere(60)}, {0x4ED0, everywhere(59)}, {0x4E80, everywhere(60)},
        // Quick arithmetic, Scc, DBcc.
        {0x5040, everywhere(16)}, {0x5140, everywhere(21)}, {0x51C8, everywhere(57)},
        {0x57C0, everywhere(58)},
        // Branches.
        {0x6000, everywhere(54)}, {0x6100, everywhere(55)}, {0x6700, everywhere(56)},
        {0x7100, {74, 74, 74, 74, 74, 74, 106}},
        // Lines 8 to D.
        {0x80C0, everywhere(35)}, {0x81C0, everywhere(36)}, {0x8100, everywhere(65)},
        {0x8000, everywhere(25)}, {0x8110, everywhere(25)}, {0x90C0, everywhere(19)},
        {0x9100, everywhere(22)}, {0x9108, everywhere(22)}, {0x9110, everywhere(18)},
        {0x9000, everywhere(18)}, {0xB0C0, everywhere(38)}, {0xB000, everywhere(37)},
        {0xB108, everywhere(40)}, {0xB100, everywhere(27)}, {0xC0C0, everywhere(33)},
        {0xC1C0, everywhere(34)}, {0xC000, everywhere(23)}, {0xC140, everywhere(8)},
        {0xC148, everywhere(8)},  {0xC188, everywhere(8)},  {0xC100, everywhere(64)},
        {0xC108, everywhere(64)}, {0xC180, everywhere(23)}, {0xD0C0, everywhere(14)},
        {0xD100, everywhere(17)}, {0xD000, everywhere(13)},
        // Shifts and rotates: register and memory forms.
        {0xE000, everywhere(45)}, {0xE108, everywhere(42)}, {0xE010, everywhere(49)},
        {0xE118, everywhere(46)}, {0xE0D0, everywhere(45)}, {0xE3D0, everywhere(42)},
        {0xE4D0, everywhere(49)}, {0xE7D0, everywhere(46)},
    };
    for (const ClassCase& c : cases) expect_classes(c.word, c.classes);
}

// Sweeps every word, since samples cannot show that a value is absent. 98, 99, 121 and 122 are
// gaps in the classifier's range, and 128 is its upper limit.
TEST(ClassifyOpcode, NeverProducesTheClassesOfOtherProducers) {
    for (CpuKind cpu : all_cpu_kinds) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        const std::vector<InstructionClass> table = build_class_table(cpu);
        // Fatal, ending the whole test and not just this kind: the sweep takes its bound from the
        // table, so an empty table would otherwise pass without a word checked.
        ASSERT_EQ(table.size(), 0x10000u);
        // The counter is wider than an opcode because a 16-bit one wraps from 0xFFFF to 0 and
        // never reaches 0x10000.
        for (std::uint32_t word = 0; word < table.size(); ++word) {
            const auto value = static_cast<int>(table[word]);
            if (value == 98 || value == 99 || value == 121 || value == 122 || value > 128) {
                ADD_FAILURE() << hex_word(static_cast<std::uint16_t>(word)) << " gave " << value;
                // One bad word per CPU is enough, as a systematic error could add thousands of
                // failures; the next CPU is still checked.
                break;
            }
        }
    }
}

// Holds the prebuilt table to the classifier for every word. It reads 0x10000 entries by index and
// so relies on the size asserted in the test above.
TEST(BuildClassTable, EqualsTheClassifierWordByWord) {
    for (CpuKind cpu : all_cpu_kinds) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        const std::vector<InstructionClass> table = build_class_table(cpu);
        const CpuFeatures features = cpu_features(cpu);
        std::uint32_t mismatches = 0;
        for (std::uint32_t word = 0; word < 0x10000; ++word) {
            if (table[word] != classify_opcode(static_cast<std::uint16_t>(word), features)) {
                // Counting gives one failure with the number of wrong words instead of up to 65536
                // messages.
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// The flags are positional, so their order must be that of the fields in CpuFeatures; swapped bool
// fields would still compile. The first is off only on the 68000, the third on only for the 68030,
// the fifth only for the 68060 and the sixth only for ColdFire. The second covers the 68020 to
// 68060, the fourth the 68040 and 68060.
TEST(CpuFeatures, SixFactsPerKind) {
    struct FeatureCase {
        CpuKind cpu;
        CpuFeatures features;
    };
    const FeatureCase cases[] = {
        {CpuKind::M68000, {false, false, false, false, false, false}},
        {CpuKind::M68010, {true, false, false, false, false, false}},
        {CpuKind::M68020, {true, true, false, false, false, false}},
        {CpuKind::M68030, {true, true, true, false, false, false}},
        {CpuKind::M68040, {true, true, false, true, false, false}},
        {CpuKind::M68060, {true, true, false, true, true, false}},
        {CpuKind::ColdFire, {true, false, false, false, false, true}},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(cpu_kind_name(c.cpu));
        EXPECT_TRUE(cpu_features(c.cpu) == c.features);
    }
}

}  // namespace
}  // namespace m68k
