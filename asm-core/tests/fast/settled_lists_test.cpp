// REPT iterations of settled instructions emitted in pass 1 and the final
// pass from an earlier run of the same statements, and macro expansions,
// recorded on the layout tape in pass 1: the output and
// the messages are those of the lines written out, including where a
// setting, the section, the location or the macro names changed between
// the runs.

#include "asm-core/src/fast/settled_lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"

namespace asm_core {
namespace {

std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int k = 0; k < count; ++k) {
        result += text;
    }
    return result;
}

std::vector<std::string> messages_of(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> messages;
    for (const Diagnostic& diagnostic : diagnostics) {
        messages.push_back(diagnostic.message);
    }
    return messages;
}

struct Outcome {
    bool assembled = false;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> messages;
};

Outcome assemble(const std::string& source, Dialect dialect) {
    AssembleOptions options = testing_support::raw_options(dialect);
    // As the program runs without a cycle listing: a timing hook keeps
    // every statement to its own steps.
    options.timing_hook = nullptr;
    Outcome outcome;
    auto result = assemble_in_memory(source, "t.s", options);
    if (result) {
        outcome.assembled = true;
        outcome.bytes = result->bytes;
        outcome.messages = messages_of(result->diagnostics);
    } else {
        outcome.messages = messages_of(result.error().diagnostics);
    }
    return outcome;
}

// A source and its lines written out assemble alike: success, bytes and
// messages.
void expect_assembled_alike(const std::string& source, const std::string& written_out,
                            Dialect dialect) {
    const Outcome made = assemble(source, dialect);
    const Outcome expected = assemble(written_out, dialect);
    EXPECT_EQ(made.assembled, expected.assembled);
    EXPECT_EQ(made.bytes, expected.bytes);
    EXPECT_EQ(made.messages, expected.messages);
}

// A source of macro calls or repeats and its lines written out.
struct Case {
    const char* what;
    std::string source;
    std::string written_out;
    Dialect dialect = Dialect::Vasm;
};

const std::string addm = "addm\tmacro\n\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n\tendm\n";
const std::string addm_once = "\tadd.l\td0,d3\n\taddq.w\t#1,d3\n";
const std::string addm_call = "\taddm\td0,d3,1\n";
const std::string copy_repeat = "\trept\t3\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n\tendr\n";
const std::string copy_once = "\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n";

