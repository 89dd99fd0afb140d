/*
 * Runs source text through the parser and the assembler passes, then checks the resulting image:
 * words per address, symbols, blocks, end addresses and messages. Layout passes repeat until the
 * symbols settle, and an emission pass then produces the words and reports errors. A helper
 * bundles image, messages and pass count, so most tests are tables of source against expected
 * result. Warnings leave the image in place, while errors leave none, which is why the tests check
 * for an image before reading from it.
 */
#include "dsp-asm-core/src/dsp_passes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

// Everything a test needs from one run; the image is empty when the assembler refused the source.
struct PassesRun {
    std::optional<DspImage> image;
    std::vector<std::string> messages;  // "line: message"
    int passes = 0;
};

// Parser and assembler write to the same sink, so the check for a clean parse keeps parse errors
// from being mistaken for messages of the passes.
PassesRun run_passes(std::string_view source, DspOptions options = {}) {
    DspDiagnosticSink sink;
    const auto statements = parse_dsp_source(source, "t.asm56", false, sink);
    EXPECT_EQ(sink.error_count(), 0u) << "the source must parse";
    PassesRun run;
    DspPassStats stats;
    run.image = assemble_dsp(statements, options, "t.asm56", sink, &stats);
    run.messages = testing::messages(sink);
    run.passes = stats.layout_passes;
    return run;
}

// Returns nothing both for a refused source and for an unknown name, so a comparison with an
// expected symbol fails in either case instead of reading a missing entry.
std::optional<DspSymbol> symbol_of(const PassesRun& run, const std::string& name) {
    if (!run.image) return std::nullopt;
    const auto found = run.image->symbols.find(name);
    if (found == run.image->symbols.end()) return std::nullopt;
    return found->second;
}

TEST(DspPasses, SymbolsSettleOverLayoutPasses) {
    const struct PassesSymbolCase {
        std::string_view source;
        std::string name;
        // Value and memory space come first; constants from equ and rs offsets belong to no space,
        // labels to the space they were placed in.
        DspSymbol expected;
    } cases[] = {
        {"a equ b+1\nb equ 5\n", "a", {6, dsp_space_none, false}},
        // dsm aligns to the next power of two before the label is placed.
        {"\torg p:$101\nbuf dsm 5\nafter nop\n", "buf", {0x108, dsp_space_p, false}},
        {"\torg p:$101\nbuf dsm 5\nafter nop\n", "after", {0x10D, dsp_space_p, false}},
        {"\torg p:$100\n\talign 3\nhere nop\n", "here", {0x102, dsp_space_p, false}},
        {"\trsset 10\nf1 rs 2\nf2 rs.l 1\n", "f1", {10, dsp_space_none, false}},
        {"\trsset 10\nf1 rs 2\nf2 rs.l 1\n", "f2", {12, dsp_space_none, false}},
        {"x equ nosuch+1\n", "x", {1, dsp_space_none, false}},
        {"\torg x:$10\ntab dc 1,2\n", "tab", {0x10, dsp_space_x, false}},
        {"\tnop\nlast end\n\tnop\n", "last", {1, dsp_space_p, false}},
        // A listing directive between instructions changes nothing.
        {"\tnop\n\tpage\nnext nop\n", "next", {1, dsp_space_p, false}},
    };
    // For dsm 5 the next power of two is 8, so $101 moves up to $108 and the following label lands
    // at $108 + 5 = $10D. An align of 3 is not a power of two and still works: $100 is 256, and
    // the next multiple is 258, or $102. An unknown name inside an equ counts as 0 without a
    // message, so nosuch+1 is 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.name);
        const PassesRun run = run_passes(c.source);
        EXPECT_EQ(run.messages, std::vector<std::string>{});
        EXPECT_EQ(symbol_of(run, c.name), c.expected);
    }
}

