/*
 * Covers the main line loop of the preprocessor: cutting the source into lines, comment blocks,
 * conditionals, the classing of single lines and the mapping of output lines back to their
 * origins. Most tests run a whole source through preprocess_text and compare lines, origins and
 * messages. The tests of classify_dsp_line and expand_def_calls build a DspPreprocessor themselves
 * and fill its macros, values or text_defines first, because the results depend on that state.
 */
#include "dsp-asm-core/src/dsp_preprocess.hpp"

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"
#include "dsp-asm-core/tests/dsp_preprocess_test_support.hpp"

namespace dsp_asm_core {
namespace {

using preprocess_testing::Lines;
using preprocess_testing::preprocess_text;
using preprocess_testing::put_file;

// One source, run as m.asm without other files, with the output lines and messages it must give in
// this order.
struct PreprocessLoopCase {
    std::string_view source;
    Lines lines;
    Lines messages;
};

void check_preprocess_cases(std::span<const PreprocessLoopCase> cases) {
    for (const PreprocessLoopCase& c : cases) {
        // The trace names the failing source. The expectations do not stop the loop, so one run
        // shows the failures of later cases as well.
        SCOPED_TRACE(std::string(c.source));
        const auto run = preprocess_text(c.source);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.messages, c.messages);
    }
}

TEST(DspPreprocessLoop, SplitsLinesAndKeepsOrigins) {
    // An empty source counts as one empty line, so the output is a single line feed and not an
    // empty text.
    const auto empty = preprocess_text("");
    EXPECT_EQ(empty.output.text, "\n");
    EXPECT_EQ(empty.origins, Lines{"m.asm:1"});

    // Both carriage returns before the line feed are dropped. The final line feed starts a third,
    // empty line, which is why the output ends in two line feeds.
    const auto crs = preprocess_text("a\r\r\nb\n");
    EXPECT_EQ(crs.output.text, "a\nb\n\n");
    EXPECT_EQ(crs.origins, (Lines{"m.asm:1", "m.asm:2", "m.asm:3"}));
}

TEST(DspPreprocessLoop, CommentsAndCommentBlocks) {
    // Comment blocks are taken out before conditionals are looked at. In the if 0 case the endif
    // lies inside the block, so the else after it still belongs to the if. In the last case the
    // open block swallows the endif, which gives a second message for the if.
    const PreprocessLoopCase cases[] = {
        // A directive after ';' is comment; the comment reaches the parser.
        {" nop ; include x", {" nop ; include x"}, {}},
        {"comment *\nx\ny*\n nop", {" nop"}, {}},
        // The delimiter on the COMMENT line itself does not end the block.
        {"COMMENT * text *\nx\ny*\n nop", {" nop"}, {}},
        {"  comment #\n#\n nop", {" nop"}, {}},
        // A word after COMMENT makes it an ordinary line.
        {"comment abc\n nop", {"comment abc", " nop"}, {}},
        {"comment _x\n nop", {"comment _x", " nop"}, {}},
        {"commentary *\n nop", {"commentary *", " nop"}, {}},
        // Letters of other scripts are letters, not delimiters.
        {"comment \xC3\xA9t\xC3\xA9\n nop", {"comment \xC3\xA9t\xC3\xA9", " nop"}, {}},
        {"comment \xC2\xA7\nx\n\xC2\xA7 end\n nop", {" nop"}, {}},
        // Blocks are dropped in inactive regions too, before conditionals.
        {"if 0\ncomment *\nendif\n*\nelse\n nop\nendif", {" nop"}, {}},
        // A lost delimiter still drops the rest, but says so.
        {" move a,b\ncomment *\n nop\n rts",
         {" move a,b"},
         {"m.asm:2: unterminated comment block (missing '*')"}},
        {"if 1\n nop\ncomment *\nendif",
         {" nop"},
         {"m.asm:3: unterminated comment block (missing '*')",
          "m.asm:2: unterminated if (missing endif)"}},
    };
    check_preprocess_cases(cases);
}

TEST(DspPreprocessLoop, IncludeNameMayHoldASemicolonInQuotes) {
    const fs::MemFs files = fs::new_mem_fs();
    put_file(files, "x;y.inc", " nop");
    // Without the quotes the semicolon would start a comment; within them it must stay part of the
    // file name.
    const auto run = preprocess_text("include 'x;y.inc'\n rts", files);
    EXPECT_EQ(run.lines, (Lines{" nop", " rts"}));
    EXPECT_EQ(run.origins, (Lines{"x;y.inc:1", "m.asm:2"}));
    EXPECT_TRUE(run.messages.empty());
}

TEST(DspPreprocessConditionals, BranchesAndBalance) {
    // The comparisons test their expression against zero: 2-3 is -1, so ifgt skips a and iflt
    // keeps b. After a branch was taken, a second else takes nothing. An if with a broken
    // condition reports it and skips its body. A missing endif is reported at the origin of the
    // last output line, or at <eof>:0 when nothing was output.
    const PreprocessLoopCase cases[] = {
        {"if 0\na\nelse\nb\nendif", {"b"}, {}},
        {"if 1\na\nelse\nb\nelse\nc\nendif", {"a"}, {}},
        {"IF 1\na\nENDC", {"a"}, {}},
        {"if 1 2\na\nendif", {"a"}, {}},
        {"else\nendif\na", {"a"}, {"m.asm:1: else without if", "m.asm:2: endif without if"}},
        // Nested conditionals in an inactive region keep their balance and
        // are not evaluated, even when malformed.
        {"if 0\nif (\nx\nelse\ny\nendif\nz\nelse\nw\nendif", {"w"}, {}},
        {"if 0\nif\nendif\nendif\nok", {"ok"}, {}},
        {"if\na\nendif", {}, {"m.asm:1: syntax error in preprocessor expression"}},
        {"ifgt 2-3\na\nendif\niflt 2-3\nb\nendif\nifge 0\nc\nendif\nifle 1\nd\nendif",
         {"b", "c"},
         {}},
        // An undefined name is false in if, zero in the comparisons.
        {"if q\na\nendif\nifeq q\nb\nendif\nifne q\nc\nendif", {"b"}, {}},
        {" nop\nif 1\n rts", {" nop", " rts"}, {"m.asm:3: unterminated if (missing endif)"}},
        {"if 0\n rts", {}, {"<eof>:0: unterminated if (missing endif)"}},
    };
    check_preprocess_cases(cases);
}

TEST(DspPreprocessConditionals, IncludeFileMustCloseItsOwnConditionals) {
    // inc.asm leaves an if open and end.asm has a lone endif. The two must not pair up across
    // files, nor may that endif close the if 1 of m.asm, so each file gets its own message and rts
    // is still output.
    const fs::MemFs files = fs::new_mem_fs();
    put_file(files, "inc.asm", " nop\nif 1\n x");
    put_file(files, "end.asm", "endif");
    const auto run = preprocess_text("if 1\ninclude inc.asm\ninclude end.asm\n rts\nendif", files);
    EXPECT_EQ(run.lines, (Lines{" nop", " x", " rts"}));
    EXPECT_EQ(run.messages, (Lines{"inc.asm:3: unterminated if (missing endif)",
                                   "end.asm:1: endif without if"}));
}

TEST(DspPreprocessConditionals, DefCallsBecomeOneOrZero) {
    const fs::MemFs files = fs::new_mem_fs();
    DspDiagnosticSink sink;
    DspPreprocessor state({}, sink, files);
    // x has a value while t has just a text define, and @def asks for values alone, so @def(t)
    // gives 0.
    state.values["x"] = 5;
    state.text_defines["t"] = "1";
    EXPECT_EQ(expand_def_calls(state, "@def(x)+@DEF( y )"), "1+0");
    // The call is replaced inside quotes too, and one without its closing parenthesis stays as
    // written.
    EXPECT_EQ(expand_def_calls(state, "'@def(x)' @def(t) @def(x"), "'1' 0 @def(x");

    // Set, equ, predefined and imported names have values; the evaluation
    // sees them.
    const DspDefine k{"K", 7};
    // The host value K is imported with scale 1, so it comes out as 7. The condition adds 1 for
    // each of s, e and K and 0 for undefined, which makes 3.
    const auto run = preprocess_text(
        "s set 1\ne equ 2\n dsp_import_struct K,1\n"
        "if @def(s)+@def(e)+@def(K)+@def(undefined)==3\nyes\nendif",
        files, "m.asm", DspPredefined{DefineOrigin::Host, std::span(&k, 1)});
    EXPECT_EQ(run.lines, (Lines{"e equ 2", "K equ 7", "yes"}));
}

// Turns a classified line into one short text, so that a table can hold the expected kind with its
// fields and a mismatch prints readably.
std::string describe_kind(const DspLineKind& kind) {
    const auto join = [](const std::vector<std::string>& items) {
        std::string out;
        // The separator goes before each item but the first. The list a and an empty item gives
        // "a|", whereas an empty list and a list of one empty item both give "".
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
        return out;
    };
    // An alternative added to DspLineKind needs its own branch here, as the lambda has no return
    // after the last one.
    return std::visit(
        [&](const auto& item) -> std::string {
            using Item = std::decay_t<decltype(item)>;
            // Item has the const reference stripped; without that the comparisons with the plain
            // types would not match.
            if constexpr (std::is_same_v<Item, DspPlainLine>) return "Plain";
            if constexpr (std::is_same_v<Item, DspIncludeLine>) return "Include(" + item.path + ")";
            if constexpr (std::is_same_v<Item, DspMacroDefLine>) {
                return "MacroDef(" + item.name + ";" + join(item.params) + ")";
            }
            if constexpr (std::is_same_v<Item, DspDupLine>) return "Dup(" + item.count + ")";
            if constexpr (std::is_same_v<Item, DspSetLine>) {
                return "Set(" + item.name + ";" + item.value + ")";
            }
            if constexpr (std::is_same_v<Item, DspEquLine>) return "Equ(" + item.label + ")";
            if constexpr (std::is_same_v<Item, DspDefineLine>) {
                return "Define(" + item.name + ";" + item.value + ")";
            }
            if constexpr (std::is_same_v<Item, DspUndefLine>) return "Undef(" + item.name + ")";
            if constexpr (std::is_same_v<Item, DspIfLine>) return "If(" + item.condition + ")";
            if constexpr (std::is_same_v<Item, DspIfCompareLine>) {
                // The comparison is printed as its enum number, so the expected texts depend on
                // the order of that enum; ifle is 5.
                return "IfCompare(" + std::to_string(static_cast<int>(item.test)) + ";" +
                       item.condition + ")";
            }
            if constexpr (std::is_same_v<Item, DspElseLine>) return "Else";
            if constexpr (std::is_same_v<Item, DspEndifLine>) return "Endif";
            if constexpr (std::is_same_v<Item, DspImportStructLine>) {
                return "Import(" + item.prefix + ";" + item.scale + ")";
            }
            if constexpr (std::is_same_v<Item, DspMacroCallLine>) {
                // A dash stands for a call without a label.
                return "Call(" + item.label.value_or("-") + ";" + item.name + ";" +
                       join(item.args) + ")";
            }
        },
        kind);
}

TEST(DspPreprocessClassify, LineKinds) {
    const fs::MemFs files = fs::new_mem_fs();
    DspDiagnosticSink sink;
    DspPreprocessor state({}, sink, files);
    // A line counts as a macro call just when its name is in macros, so m must be entered before
    // the cases run. Its empty body does not matter, because nothing is expanded here. The entry
    // dup lets a case set a macro against a keyword.
    state.macros["m"] = DspMacro{};
    state.macros["dup"] = DspMacro{};
    struct ClassifyCase {
        std::string_view code;
        std::string_view kind;
    };
    // Keywords ignore case but macro names do not, so M x is plain. Empty parameters in a
    // definition are dropped (a,,b gives a|b), while an empty argument in a call is kept (a, gives
    // a and an empty one). Parentheses protect a comma in an argument and quotes do not: (2,3)
    // stays whole, 'a,b' is cut in two.
    const ClassifyCase cases[] = {
        {"IF x", "If(x)"},
        {"  if   x + 1  ", "If(x + 1)"},
        {".if x", "Plain"},
        {"lab if x", "Plain"},
        {"ifle 3", "IfCompare(5;3)"},
        {"Else anything", "Else"},
        {"endc", "Endif"},
        {"x set 5", "Set(x;5)"},
        {"x: set 5", "Set(x;5)"},
        {"x SET  y+1 ", "Set(x;y+1)"},
        {"x set5", "Plain"},
        {"name macro a, b ,c", "MacroDef(name;a|b|c)"},
        {"name macro a,,b", "MacroDef(name;a|b)"},
        {"name: macro", "MacroDef(name;)"},
        {"equ x, 3", "Equ(x)"},
        {"val equ 3", "Equ(val)"},
        {"val: EQU 3", "Equ(val)"},
        {"val = 3", "Equ(val)"},
        {"equ 3", "Plain"},
        {"val equ", "Plain"},
        // A keyword wins over a macro of the same name.
        {"dup 3", "Dup(3)"},
        {"m 1,(2,3)", "Call(-;m;1|(2,3))"},
        {"m", "Call(-;m;)"},
        {"m a,", "Call(-;m;a|)"},
        {"m 'a,b'", "Call(-;m;'a|b')"},
        {"lab: m x", "Call(lab;m;x)"},
        {"lab m x", "Call(lab;m;x)"},
        {"M x", "Plain"},
        {"endm", "Plain"},
        {"define", "Plain"},
        {"undef 3x", "Plain"},
        {"dsp_import_struct p", "Plain"},
        {"dsp_import_struct p,,4 5", "Import(p;4)"},
        {"define S 'abc'", "Define(S;abc)"},
        {"DEFINE N  4 ", "Define(N;4)"},
        {"undef N extra", "Undef(N)"},
        {"include 'a.inc'", "Include(a.inc)"},
        {"include \"a.inc\"", "Include(a.inc)"},
        {"include a.inc", "Include(a.inc)"},
        {"include 'a.inc", "Include('a.inc)"},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(std::string(c.code));
        EXPECT_EQ(describe_kind(classify_dsp_line(state, c.code)), c.kind);
    }
    // Classifying reports nothing, even for incomplete lines such as a bare define; they are just
    // plain.
    EXPECT_TRUE(sink.items().empty());
}

TEST(DspPreprocessClassify, MacroNamedEquIsCalled) {
    const fs::MemFs files = fs::new_mem_fs();
    DspDiagnosticSink sink;
    DspPreprocessor state({}, sink, files);
    // The same text is classified before and after the macro exists, so the order of these steps
    // matters. Unlike dup, a macro named equ wins over the keyword, but just in its exact case:
    // EQU is still the directive.
    EXPECT_EQ(describe_kind(classify_dsp_line(state, "equ x,3")), "Equ(x)");
    state.macros["equ"] = DspMacro{};
    EXPECT_EQ(describe_kind(classify_dsp_line(state, "equ x,3")), "Call(-;equ;x|3)");
    EXPECT_EQ(describe_kind(classify_dsp_line(state, "EQU x,3")), "Equ(x)");
}

TEST(DspPreprocessOutput, RemapLeavesLineZeroAndMapsToOrigins) {
    const fs::MemFs files = fs::new_mem_fs();
    put_file(files, "inc.asm", "a\nb");
    DspDiagnosticSink sink;
    const DspPreprocessOutput output = preprocess_dsp(" nop\ninclude inc.asm\nc", "m.asm", {},
                                                      std::span<const DspDefine>(), sink, files);
    std::vector<DspDiagnostic> diagnostics = {
        make_dsp_error("m.asm", 0, "none"),
        make_dsp_error("m.asm", 3, "third"),
        make_dsp_error("m.asm", 9, "beyond"),
    };
    remap_dsp_diagnostics(output, diagnostics);
    EXPECT_EQ(diagnostics[0].file + ":" + std::to_string(diagnostics[0].line), "m.asm:0");
    EXPECT_EQ(diagnostics[1].file + ":" + std::to_string(diagnostics[1].line), "inc.asm:2");
    EXPECT_EQ(diagnostics[2].file + ":" + std::to_string(diagnostics[2].line), "m.asm:9");
}

TEST(DspPreprocessOutput, LinesEntryKeepsEachLinesOrigin) {
    const fs::MemFs files = fs::new_mem_fs();
    DspDiagnosticSink sink;
    // The numbers jump from 11 to 14, so the origins must come from the entries and cannot be
    // counted from the position in the list.
    std::vector<DspInputLine> lines = {
        {"H equ 5", "mix.s", 10}, {" move #H,x0", "mix.s", 11}, {"if 1", "mix.s", 14}};
    const DspDefine host{"H", 100};
    // The inner call finishes before describe_run starts, so the sink already holds the messages
    // when it is read.
    const auto run = preprocess_testing::describe_run(
        preprocess_dsp_lines(std::move(lines), "mix.s", {}, std::span(&host, 1), sink, files),
        sink);
    // Host symbols are values, not text defines.
    EXPECT_EQ(run.lines, (Lines{"H equ 5", " move #H,x0"}));
    EXPECT_EQ(run.origins, (Lines{"mix.s:10", "mix.s:11"}));
    EXPECT_EQ(run.messages, Lines{"mix.s:11: unterminated if (missing endif)"});
}

TEST(DspPreprocessOutput, WithoutFilesFindsNoInclude) {
    DspDiagnosticSink sink;
    // With no file system an include is reported like any missing file, and the lines after it
    // still run.
    const auto run = preprocess_testing::describe_run(
        preprocess_dsp_without_files("include x.inc\n nop", "m.asm", {}, DspPredefined{}, sink),
        sink);
    EXPECT_EQ(run.lines, Lines{" nop"});
    EXPECT_EQ(run.messages, Lines{"m.asm:1: include file not found: x.inc"});
}

} // namespace
} // namespace dsp_asm_core