TEST(SettledLists, RepeatedExpansionsAssembleAsWrittenOut) {
    const std::string extb = "sext\tmacro\n\textb.l\td0\n\tendm\n";
    const Case cases[] = {
        {"calls and repeats",
         addm + repeated(addm_call + copy_repeat, 4) + "\tnop\n",
         repeated(addm_once + repeated(copy_once, 3), 4) + "\tnop\n"},
        {"a section switch between runs",
         addm + repeated(addm_call, 3) + copy_repeat + "\tdata\n" + addm_call + copy_repeat +
             "\ttext\n" + addm_call,
         repeated(addm_once, 3) + repeated(copy_once, 3) + "\tdata\n" + addm_once +
             repeated(copy_once, 3) + "\ttext\n" + addm_once},
        {"an odd location between runs",
         addm + repeated(addm_call, 3) + "\tdc.b\t1\n" + addm_call + copy_repeat + "\tdc.b\t2\n" +
             copy_repeat,
         repeated(addm_once, 3) + "\tdc.b\t1\n" + addm_once + repeated(copy_once, 3) +
             "\tdc.b\t2\n" + repeated(copy_once, 3)},
        {"an odd location between runs, aligned before code",
         addm + repeated(addm_call, 3) + "\tdc.b\t1\n" + addm_call + copy_repeat + "\tdc.b\t2\n" +
             copy_repeat,
         repeated(addm_once, 3) + "\tdc.b\t1\n" + addm_once + repeated(copy_once, 3) +
             "\tdc.b\t2\n" + repeated(copy_once, 3),
         Dialect::Devpac3},
        {"the processor switched between runs",
         extb + "\tcpu\t68020\n" + repeated("\tsext\n", 3) + "\tcpu\t68000\n" +
             repeated("\tsext\n", 2),
         "\tcpu\t68020\n" + repeated("\textb.l\td0\n", 3) + "\tcpu\t68000\n" +
             repeated("\textb.l\td0\n", 2)},
        {"calls between changes of what their text is parsed under",
         addm + repeated(addm_call, 3) + "n\tset\t1\n" + repeated(addm_call, 3) +
             "other\tmacro\n\tnop\n\tendm\n" + repeated(addm_call, 3) + "\taddm\td1,d2,3\n" +
             repeated(addm_call, 2) + "n\tset\t2\n" + repeated(addm_call, 2),
         repeated(addm_once, 3) + "n\tset\t1\n" + repeated(addm_once, 3) +
             "other\tmacro\n\tnop\n\tendm\n" + repeated(addm_once, 3) +
             "\tadd.l\td1,d2\n\taddq.w\t#3,d2\n" + repeated(addm_once, 2) + "n\tset\t2\n" +
             repeated(addm_once, 2)},
        {"a repeat whose body reports",
         "\trept\t3\n\tmoveq\t#100,d0\n\tendr\n" + extb + repeated("\tsext\n", 3),
         repeated("\tmoveq\t#100,d0\n", 3) + repeated("\textb.l\td0\n", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
    }
}

// Pass 1 records a replayed run on the layout tape as one entry of its
// bytes: branches over runs, labels at their edges, alignments and
// reservations waiting before them lay out as the lines written out do.
TEST(SettledLists, ReplayedRunsLayOutAsWrittenOut) {
    const std::string calls = repeated(addm_call + copy_repeat, 12);
    const std::string calls_out = repeated(addm_once + repeated(copy_once, 3), 12);
    const Case cases[] = {
        {"branches over runs, short and long",
         addm + "\tbra\tfar\n\tbra\tnear\n" + repeated(addm_call, 3) + "near:\n" + calls +
             "far:\tnop\n\tbra\tnear\n",
         "\tbra\tfar\n\tbra\tnear\n" + repeated(addm_once, 3) + "near:\n" + calls_out +
             "far:\tnop\n\tbra\tnear\n"},
        {"labels at the edges of runs",
         addm + addm_call + "l1:\n" + addm_call + "l2:" + addm_call + copy_repeat + "l3:\n" +
             copy_repeat + "\tdc.l\tl1,l2,l3\n",
         addm_once + "l1:\n" + addm_once + "l2:\n" + addm_once + repeated(copy_once, 3) +
             "l3:\n" + repeated(copy_once, 3) + "\tdc.l\tl1,l2,l3\n"},
        {"an alignment before runs",
         addm + repeated(addm_call, 3) + "\tcnop\t0,8\n" + addm_call + copy_repeat +
             "\tcnop\t2,4\n" + copy_repeat + "\tbra\tdone\n" + calls + "done:\tnop\n",
         repeated(addm_once, 3) + "\tcnop\t0,8\n" + addm_once + repeated(copy_once, 3) +
             "\tcnop\t2,4\n" + repeated(copy_once, 3) + "\tbra\tdone\n" + calls_out +
             "done:\tnop\n"},
        {"a reservation sized later before runs",
         addm + repeated(addm_call, 3) + "\tds.b\tcount\n" + addm_call + copy_repeat +
             "\tbra\tdone\n" + calls + "done:\tnop\ncount\tequ\tdone-*+2\n",
         repeated(addm_once, 3) + "\tds.b\tcount\n" + addm_once + repeated(copy_once, 3) +
             "\tbra\tdone\n" + calls_out + "done:\tnop\ncount\tequ\tdone-*+2\n"},
        {"runs inside a repeat",
         addm + "\tbra\tdone\n\trept\t4\n" + addm_call + copy_repeat + "\tendr\n" + calls +
             "done:\tnop\n",
         "\tbra\tdone\n" + repeated(addm_once + repeated(copy_once, 3), 4) + calls_out +
             "done:\tnop\n"},
        {"runs aligned before code after odd data",
         addm + repeated(addm_call, 3) + "\tdc.b\t1\n" + addm_call + "\tbra\tdone\n" + calls +
             "\tdc.b\t2\n" + copy_repeat + "done:\tnop\n",
         repeated(addm_once, 3) + "\tdc.b\t1\n" + addm_once + "\tbra\tdone\n" + calls_out +
             "\tdc.b\t2\n" + repeated(copy_once, 3) + "done:\tnop\n",
         Dialect::Devpac3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(assemble(c.written_out, c.dialect).assembled);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
    }
}

// A top-level REPT whose body equals the last one watched takes that run
// from its first iteration on: the output and messages stay those of the
// lines written out wherever the bodies, the counts, the section, the
// location or the macro names differ.
TEST(SettledLists, RepeatsOfEqualBodiesAssembleAsWrittenOut) {
    const std::string repeat_of = "\trept\t%\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n\tendr\n";
    const auto repeat = [&](int count) {
        std::string text = repeat_of;
        text.replace(text.find('%'), 1, std::to_string(count));
        return text;
    };
    const std::string other = "\trept\t2\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d2\n\tendr\n";
    const std::string other_once = "\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d2\n";
    const std::string quick = "\trept\t2\n\taddq.w\t#1,d0\n\tendr\n";
    const std::string quicker = "\trept\t2\n\taddq.w\t#2,d0\n\tendr\n";
    const Case cases[] = {
        {"equal bodies with other counts between other code",
         repeat(3) + "\tnop\n" + repeat(1) + repeat(0) + "\tmoveq\t#1,d0\n" + repeat(2) + repeat(3),
         repeated(copy_once, 3) + "\tnop\n" + copy_once + "\tmoveq\t#1,d0\n" +
             repeated(copy_once, 5)},
        {"bodies that differ in a register or a number",
         repeat(2) + other + repeat(2) + quick + quicker + quick,
         repeated(copy_once, 2) + repeated(other_once, 2) + repeated(copy_once, 2) +
             repeated("\taddq.w\t#1,d0\n", 2) + repeated("\taddq.w\t#2,d0\n", 2) +
             repeated("\taddq.w\t#1,d0\n", 2)},
        {"a body written with other spacing",
         repeat(2) + "\trept\t2\n\tmove.w   (a0)+,(a1)+\n\tadd.w\td0,d1\n\tendr\n",
         repeated(copy_once, 4)},
        {"a macro named like a word of the body between them",
         repeat(2) + "add\tmacro\n\tdc.w\t7\n\tendm\n" + repeat(2),
         repeated(copy_once, 2) + "add\tmacro\n\tdc.w\t7\n\tendm\n" +
             repeated(copy_once, 2)},
        {"the same body in the data section and in a macro",
         "rp\tmacro\n" + repeat(2) + "\tendm\n" + repeat(2) + "\tdata\n" + repeat(2) +
             "\ttext\n\trp\n" + repeat(1),
         repeated(copy_once, 2) + "\tdata\n" + repeated(copy_once, 2) + "\ttext\n" +
             repeated(copy_once, 3)},
        {"an odd location before the later body",
         repeat(2) + "\tdc.b\t1\n" + repeat(2) + "\tnop\n",
         repeated(copy_once, 2) + "\tdc.b\t1\n" + repeated(copy_once, 2) + "\tnop\n",
         Dialect::Devpac3},
        {"a register alias defined between equal bodies",
         repeat(2) + "cnt\tequr\td1\n" + repeat(2) + "\tmove.l\tcnt,d2\n",
         repeated(copy_once, 2) + "cnt\tequr\td1\n" + repeated(copy_once, 2) +
             "\tmove.l\tcnt,d2\n"},
        {"equal bodies under another dialect",
         repeat(2) + "\tnop\n" + repeat(3), repeated(copy_once, 2) + "\tnop\n" +
         repeated(copy_once, 3), Dialect::Gas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
    }
}

// Equal calls among changes that alter what their text means (a register
// alias, a report, a failing call, a level down, another section) give the
// bytes and the messages of the lines written out.
TEST(SettledLists, EqualCallsAmongChangesAssembleAsWrittenOut) {
    const std::string warn = "warn\tmacro\n\tmoveq\t#-200,d0\n\tendm\n";
    const std::string outer = "outer\tmacro\n" + addm_call + "\tendm\n";
    const Case cases[] = {
        {"a register alias defined between calls",
         addm + repeated(addm_call, 3) + "cnt\tequr\td3\n" + repeated(addm_call, 2) +
             "\tmove.l\tcnt,d1\n",
         repeated(addm_once, 3) + "cnt\tequr\td3\n" + repeated(addm_once, 2) +
             "\tmove.l\tcnt,d1\n"},
        {"a call whose text reports, made again",
         warn + repeated("\twarn\n", 3) + addm + repeated(addm_call, 2),
         repeated("\tmoveq\t#-200,d0\n", 3) + repeated(addm_once, 2)},
        {"a failing call among calls that replay",
         addm + repeated(addm_call, 2) + "\taddm\td0,d3,9\n" + repeated(addm_call, 2),
         repeated(addm_once, 2) + "\tadd.l\td0,d3\n\taddq.w\t#9,d3\n" +
             repeated(addm_once, 2)},
        {"calls made one level down",
         addm + outer + repeated("\touter\n", 3) + repeated(addm_call, 2),
         repeated(addm_once, 5)},
        {"calls in the data section after calls in the text section",
         addm + repeated(addm_call, 2) + "\tdata\n" + repeated(addm_call, 2) + "\ttext\n" +
             addm_call,
         repeated(addm_once, 2) + "\tdata\n" + repeated(addm_once, 2) + "\ttext\n" +
             addm_once},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
    }
    // The text that reports does so at each call, as its lines would.
    EXPECT_EQ(assemble(cases[1].source, Dialect::Vasm).messages.size(), 3u);
    EXPECT_FALSE(assemble(cases[2].source, Dialect::Vasm).messages.empty());
}

// Call lines written again: lines whose texts differ only in their labels,
// lines that differ after the word (blanks, a comment, the word itself),
// and a definition changed between them, which the later lines run.
TEST(SettledLists, CallLinesMetAgainRunTheCallTheirTextMakes) {
    const std::string subm = "subm\tmacro\n\tsub.l\t\\1,\\2\n\tsubq.w\t#\\3,\\2\n\tendm\n";
    const std::string subm_once = "\tsub.l\td0,d3\n\tsubq.w\t#1,d3\n";
    const std::string spaced = "\taddm\td0, d3,1\t; the same call\n";
    const Case cases[] = {
        {"labelled lines among lines without one",
         addm + addm_call + "x1:" + addm_call + addm_call + "x2:\taddm\td0,d3,1\n" + addm_call +
             "\tdc.l\tx1,x2\n",
         addm_once + "x1:" + addm_once + addm_once + "x2:" + addm_once + addm_once +
             "\tdc.l\tx1,x2\n"},
        {"a label without a colon in column one",
         addm + repeated(addm_call, 2) + "y\taddm\td0,d3,1\n" + addm_call + "\tdc.l\ty\n",
         repeated(addm_once, 2) + "y" + addm_once + addm_once + "\tdc.l\ty\n"},
        {"blanks and a comment after the word",
         addm + repeated(addm_call + spaced, 3), repeated(addm_once, 6)},
        {"two macros called with the same text after the word",
         addm + subm + repeated(addm_call + "\tsubm\td0,d3,1\n", 3),
         repeated(addm_once + subm_once, 3)},
        {"the word written in other letter cases",
         addm + repeated(addm_call + "\tADDM\td0,d3,1\n", 3), repeated(addm_once, 6)},
        {"a definition changed between equal lines",
         addm + repeated(addm_call, 3) + "addm\tmacro\n\tsub.l\t\\1,\\2\n\tsubq.w\t#\\3,\\2\n\tendm\n" +
             repeated(addm_call, 3),
         repeated(addm_once, 3) + repeated(subm_once, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
        EXPECT_TRUE(assemble(c.source, c.dialect).assembled);
    }
}

// A REPT count written as a number repeats its body as a count worked out
// from an expression or a name does; counts out of range are refused or
// run nothing alike.
TEST(SettledLists, RepeatCountsWrittenOutOrWorkedOut) {
    const std::string body = "\tmove.w\t(a0)+,(a1)+\n\tendr\n";
    const std::string once = "\tmove.w\t(a0)+,(a1)+\n";
    const Case cases[] = {
        {"a number and a sum", "\trept\t3\n" + body + "\trept\t1+2\n" + body,
         repeated(once, 6)},
        {"a number and a name defined before",
         "n\tequ\t2\n\trept\t2\n" + body + "\trept\tn\n" + body,
         "n\tequ\t2\n" + repeated(once, 4)},
        {"none and less than none", "\trept\t0\n" + body + "\trept\t-1\n" + body + "\tnop\n",
         "\tnop\n"},
        {"a number too large beside an expression too large",
         "\trept\t70000000\n" + body + "\tnop\n",
         "\trept\t7000000*10\n" + body + "\tnop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_assembled_alike(c.source, c.written_out, c.dialect);
    }
    EXPECT_EQ(assemble(cases[3].source, Dialect::Vasm).messages,
              std::vector<std::string>{"REPT count too large"});
}

// An expansion text is read with the macro names of its call: once a macro
// is named like a word of the text, the later calls run that macro.
TEST(SettledLists, MacroNamedLikeAWordOfTheRunsTakesTheLaterCalls) {
    const std::string source =
        "twonops\tmacro\n\tnop\n\tnop\n\tendm\n" + repeated("\ttwonops\n", 3) +
        "nop\tmacro\n\tdc.w\t1\n\tendm\n" + repeated("\ttwonops\n", 2) + "\tnop\n";
    std::vector<std::uint8_t> expected;
    for (int k = 0; k < 6; ++k) {
        expected.insert(expected.end(), {0x4E, 0x71});
    }
    for (int k = 0; k < 4; ++k) {
        expected.insert(expected.end(), {0x00, 0x01});
    }
    expected.insert(expected.end(), {0x4E, 0x71});
    const Outcome made = assemble(source, Dialect::Vasm);
    EXPECT_TRUE(made.assembled);
    EXPECT_EQ(made.bytes, expected);
    EXPECT_EQ(made.messages, std::vector<std::string>{});
}

}  // namespace
}  // namespace asm_core
