// Whether a text needs the mixed 680x0 + DSP56000 pre-pass.

#include "asm/src/hetero/mixed_detect.hpp"

#include <gtest/gtest.h>

#include <string>

namespace asm_tool {
namespace {

using asm_core::Dialect;

TEST(MixedDetect, RmacNeedsMoreThanABareOpener) {
    struct DetectCase {
        std::string text;
        bool rmac;
        bool vasm;
    };
    const DetectCase cases[] = {
        {"\t.56001\n nop\n", false, true},
        {"\t.56001\n nop\n\t.68000\n", true, true},
        {"\tmoveq #1,d0\n\t.56001\n nop\n", true, true},
        {"; just a comment\n\t.56001\n nop\n", false, true},
        {"* star comment\n// slashes\n\n\t.56001\n nop\n", false, true},
        {"\tpushcpu dsp56k\n nop\n", true, true},
        {"\t56001\n nop\n", false, true},
        // A macro header before the opener is 680x0 code.
        {"m macro\n\tnop\n\tendm\n\t.56001\n nop\n", true, true},
        // A keyword that names a macro is a call, not an opener.
        {"dsp macro\n\tnop\n\tendm\n\tdsp\n", false, false},
        // Inside a macro definition an opener counts in an assembled arm
        // only.
        {"m macro\n\t.56001\n\tnop\n\tendm\n", true, true},
        {"\tif 0\nm macro\n\t.56001\n\tnop\n\tendm\n\tendif\n", false, false},
        {"\tif 1\nm macro\n\t.56001\n\tnop\n\tendm\n\tendif\n", true, true},
        // Includes are never found: the expander drops the line, which
        // leaves no 680x0 code before the opener.
        {"\tinclude \"dsp.i\"\n\t.56001\n nop\n", false, true},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect_mixed_source(c.text, Dialect::Rmac), c.rmac);
        EXPECT_EQ(detect_mixed_source(c.text, Dialect::Vasm), c.vasm);
        EXPECT_EQ(needs_mixed_assembly(c.text), c.vasm);
    }
}

TEST(MixedDetect, NoOpenerIsNeverMixed) {
    const std::string text = "\tmoveq #1,d0\n\t.68000\n\tpushcpu\n\tpopcpu\n\trts\n";
    for (std::size_t i = 0; i < asm_core::dialect_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(detect_mixed_source(text, static_cast<Dialect>(i)));
    }
}

}  // namespace
}  // namespace asm_tool
