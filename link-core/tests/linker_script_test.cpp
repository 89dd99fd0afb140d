/*
 * Checks the linker script reader, from comment stripping and tokens to expressions and whole
 * scripts. Expressions are evaluated on their own with a given location counter and region list;
 * the other constructs go through parse_linker_script and are read back from the fields of
 * LinkerScript. Much of this pins down leniency: an expression without a value is told apart from
 * 0, and a broken script is skipped, not refused.
 */
#include "link-core/src/linker_script.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace link_core {
namespace {

using Messages = std::vector<std::string>;

// The tokens are views into text, so text has to live until the value is computed; a temporary
// string in the call is enough. Messages are dropped here.
ScriptValue eval_text(std::string_view text, std::uint32_t dot = 0,
                      std::span<const MemoryRegion> regions = {}) {
    const std::vector<std::string_view> tokens = tokenize_linker_script(text);
    Messages messages;
    return eval_script_expr(tokens, dot, regions, messages).value;
}

TEST(LinkerScript, Expressions) {
    const std::vector<MemoryRegion> regions = {{"rom", "rx", 0x1000, 0x800}};
    struct ScriptExprCase {
        std::string_view text;
        // An empty value is not the same as 0: 7 / 0 gives 0, while 4G gives nothing.
        ScriptValue value;
    };
    // Results are 32 bits wide. Subtraction wraps, so 0 - 1 is 0xFFFFFFFF, but a literal out of
    // range has no value: 4G would be 4294967296, one too many. In a sum an unknown name spoils
    // the result only on the left: 8 + foo is 8, while foo + 8 has no value. ALIGN with one
    // argument rounds up the location counter, 0x200 here; with two it rounds the first, so 0x30
    // goes up to 0x40, the next multiple of 0x20.
    const ScriptExprCase cases[] = {
        {"2 + 3 * 4", 14},
        {"10 - 2 - 3", 5},
        {"1 | 2 & 3", 3},  // one level, left to right
        {"(1 | 2) * 2", 6},
        {"0x10000", 0x10000},
        {"0XfF", 0xFF},
        {"64K", 65536},
        {"2m", 2 * 1024 * 1024},
        {"3G", 3221225472u},
        {"4G", std::nullopt},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"-1", 0xFFFFFFFFu},
        {"~0", 0xFFFFFFFFu},
        {"0 - 1", 0xFFFFFFFFu},
        {"7 / 0", 0},
        {"8 / 2 / 2", 2},
        {"8 / foo", 8},  // an unknown divisor counts as 1
        {"8 * foo", 0},
        {"8 + foo", 8},
        {"foo + 8", std::nullopt},
        {". + 4", 0x204},
        {"ALIGN(0x10)", 0x200},
        {"ALIGN(0x30, 0x20)", 0x40},
        {"ALIGN(1)", 0x200},
        {"MAX(3, 9)", 9},
        {"MIN(3 9)", 3},
        {"MAX(foo, 2)", 2},
        {"ORIGIN(rom) + LENGTH(rom)", 0x1800},
        {"ADDR(.bss)", std::nullopt},
        {"ABSOLUTE(.)", std::nullopt},
        {"SIZEOF(.text) + 1", std::nullopt},
        {"(2 + 3", 5},  // a missing parenthesis is taken as it stands
    };
    for (const ScriptExprCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval_text(c.text, 0x200, regions), c.value);
    }
}

TEST(LinkerScript, DeepNestingEvaluatesWithoutExhaustingTheStack) {
    // The nesting limit lies somewhere between 50 and 100000 parentheses. The missing closing ones
    // are not what makes the first line fail, since (2 + 3 evaluates. For the run of minus signs
    // only the presence of a value is checked.
    const std::string opens(100000, '(');
    const std::string minuses(100000, '-');
    EXPECT_FALSE(eval_text(opens + "1").has_value());
    EXPECT_TRUE(eval_text(minuses + "1").has_value());
    EXPECT_EQ(eval_text(std::string(50, '(') + "7" + std::string(50, ')')), 7u);
}

TEST(LinkerScript, MemoryRegions) {
    // A region may refer to an earlier one: rom starts at 0x10000 + 0x10000 = 0x20000. Keywords
    // may be shortened, as in org, l and O, the equals sign may be missing, and a region without a
    // length gets 0.
    const LinkerScript script = parse_linker_script(
        "MEMORY { ram (rwx) : ORIGIN = 0x10000, LENGTH = 64K\n"
        "         rom (!w) : org = ORIGIN(ram) + LENGTH(ram), l 1K ; flash : O = 4 }");
    const std::vector<MemoryRegion> expected = {
        {"ram", "rwx", 0x10000, 65536}, {"rom", "!w", 0x20000, 1024}, {"flash", "", 4, 0}};
    EXPECT_EQ(script.regions, expected);
    EXPECT_TRUE(script.messages.empty());
}