TEST(DspPasses, ForwardReferenceEncodesTheFinalAddress) {
    const PassesRun run = run_passes("\tjmp fwd\n\tnop\nfwd nop\n");
    ASSERT_TRUE(run.image);
    // The jump takes two words, the second holding its target. With the nop at 2, the label falls
    // on 3, and that is the value stored at address 1.
    EXPECT_EQ(run.image->p_words, (DspSpaceWords{{0, 0x0AF080}, {1, 3}, {2, 0}, {3, 0}}));
    // One pass gives the label its address and a second finds nothing left to change.
    EXPECT_EQ(run.passes, 2);
}

TEST(DspPasses, DataDirectivesFillTheirSpaces) {
    // The fraction -0.5 is scaled by 2^23 to -$400000, stored in 24 bits as $C00000. The integer
    // $1234567 keeps its low 24 bits, $234567. A bsc with count 0 stores nothing and does not move
    // the location.
    const PassesRun run = run_passes(
        "\torg x:$10\n\tbsc 4,$123456\n\tbsc 0\n\tdc -0.5,$1234567\n"
        "\torg p:$100\n\tds 4\n\tnop\n\torg x:$100\n\tnop\n");
    ASSERT_TRUE(run.image);
    EXPECT_EQ(run.image->x_words,
              (DspSpaceWords{{0x10, 0x123456}, {0x11, 0x123456}, {0x12, 0x123456},
                             {0x13, 0x123456}, {0x14, 0xC00000}, {0x15, 0x234567},
                             {0x100, 0}}));
    // ds reserves without storing; instructions follow the current space.
    EXPECT_EQ(run.image->p_words, (DspSpaceWords{{0x104, 0}}));
    // A filled block is recorded here in addition to its four single words; the bsc with count 0
    // leaves no entry.
    EXPECT_EQ(run.image->blocks, (std::vector<DspBlockData>{{dsp_space_x, 0x10, 4, 0x123456}}));
    // The end is one past the last word placed in the space: $100 + 1 for X and $104 + 1 for P.
    EXPECT_EQ(run.image->end_x, 0x101u);
    EXPECT_EQ(run.image->end_p, 0x105u);
}

TEST(DspPasses, OriginsAndDefinesSeedTheFirstPass) {
    DspOptions options;
    options.org_p = 0x40;
    // One name collides with a label of the source and one does not, which shows both outcomes in
    // a single run.
    options.defines = {{"limit", 3}, {"here", 99}};
    const PassesRun run = run_passes("here nop\n\tdc limit\n", options);
    ASSERT_TRUE(run.image);
    // A label replaces a predefined symbol of its name.
    EXPECT_EQ(symbol_of(run, "here"), (DspSymbol{0x40, dsp_space_p, false}));
    EXPECT_EQ(symbol_of(run, "limit"), (DspSymbol{3, dsp_space_none, false}));
    EXPECT_EQ(run.image->p_words, (DspSpaceWords{{0x40, 0}, {0x41, 3}}));
}

