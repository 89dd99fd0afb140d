/*
 * Checks the condition code bits against a table of accumulators and scaling modes, including
 * modes that yield no flags.
 */
#include "dsp-56k/src/vm/dsp_accumulator_flags.hpp"

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

TEST(DspAccumulatorFlags, ScalingModes) {
    // As a worked case, $FF:800000:000000 scaled up has bit 46 clear below set bits, which gives E
    // ($20); bits 46 and 45 are both 0, which gives U ($10); bit 55 gives N ($08). Together they
    // make $38.
    const struct {
        const char* name;
        std::uint64_t accumulator;
        std::uint8_t scaling;
        std::uint8_t flags;
    } cases[] = {
        {"$00:800000:000000 down", 0x00'800000'000000, dsp_scale_down, 0},
        {"$00:800000:000000 up", 0x00'800000'000000, dsp_scale_up, 0x30},
        {"zero down", 0, dsp_scale_down, 0x14},
        {"zero up", 0, dsp_scale_up, 0x14},
        {"$FF:800000:000000 down", 0xFF'800000'000000, dsp_scale_down, 0x18},
        {"$FF:800000:000000 up", 0xFF'800000'000000, dsp_scale_up, 0x38},
        {"$01:000000:000000 down: extension in use", 0x01'000000'000000, dsp_scale_down, 0x20},
        {"$00:400000:000000 up: bit 46 set", 0x00'400000'000000, dsp_scale_up, 0x20},
        {"$00:200000:000000 up: normalised", 0x00'200000'000000, dsp_scale_up, 0},
        {"bits above 55 are not looked at", 0xFF00'000000'000000, dsp_scale_down, 0x14},
        {"no scaling", 0xFF'800000'000000, 0, 0},
        {"mode 3", 0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dsp_accumulator_flags(c.accumulator, c.scaling), c.flags);
    }
}

} // namespace
} // namespace dsp56k
