/*
 * Pins the table of instruction classes and the CPU queries built on it against values written out
 * by hand. The tests look rows up by number or by enumerator, then compare names, printed
 * mnemonics, condition spellings and CPU sets. The sets are checked in two shapes: as raw masks
 * with one bit per CPU variant, and as yes or no answers per CPU kind, where the ColdFire variants
 * fold into one kind. Values past the last row are tried too, since the lookups answer for them.
 */
#include "680x0/src/decode/instruction_class.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace m68k {
namespace {

// Casts without a range check, so that a test can name a row by its number and can also pass
// values such as 129 or 200 that no row has.
InstructionClass class_value(int value) { return static_cast<InstructionClass>(value); }

TEST(ClassTable, RowsAreNumberedNamedAndCarryTheirMnemonics) {
    const auto table = instruction_class_table();
    ASSERT_EQ(table.size(), 129u);
    std::set<std::string_view> names;
    for (const InstructionClassInfo& row : table) names.insert(row.name);
    // The set drops repeats, so 129 names left from 129 rows means that no two classes share a
    // name.
    EXPECT_EQ(names.size(), 129u);

    struct Case {
        int value;
        std::string_view name;
        std::vector<std::string_view> mnemonics;
    };
    const Case cases[] = {
        {0, "Move", {"MOVE"}},
        {2, "Moveq", {"MOVEQ"}},  // MOVE.Q and MOVQ are aliases
        {9, "Ext", {"EXT", "EXTB"}},
        {12, "MoveUsp", {"MOVE"}},  // not MOVEUSP
        {54, "Bra", {"BRA"}},       // JBRA and JRA are aliases
        {74, "Illegal", {}},
        {91, "Cmp2", {"CMP2", "CHK2"}},
        {92, "MulDivLong", {"MULU.L", "MULS.L", "DIVU.L", "DIVUL.L", "DIVS.L", "DIVSL.L"}},
        {98, "Callm", {"CALLM"}},
        {104, "CinvCpush", {"CINVL", "CINVP", "CINVA", "CPUSHL", "CPUSHP", "CPUSHA"}},
        {121, "Msac", {"MSAC"}},
        {115, "Tpf", {"TPF"}},  // the size is printed apart
        {123, "MoveAcc", {"MOVE"}},
        {127, "LineA", {}},
        {128, "LineF", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstructionClassInfo* row = find_instruction_class(class_value(c.value));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, c.name);
        // Copied into a vector so that the comparison covers order and count as well as content;
        // an empty list, as for Illegal, is a valid answer.
        EXPECT_EQ(std::vector<std::string_view>(row->mnemonics.begin(), row->mnemonics.end()),
                  c.mnemonics);
    }
    // Rows run from 0 to 128, so 129 is the first value without one and gives null.
    EXPECT_EQ(find_instruction_class(class_value(129)), nullptr);
}

TEST(ClassTable, ConditionMnemonics) {
    // Sixteen conditions less numbers 0 and 1, whose words are BRA and BSR, leave 14, whereas DBcc
    // below keeps all 16. BLE is condition 15 and therefore the last.
    const auto bcc = find_instruction_class(InstructionClass::Bcc)->mnemonics;
    ASSERT_EQ(bcc.size(), 14u);  // BRA, BSR and BF are not Bcc mnemonics
    EXPECT_EQ(bcc.back(), "BLE");
    EXPECT_EQ(find_instruction_class(InstructionClass::Dbcc)->mnemonics.size(), 16u);

    struct Case {
        InstructionClass value;
        unsigned condition;
        std::string_view mnemonic;
    };
    // Condition 0 of Bcc still gives BRA although the class does not list it, and a class without
    // conditions, such as Move, gives empty text.
    const Case cases[] = {
        {InstructionClass::Bcc, 0, "BRA"},     {InstructionClass::Bcc, 7, "BEQ"},
        {InstructionClass::Bcc, 15, "BLE"},    {InstructionClass::Dbcc, 0, "DBT"},
        {InstructionClass::Dbcc, 1, "DBRA"},   {InstructionClass::Dbcc, 4, "DBCC"},
        {InstructionClass::Scc, 0, "ST"},      {InstructionClass::Scc, 1, "SF"},
        {InstructionClass::Scc, 13, "SLT"},    {InstructionClass::Trapcc, 0, "TRAPT"},
        {InstructionClass::Trapcc, 12, "TRAPGE"}, {InstructionClass::Move, 0, ""},
        // Words that several spellings share print as one of them.
        {InstructionClass::Bcc, 1, "BSR"},     {InstructionClass::Bcc, 4, "BCC"},
        {InstructionClass::Bcc, 5, "BCS"},     {InstructionClass::Bcc, 6, "BNE"},
        {InstructionClass::Dbcc, 5, "DBCS"},   {InstructionClass::Dbcc, 7, "DBEQ"},
        {InstructionClass::Scc, 4, "SCC"},     {InstructionClass::Trapcc, 5, "TRAPCS"},
        {InstructionClass::Trapcc, 6, "TRAPNE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(condition_mnemonic(c.value, c.condition), c.mnemonic);
    }
}

TEST(ClassCpus, CombinedAndColdFireSets) {
    struct Case {
        int value;
        std::uint16_t cpus;
        std::uint16_t coldfire;
    };
    // Bits 0 to 5 are the 68000 to 68060 and bits 6 to 9 the ColdFire variants, so the third
    // column is the second masked with 0x03c0: 0x033f holds all six 680x0 bits plus CF_B and CF_C,
    // and leaves 0x0300. Values from 129 up have no row but still give 0x03c0.
    const Case cases[] = {
        {0, 0x03ff, 0x03c0},   {4, 0x001f, 0x0000},   {8, 0x003f, 0x0000},
        {68, 0x033f, 0x0300},  {76, 0x03fe, 0x03c0},  {79, 0x003e, 0x0000},
        {92, 0x03fc, 0x03c0},  {98, 0x0004, 0x0000},  {100, 0x0008, 0x0000},
        {103, 0x0020, 0x0000}, {106, 0x0300, 0x0300}, {110, 0x0280, 0x0280},
        {111, 0x0280, 0x0280}, {113, 0x0200, 0x0200},
        {114, 0x0280, 0x0280}, {115, 0x03c0, 0x03c0}, {126, 0x03c0, 0x03c0},
        {127, 0x03ff, 0x03c0}, {128, 0x03ff, 0x03c0}, {129, 0x03c0, 0x03c0},
        {200, 0x03c0, 0x03c0}, {255, 0x03c0, 0x03c0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lookup_class_cpus(class_value(c.value)).bits, c.cpus);
        EXPECT_EQ(coldfire_class_cpus(class_value(c.value)).bits, c.coldfire);
    }
}

TEST(ClassCpus, AvailabilityPerCpuKind) {
    struct Case {
        InstructionClass value;
        std::array<bool, cpu_kind_count> available;  // 68000 .. 68060, ColdFire
    };
    using enum InstructionClass;
    // One ColdFire variant is enough for the ColdFire column: Tas is 1 there though its mask
    // 0x033f lacks CF_A and CF_A+.
    const Case cases[] = {
        {Movep, {1, 1, 1, 1, 1, 0, 0}},
        {Bitrev, {0, 0, 0, 0, 0, 0, 1}},
        {Tas, {1, 1, 1, 1, 1, 1, 1}},
        {MoveFromCcr, {0, 1, 1, 1, 1, 1, 1}},
        {Moves, {0, 1, 1, 1, 1, 1, 0}},
        {MulDivLong, {0, 0, 1, 1, 1, 1, 1}},
        {Pmmu030, {0, 0, 0, 1, 0, 0, 0}},
        {PflushPtest, {0, 0, 0, 1, 1, 1, 0}},
        {Plpa, {0, 0, 0, 0, 0, 1, 0}},
        {Mac, {0, 0, 0, 0, 0, 0, 1}},
        {LineA, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (CpuKind cpu : all_cpu_kinds) {
            SCOPED_TRACE(testing::Message() << find_instruction_class(c.value)->name << " on "
                                            << cpu_kind_name(cpu));
            // The kind is used as an index, so the columns must stay in the enumeration order of
            // CpuKind.
            const bool expected = c.available[static_cast<std::size_t>(cpu)];
            EXPECT_EQ(is_class_available(c.value, cpu), expected);
            EXPECT_EQ(cpu_kind_supports(cpu, c.value), expected);
        }
    }
}

TEST(CpuSetText, NamesTheSetBitsFromBitZeroUp) {
    struct Case {
        std::uint16_t bits;
        std::string text;
    };
    const Case cases[] = {
        {0x0201, "CpuSet{68000|CF_C}"},
        {0x0000, "CpuSet{}"},
        {0x03ff, "CpuSet{68000|68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}"},
        {0xfc80, "CpuSet{CF_A+}"},  // bits above 9 are not printed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpu_set_debug_text(CpuSet{c.bits}), c.text);
    }
}

TEST(CpuKindName, DisplayNames) {
    std::string joined;
    // Joining the names checks their order along with their text; each name adds a space, hence
    // the one at the end of the expected string.
    for (CpuKind cpu : all_cpu_kinds) joined += std::string(cpu_kind_name(cpu)) + " ";
    EXPECT_EQ(joined, "68000 68010 68020 68030 68040 68060 ColdFire ");
}

}  // namespace
}  // namespace m68k