// A fraction outside -1.0 <= x < 1.0 is held at the nearest end, with one
// warning for the statement however many of its values were held.
TEST(DspPasses, FractionsSaturateWithOneWarningPerStatement) {
    // Full scale is 2^23 = $800000, which as a signed 24-bit word already means -1.0. So -1.0 fits
    // exactly without a warning, while 1.0 has to be held at $7FFFFF. In the row with 1.0 and -2.0
    // both values are held, but the message describes the first.
    const struct FractionCase {
        std::string_view source;
        DspSpaceWords words;
        std::vector<std::string> messages;
    } cases[] = {
        {"\tdc 1.0\n", {{0, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tdc -1.0\n", {{0, 0x800000}}, {}},
        {"\tdc 1.5\n", {{0, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tdc -1.5\n", {{0, 0x800000}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $800000"}},
        {"\tdc @cos(0.0)\n", {{0, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tdc @cvf(1)\n", {{0, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tdc -0.5\n", {{0, 0xC00000}}, {}},
        {"\tdc 0.5\n", {{0, 0x400000}}, {}},
        {"\tnop\n\tdc 1.0,-2.0,0.25\n", {{0, 0}, {1, 0x7FFFFF}, {2, 0x800000}, {3, 0x200000}},
         {"2: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tmove #1.0,x0\n", {{0, 0x44F400}, {1, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        {"\tmove #-1.0,x0\n", {{0, 0x44F400}, {1, 0x800000}}, {}},
        {"\tbsc 2,1.0\n", {{0, 0x7FFFFF}, {1, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
        // An equ keeps the held value and warns where it is defined.
        {"one equ 1.0\n\tdc one\n", {{0, 0x7FFFFF}},
         {"1: fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const PassesRun run = run_passes(c.source);
        // A held fraction is a warning, so the image must still exist.
        ASSERT_TRUE(run.image.has_value());
        EXPECT_EQ(run.image->p_words, c.words);
        EXPECT_EQ(run.messages, c.messages);
    }
}

// Sources the chip runs other than they read keep their words and say so.
TEST(DspPasses, SurprisingButValidStatementsWarn) {
    // A second org address is compared with the first, taking over its space if it names none:
    // p:$40,$40 is silent, p:$40,x:$40 is not. Loop counts are judged by value, so #n-3 with n = 3
    // warns like #0, while a count in a register or in memory gives no warning. For do, the second
    // word is the address before the end label: done is 3, so 2 is stored.
    const struct WarningCase {
        std::string_view source;
        DspSpaceWords words;
        std::vector<std::string> messages;
    } cases[] = {
        {"\torg p:$100,$200\n\tnop\n", {{0x100, 0}},
         {"1: org load address P:$200 ignored; words are placed at P:$100"}},
        {"\torg p:$40,p:$40\n\tnop\n", {{0x40, 0}}, {}},
        {"\torg p:$40,$40\n\tnop\n", {{0x40, 0}}, {}},
        {"\torg p:$40,x:$40\n\tnop\n", {{0x40, 0}},
         {"1: org load address X:$40 ignored; words are placed at P:$40"}},
        {"\torg x:$10,$20\n\tdc 1\n", {},
         {"1: org load address X:$20 ignored; words are placed at X:$10"}},
        {"\tdo #0,done\n\tnop\ndone\n", {{0, 0x060080}, {1, 2}, {2, 0}},
         {"1: loop count 0 means 65536 repetitions"}},
        {"n equ 3\n\trep #n-3\n\tnop\n", {{0, 0x0600A0}, {1, 0}},
         {"2: loop count 0 means 65536 repetitions"}},
        {"\trep #1\n\tnop\n", {{0, 0x0601A0}, {1, 0}}, {}},
        {"\tdo x0,done\n\tnop\ndone\n", {{0, 0x06C400}, {1, 2}, {2, 0}}, {}},
        {"\trep x:$10\n", {{0, 0x061020}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const PassesRun run = run_passes(c.source);
        ASSERT_TRUE(run.image.has_value());
        // Only P words are compared, so the row that places its dc in X expects an empty list.
        EXPECT_EQ(run.image->p_words, c.words);
        EXPECT_EQ(run.messages, c.messages);
    }
}

TEST(DspPasses, ErrorsAreLocatedAndLeaveNoImage) {
    const struct PassesErrorCase {
        std::string_view source;
        std::vector<std::string> messages;
    } cases[] = {
        {"loop nop\nLoop nop\nloop nop\n", {"3: duplicate label 'loop'"}},
        // Labels after end still take part in the duplicate check.
        {"here nop\n\tend\nhere nop\n", {"3: duplicate label 'here'"}},
        {"\tdc l:1\n", {"1: L: space is not supported here"}},
        {"\tds -1\n", {"1: address/count out of 16-bit range"}},
        {"\torg $12345\n", {"1: address/count out of 16-bit range"}},
        {"\tnop\n\tdc nosuch\n", {"2: unresolved symbol 'nosuch'"}},
        {"known equ 1\n\tdc 1,known+nosuch*2,3\n", {"2: unresolved symbol 'nosuch'"}},
        {"\tdc 1/0\n", {"1: expression cannot be evaluated (division by zero or unknown @-function)"}},
        {"\torg p:nosuch\n", {"1: unresolved symbol 'nosuch'"}},
        {"\tds nosuch\n", {"1: unresolved symbol 'nosuch'"}},
        {"\tdsm @foo(2)\n", {"1: expression cannot be evaluated (division by zero or unknown @-function)"}},
        {"\tbsc 2,nosuch\n", {"1: unresolved symbol 'nosuch'"}},
        {"\tbsc nosuch,1\n", {"1: unresolved symbol 'nosuch'"}},
        {"\talign nosuch\n", {"1: unresolved symbol 'nosuch'"}},
        // Reported once, by the emission pass, though every layout pass met it.
        {"\tfoo\nfwd nop\n\tjmp fwd\n", {"1: unknown mnemonic 'foo'"}},
        {"x equ y+1\ny equ x\n", {"0: symbol layout did not converge (internal limit)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const PassesRun run = run_passes(c.source);
        EXPECT_FALSE(run.image.has_value());
        EXPECT_EQ(run.messages, c.messages);
    }
}

// A bad origin does not stop the layout; the refusal comes from the emission pass. The pass count
// can be read even though no image is returned.
TEST(DspPasses, LayoutClampsWhatTheEmissionRefuses) {
    DspDiagnosticSink sink;
    const auto statements = parse_dsp_source("\torg $12345\nhere nop\n", "t.asm56", false, sink);
    DspPassStats stats;
    EXPECT_FALSE(assemble_dsp(statements, {}, "t.asm56", sink, &stats));
    // The layout placed the label at $FFFF and settled.
    EXPECT_EQ(stats.layout_passes, 2);
}

// The origin option accepts 32-bit addresses, unlike the org directive with its 16-bit range.
// Starting at $FFFFFFFE leaves room for two words: a third dc value overflows, and so does a bsc
// of 4 after a nop. A statement reports the overflow once however many of its words do not fit,
// but each later statement reports its own.
TEST(DspPasses, AWordPastTheLastAddressIsRefused) {
    const struct PassesOverflowCase {
        std::string_view source;
        std::vector<std::string> messages;
    } cases[] = {
        {"\tdc 1,2,3\n", {"1: location counter overflow in P space (past $FFFFFFFF)"}},
        {"\tnop\n\tbsc 4,7\n", {"2: location counter overflow in P space (past $FFFFFFFF)"}},
        {"\tdc 1\n\tdc 2\n\tjmp $100\n\tnop\n",
         {"3: location counter overflow in P space (past $FFFFFFFF)",
          "4: location counter overflow in P space (past $FFFFFFFF)"}},
        {"\tdc 1,2\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        DspOptions options;
        options.org_p = 0xFFFFFFFE;
        const PassesRun run = run_passes(c.source, options);
        EXPECT_EQ(run.messages, c.messages);
        // The messages in this table are all errors, so an image is expected exactly when the list
        // is empty.
        EXPECT_EQ(run.image.has_value(), c.messages.empty());
    }
    // The last address keeps its own word: nothing wraps or saturates onto it.
    DspOptions options;
    options.org_p = 0xFFFFFFFE;
    const PassesRun run = run_passes("\tdc 1,2\n", options);
    ASSERT_TRUE(run.image);
    EXPECT_EQ(run.image->p_words, (DspSpaceWords{{0xFFFFFFFE, 1}, {0xFFFFFFFF, 2}}));
    // The end would normally be one past the last word, but that address does not fit in 32 bits,
    // so it stays at the last address.
    EXPECT_EQ(run.image->end_p, 0xFFFFFFFFu);
}

// With no statements the origins become the end addresses, and the predefined symbol is the only
// one in the image. Nothing changes during the first layout pass, so no second one is needed.
TEST(DspPasses, EmptySourceKeepsTheOrigins) {
    DspOptions options;
    options.org_x = 5;
    options.defines = {{"k", -1}};
    const PassesRun run = run_passes("", options);
    ASSERT_TRUE(run.image);
    EXPECT_TRUE(run.image->p_words.empty());
    EXPECT_TRUE(run.image->blocks.empty());
    EXPECT_EQ(run.image->symbols.size(), 1u);
    EXPECT_EQ(run.image->end_x, 5u);
    EXPECT_EQ(run.passes, 1);
}

} // namespace
} // namespace dsp_asm_core
