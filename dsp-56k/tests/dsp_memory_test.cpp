/*
 * Exercises reads and writes of the P, X and Y word spaces, whose words are cut to 24 bits.
 * X:$FFEB is a host port: reads consume host_input through a position counter, and writes append
 * to host_output. Accesses to off-chip addresses also collect flags in external_access, which
 * depend on the address and not on how many words a space holds.
 */
#include "dsp-56k/src/vm/dsp_memory.hpp"

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

// Gives the three spaces the same number of zero words; tests pass a small size to reach the
// out-of-range paths.
DspMemory memory_of_size(std::size_t words) {
    DspMemory memory;
    memory.p.assign(words, 0);
    memory.x.assign(words, 0);
    memory.y.assign(words, 0);
    return memory;
}

TEST(DspMemory, HostPortReceivesAndTransmitsThroughXFFEB) {
    DspMemory memory = memory_of_size(0x10000);
    // The second word is wider than 24 bits, so it must arrive as 0xABCDEF.
    memory.host_input = {1, 0x1ABCDEF};
    // Markers at the same address in Y and P prove that the port exists in X alone.
    memory.y[0xFFEB] = 0x777777;
    memory.p[0xFFEB] = 0x888888;
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::X, 0xFFEB), 1u);
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::X, 0xFFEB), 0xABCDEFu);
    // An exhausted list reads 0, and the position stays at 2 instead of running past the end.
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::X, 0xFFEB), 0u);
    EXPECT_EQ(memory.host_input_position, 2u);
    EXPECT_EQ(memory.host_input.size(), 2u) << "reads do not shorten the list";
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::Y, 0xFFEB), 0x777777u);
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::P, 0xFFEB), 0x888888u);

    // Output is masked too: 0x1234567 leaves as 0x234567.
    write_dsp_memory(memory, DspSpace::X, 0xFFEB, 0x1234567);
    EXPECT_EQ(memory.host_output, (std::vector<std::uint32_t>{0x234567}));
    EXPECT_EQ(memory.x[0xFFEB], 0u) << "a host-port write stores nothing";
    write_dsp_memory(memory, DspSpace::Y, 0xFFEB, 0x42);
    EXPECT_EQ(memory.y[0xFFEB], 0x42u);
    push_host_output(memory, 0xFF000001);
    EXPECT_EQ(memory.host_output, (std::vector<std::uint32_t>{0x234567, 0x000001}));
    EXPECT_EQ(memory.external_access, dsp_external_p) << "only P:$FFEB left the chip";
}

TEST(DspMemory, ExternalAccessFlags) {
    // The rows sit on the range edges. Y is external from $0100 through $FFBF and on-chip again
    // from $FFC0, while P is external from $0200 up to and including $FFFF.
    const struct {
        const char* name;
        DspSpace space;
        std::uint16_t address;
        bool write;
        std::uint8_t flags;
    } cases[] = {
        {"Y:$0100", DspSpace::Y, 0x0100, false, dsp_external_y},
        {"Y:$00FF", DspSpace::Y, 0x00FF, false, 0},
        {"Y:$FFC0", DspSpace::Y, 0xFFC0, false, 0},
        {"Y:$FFBF", DspSpace::Y, 0xFFBF, false, dsp_external_y},
        {"X:$1000 write", DspSpace::X, 0x1000, true, dsp_external_x},
        {"X:$FFEB is the host port", DspSpace::X, 0xFFEB, false, 0},
        {"P:$01FF", DspSpace::P, 0x01FF, false, 0},
        {"P:$0200", DspSpace::P, 0x0200, false, dsp_external_p},
        {"P:$FFFF write", DspSpace::P, 0xFFFF, true, dsp_external_p},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each address in the table lies beyond these 16 words, so a flag must be set even where
        // no word is stored.
        DspMemory memory = memory_of_size(16);
        if (c.write) {
            write_dsp_memory(memory, c.space, c.address, 5);
        } else {
            read_dsp_memory(memory, c.space, c.address);
        }
        EXPECT_EQ(memory.external_access, c.flags);
    }
    // Flags are only ever set.
    DspMemory memory = memory_of_size(16);
    read_dsp_memory(memory, DspSpace::X, 0x0100);
    read_dsp_memory(memory, DspSpace::Y, 0x0100);
    // An on-chip access comes last to show that it clears nothing.
    read_dsp_memory(memory, DspSpace::X, 0x0000);
    EXPECT_EQ(memory.external_access, dsp_external_x | dsp_external_y);
}

TEST(DspMemory, WordsBeyondASpaceReadZeroAndDropWrites) {
    DspMemory memory = memory_of_size(4);
    // Storing directly bypasses the write mask, so this checks the mask on the read side; the P
    // write below checks that the stored word is cut as well.
    memory.x[3] = 0xFF123456;
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::X, 3), 0x123456u) << "24 bits";
    // Index 4 is the first one past a four-word space.
    EXPECT_EQ(read_dsp_memory(memory, DspSpace::X, 4), 0u);
    write_dsp_memory(memory, DspSpace::P, 2, 0xABCDEF12);
    EXPECT_EQ(memory.p[2], 0xCDEF12u);
    write_dsp_memory(memory, DspSpace::Y, 4, 1);
    write_dsp_memory(memory, DspSpace::Y, 0xFFFF, 1);
    EXPECT_EQ(memory.y.size(), 4u) << "writes never grow a space";
    EXPECT_EQ(memory.y, (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

} // namespace
} // namespace dsp56k