TEST(LinkerScript, SectionAddresses) {
    struct SectionAddressCase {
        std::string_view script;
        std::optional<std::uint32_t> text;
        std::optional<std::uint32_t> data;
    };
    // An address comes from the section's own expression or else from the assigned location
    // counter. The explicit 0x400 of .text does not move the counter, so .data after it still gets
    // 0x100, and the AT parts change neither. Without a usable value the address stays empty. Of
    // two .text sections the last counts, and one nested in another section's body does not count.
    const SectionAddressCase cases[] = {
        {"SECTIONS { . = 0x2000 ; .text : { *(.text) } }", 0x2000, std::nullopt},
        {"SECTIONS { .text 0x400 : { } }", 0x400, std::nullopt},
        {"SECTIONS { .text : { } }", std::nullopt, std::nullopt},
        {"SECTIONS { . = 0x100; .text 0x400 : AT(0x9000) { } > ram AT > rom ; .data : { } }",
         0x400, 0x100},
        {"SECTIONS { .text ADDR(.x) : { } }", std::nullopt, std::nullopt},
        {"SECTIONS { .text 1 : { } .text 2 : { } }", 2, std::nullopt},
        {"SECTIONS { .data : { { .text 5 : { } } } }", std::nullopt, std::nullopt},
    };
    for (const SectionAddressCase& c : cases) {
        SCOPED_TRACE(c.script);
        const LinkerScript script = parse_linker_script(c.script);
        EXPECT_EQ(script.text_address, c.text);
        EXPECT_EQ(script.data_address, c.data);
        EXPECT_FALSE(script.bss_address.has_value());
    }
}

TEST(LinkerScript, ProvideEntryAndKeep) {
    const LinkerScript script = parse_linker_script(
        "ENTRY(_start)\nENTRY()\n"
        "PROVIDE(end = ADDR(.bss))\n"
        "PROVIDE(top = ORIGIN(rom) + LENGTH(rom))\n"
        "SECTIONS {\n"
        "  . = 0x40;\n"
        "  PROVIDE(here = . + 2)\n"
        "  .ctors : { KEEP(*(.ctors)) SORT(*)(.x) FILL(0x90) PROVIDE(inner = .) }\n"
        "  ENTRY(main)\n"
        "}\n");
    // The counter reads as 0 inside an output section's body, so inner is 0, while here gets 0x40
    // + 2. Both end and top become 0, but differently: ADDR has no value and brings the PROVIDE
    // message, while an unknown region counts as 0 with a message of its own.
    const std::vector<ScriptDefinition> provides = {
        {"end", 0}, {"top", 0}, {"here", 0x42}, {"inner", 0}};
    EXPECT_EQ(script.provides, provides);
    // The last ENTRY wins, even from inside SECTIONS.
    EXPECT_EQ(script.entry, "main");
    EXPECT_EQ(script.keep_patterns, std::vector<std::string>{"*(.ctors)"});
    EXPECT_EQ(script.messages,
              (Messages{"linker script: PROVIDE(end): cannot evaluate expression; using 0",
                        "linker script: ORIGIN: unknown region 'rom'",
                        "linker script: LENGTH: unknown region 'rom'"}));
}

// A block comment is cut out with nothing put in its place, so the blanks on both sides of it
// remain. A line comment leaves its newline, and an unclosed block comment takes the rest of the
// script with it.
TEST(LinkerScript, Comments) {
    EXPECT_EQ(strip_script_comments("a /* b */ c // d\ne"), "a  c \ne");
    EXPECT_EQ(strip_script_comments("ENTRY(x) /* never closed ENTRY(y)"), "ENTRY(x) ");
    EXPECT_EQ(strip_script_comments("x // to the end"), "x ");
    const LinkerScript script = parse_linker_script("ENTRY(kept) /* ENTRY(lost)");
    EXPECT_EQ(script.entry, "kept");
}

// Punctuation splits tokens without any blanks, while the dot, the underscore and the K suffix
// stay part of their words.
TEST(LinkerScript, Tokens) {
    EXPECT_EQ(tokenize_linker_script(".text 0x1000:{*(.text)}_stack_top=64K;"),
              (std::vector<std::string_view>{".text", "0x1000", ":", "{", "*", "(", ".text", ")",
                                             "}", "_stack_top", "=", "64K", ";"}));
}

// Parsing has to come to an end on input that stops in the middle of a construct. Beyond that only
// the lack of a .text address is checked, not the messages.
TEST(LinkerScript, MalformedScriptsAreSkipped) {
    for (std::string_view text : {"MEMORY {", "SECTIONS { .text", "PROVIDE(", "PROVIDE(x",
                                  "PROVIDE(x =", "ENTRY(", "MEMORY { ram ( rwx", "SECTIONS { . =",
                                  "SECTIONS { .t : { KEEP(", ")))}}}{{{", "MAX(", "\xC3\xA9"}) {
        SCOPED_TRACE(text);
        const LinkerScript script = parse_linker_script(text);
        EXPECT_FALSE(script.text_address.has_value());
    }
}

} // namespace
} // namespace link_core
