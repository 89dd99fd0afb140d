#include "asm/src/compat/arg_lists.hpp"

#include <gtest/gtest.h>

namespace asm_tool {
namespace {

TEST(ArgLists, DialectAndRawOptions) {
    ArgList list{"x.s", "--dialect=gas", "--dialect=vasm"};
    set_dialect_option(list, ToolKind::Mri);
    EXPECT_EQ(list, (ArgList{"x.s", "--dialect=mri", "--dialect=vasm"}));

    ArgList bare{"--dialect"};
    set_dialect_option(bare, ToolKind::Rmac);
    EXPECT_EQ(bare, (ArgList{"--dialect", "--dialect=rmac"}));

    ArgList empty_value{"--dialect="};
    set_dialect_option(empty_value, ToolKind::Gas);
    EXPECT_EQ(empty_value, (ArgList{"--dialect=gas"}));

    ArgList raw{"--raw"};
    ensure_raw_output(raw);
    push_dialect_option(raw, ToolKind::Genpc);
    ensure_raw_output(raw);
    EXPECT_EQ(raw, (ArgList{"--raw", "--dialect=genpc"}));
}

TEST(ArgLists, ValueArguments) {
    const std::vector<std::string> args{"-o", "out", "-o", "", "-o", "-x", "-o"};
    EXPECT_TRUE(next_is_value(args, 0));
    EXPECT_TRUE(next_is_value(args, 2));   // the empty text is a value
    EXPECT_FALSE(next_is_value(args, 4));  // an option is not
    EXPECT_FALSE(next_is_value(args, 6));  // nothing follows
}

TEST(ArgLists, LeadingSources) {
    struct Case {
        std::vector<std::string> args;
        std::size_t sources;
    };
    const Case cases[] = {
        {{"a.s", "B.S", "c.I", "d.ASM", "-x", "e.s"}, 4},
        {{"prog", "x.s"}, 0},             // no extension
        {{"out.prg", "name.", "-x"}, 2},  // any extension, an empty one too
        {{"dir.d/prog", "x.s"}, 0},       // the dot is not in the final component
        {{".profile", "x.s"}, 0},         // a leading dot is no extension
        {{"-x.s", "y.s"}, 2},             // ends in .s although it looks like a flag
        {{"-x.o", "y.s"}, 0},
        {{".s", "x.s"}, 2},
        {{"a.asm", ".asm", "b"}, 2},
        {{"../x", ".."}, 0},
        {{"a.b/..", "x.s"}, 0},  // ".." names no component, so no extension
        {{"dir/name.", "a.b/.", "x"}, 2},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string() : c.args.front());
        const LeadingSources split = split_leading_sources(c.args);
        EXPECT_EQ(split.sources.size(), c.sources);
        EXPECT_EQ(split.rest.size(), c.args.size() - c.sources);
    }
}

}  // namespace
}  // namespace asm_tool
