/*
 * Runs update_status_flags over a table of operand modes, types and values. Each row gives the
 * status word before and after the call, and the full 16 bits are compared, so a change outside
 * the five flag bits fails as well.
 */
#include "680x0/src/vm/status_flags.hpp"

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(StatusFlags, RulesByOperationTypeAndOperand) {
    struct Case {
        const char* name;
        std::uint16_t before;
        std::uint8_t mode;
        std::uint8_t reg_field;
        std::uint8_t type;
        bool flag;
        std::uint32_t value;
        std::uint8_t input;
        std::uint16_t after;
    };
    // The low five bits are X N Z V C, from 0x10 down to 0x01. In the word-rule row, 0x18000
    // counts as 0x8000, which sets N, and X comes from the input: 0x2700 becomes 0x2718. In "type
    // 6 register wide negative", X stays from before, N is set, Z is dropped, and V and C come
    // from input 0x07, giving 0x271B.
    const Case cases[] = {
        {"long rule, negative", 0x2700, 2, 0, 1, false, 0x80000000, 0x10, 0x2718},
        {"long rule, zero, V C cleared", 0x271F, 2, 0, 9, false, 0, 0x03, 0x2704},
        {"type 2 register takes the input", 0x2700, 0, 3, 2, false, 0, 0x0B, 0x270B},
        {"type 3 address register", 0x2700, 1, 0, 3, false, 0x8000, 0x15, 0x2715},
        {"type 2 immediate", 0x2700, 7, 4, 2, false, 0, 0x1F, 0x271F},
        {"type 2 memory: word rule", 0x2700, 7, 1, 2, false, 0x18000, 0x1F, 0x2718},
        {"type 3 memory word zero", 0x2700, 2, 0, 3, false, 0x30000, 0, 0x2704},
        {"type 5 register small", 0x2710, 0, 0, 5, false, 0x1234, 0x07, 0x2717},
        {"type 5 register X kept clear", 0x2700, 0, 0, 5, false, 0x1234, 0x1F, 0x2707},
        {"type 6 register wide negative", 0x2714, 0, 0, 6, false, 0x80000000, 0x07, 0x271B},
        {"type 6 register wide positive", 0x2700, 1, 0, 6, false, 0x10000, 0x04, 0x2700},
        {"type 5 immediate negative", 0x2700, 7, 4, 5, false, 0x80000000, 0x04, 0x2708},
        {"type 5 immediate wide", 0x2700, 7, 4, 5, false, 0x10000, 0x04, 0x2700},
        {"type 5 immediate small", 0x2700, 7, 4, 5, false, 0xFFFF, 0x06, 0x2706},
        {"type 5 memory: long rule", 0x2710, 3, 0, 5, false, 0, 0x00, 0x2704},
        {"type 7 memory with flag", 0x2700, 2, 0, 7, true, 0x10000, 0, 0x2704},
        {"type 7 memory without flag", 0x2700, 2, 0, 7, false, 0x10000, 0, 0x2700},
        {"type 7 register with flag", 0x2700, 0, 0, 7, true, 0x10000, 0, 0x2700},
        {"upper bits kept", 0xA5E0, 2, 0, 1, false, 1, 0x1F, 0xA5F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call changes its first argument in place, so each row works on a copy.
        std::uint16_t status = c.before;
        update_status_flags(status, c.mode, c.reg_field, c.type, c.flag, c.value, c.input);
        EXPECT_EQ(status, c.after) << std::hex << status;
    }
}

}  // namespace
}  // namespace m68k
