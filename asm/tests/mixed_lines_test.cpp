// The line syntax of mixed 680x0 + DSP56000 sources.

#include "asm/src/hetero/mixed_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace asm_tool {
namespace {

// Sets just the label and the options and leaves the flags at their defaults. The callers then
// switch on the flag that belongs to the form of opener they expect.
DspOpener opener_with(std::optional<std::string> label, DspBlockOptions options = {}) {
    DspOpener opener;
    opener.label = std::move(label);
    opener.options = std::move(options);
    return opener;
}

TEST(MixedLines, Openers) {
    // An empty `expected` means that the line opens no block. `macros` holds names already defined
    // as macros and stays empty except where a case needs such a name to hide a keyword or to rule
    // out a label.
    struct OpenerCase {
        std::string line;
        std::optional<DspOpener> expected;
        MacroNameSet macros = {};
    };
    // The memory space of the origin is stored in lower case, so org=P:$100 is expected as p:$100.
    // The false comes from `noeven`.
    DspOpener bare =
        opener_with(std::nullopt, {"p:$100", std::nullopt, false, DspWordLayout::Packed});
    // This flag marks a line that gives only the processor name, such as .56001, without `cpu` or
    // `pushcpu` before it.
    bare.bare_cpu_name = true;
    DspOpener deprecated = opener_with(std::nullopt);
    deprecated.deprecated_dsp = true;
    DspOpener pushed = opener_with("dspcode");
    pushed.push_cpu = true;
    DspOpener pushed_indented = opener_with(std::nullopt);
    pushed_indented.push_cpu = true;
    // An unknown option does not stop the line from being an opener. Its message is kept in the
    // options and reading goes on, so `packed` after `fast` still takes effect.
    DspOpener fast = opener_with(std::nullopt, {std::nullopt, "unknown DSP block option 'fast'",
                                                true, DspWordLayout::Packed});
    // `noeven` is an option word but `even` is not, so `even` is reported like any other unknown
    // word.
    DspOpener even = opener_with(std::nullopt, {std::nullopt, "unknown DSP block option 'even'"});
    even.bare_cpu_name = true;
    // `org=` with nothing after it gives an empty text, which is not the same as having no origin
    // at all.
    DspOpener org_empty =
        opener_with(std::nullopt, {"", std::nullopt, true, DspWordLayout::Bootstrap});
    // Later values replace earlier ones, but the first unknown word is the one kept. In the
    // matching case x:2 replaces p:1 and `unpacked` replaces `packed`, while the message names
    // 'Fast', in its own letter case, and not the later 'zz'. Doubled commas and blanks count as
    // one separator.
    DspOpener later_wins = opener_with(
        std::nullopt, {"x:2", "unknown DSP block option 'Fast'", true, DspWordLayout::Unpacked});
    DspOpener dsp_options =
        opener_with(std::nullopt, {std::nullopt, "unknown DSP block option 'foo'"});
    dsp_options.deprecated_dsp = true;

    // Column 1 decides much here. `dsp` alone there, or before a 680x0 word, is no opener, but
    // indented it is one. A name without a colon is a label only in column 1, so the indented
    // `dspcode pushcpu dsp56k` opens nothing, while `start:` is a label in either place.
    const OpenerCase cases[] = {
        {"\t.56001 packed,noeven,org=P:$100", bare},
        {"dsp", std::nullopt},
        {"dsp nop", std::nullopt},
        {"DSP move.l d0,d1", std::nullopt},
        {"\tdsp", deprecated},
        {"\tDSP ; comment", deprecated},
        // Not a 680x0 word after "dsp" in column 1: read as the opener.
        {"dsp foo", dsp_options},
        {"dspcode pushcpu dsp56k", pushed},
        {"dspcode\tpushcpu dsp56k", pushed},
        {"\tdspcode pushcpu dsp56k", std::nullopt},
        {"\tpushcpu DSP", pushed_indented},
        {"\t.pushcpu 56001", pushed_indented},
        {"start: cpu 56001", opener_with("start")},
        {"start:: .cpu dsp", opener_with("start")},
        {"\tstart: cpu 56001", opener_with("start")},
        {"\tcpu 56001 fast,packed", fast},
        {"\t.56001 even", even},
        {"\tcpu dsp org=,bootstrap", org_empty},
        {"\tcpu dsp org=p:1 Fast,,  packed  org=X:2 zz unpacked", later_wins},
        {"\tpushcpu dsp", std::nullopt, {"pushcpu"}},
        {"\tcpu 68000", std::nullopt},
        {"\tcpu", std::nullopt},
        {"\tpushcpu", std::nullopt},
        // A column-1 name that is a 680x0 word or a macro is no label.
        {"move cpu dsp", std::nullopt},
        {"mac cpu dsp", std::nullopt, {"mac"}},
        {"lbl mac dsp", std::nullopt, {"mac"}},
        {"1abc cpu dsp", std::nullopt},
        {":: cpu dsp", std::nullopt},
        {"* .56001", std::nullopt},
        {"; .56001", std::nullopt},
        {"  // .56001", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const OpenerCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole record is compared, so a flag that was set by mistake fails the case as well.
        EXPECT_EQ(parse_dsp_opener_line(c.line, c.macros), c.expected);
    }
}

TEST(MixedLines, Closers) {
    struct CloserCase {
        std::string line;
        std::optional<CpuSwitchLine> expected;
    };
    // Builds the result for a switch that is kept as text. Both flags stay false, since among
    // these cases only `enddsp` sets them.
    const auto directive = [](std::optional<std::string> label, std::string text) {
        return CpuSwitchLine{std::move(label), CpuSwitch{std::move(text), false}, false};
    };
    // `enddsp` carries the EndDsp marker in place of a text.
    const CpuSwitchLine end_dsp{std::nullopt, CpuSwitch{EndDsp{}, true}, true};
    // The kept text is normalised: a missing dot is added, so 68008 becomes .68008, and the
    // keyword is put in lower case, while the operand stays as written, as in ColdFire. A label
    // without a colon counts only in column 1. A bare `pushcpu`, a DSP processor and numbers such
    // as 6 or 68001 do not close a block.
    const CloserCase cases[] = {
        {"\t.68000", directive(std::nullopt, ".68000")},
        {"\t68008", directive(std::nullopt, ".68008")},
        {"\t.68060 ; back", directive(std::nullopt, ".68060")},
        {"\tCPU 68030", directive(std::nullopt, "cpu 68030")},
        {"\tcpu ColdFire", directive(std::nullopt, "cpu ColdFire")},
        {"\tpopcpu", directive(std::nullopt, "popcpu")},
        {"\tenddsp", end_dsp},
        {"x: .68000", directive("x", ".68000")},
        {"\tx: .68000", directive("x", ".68000")},
        {"x .68000", directive("x", ".68000")},
        {"\tx .68000", std::nullopt},
        {"\tpushcpu", std::nullopt},
        {"\tcpu 6", std::nullopt},
        {"\tcpu 56001", std::nullopt},
        {"\t.68001", std::nullopt},
        {"* .68000", std::nullopt},
        {"; .68000", std::nullopt},
    };
    for (const CloserCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_cpu_switch_line(c.line), c.expected);
    }
}

TEST(MixedLines, WordsCommentsAndKeywords) {
    // A semicolon inside quotes is data and only the later one starts the comment. The blank
    // before the comment stays in the result.
    EXPECT_EQ(strip_line_comment("\tdc.b ';' ; c"), "\tdc.b ';' ");
    // A single quote inside double quotes opens nothing, so the string ends at the second double
    // quote and the cut falls right after it.
    EXPECT_EQ(strip_line_comment("\tdc.b \"a;'\";x"), "\tdc.b \"a;'\"");
    EXPECT_EQ(strip_line_comment("\tnop"), "\tnop");
    // An unclosed quote runs to the end of the line.
    EXPECT_EQ(strip_line_comment("\tdc.b 'a;b"), "\tdc.b 'a;b");

    using Split = std::optional<std::pair<std::string_view, std::string_view>>;
    // A comma ends the word just as a blank does.
    EXPECT_EQ(split_first_word("dsp56k,packed"), Split({"dsp56k", "packed"}));
    // The whole run of blanks and commas after the word is skipped and the rest is trimmed at its
    // end, which leaves "dsp x".
    EXPECT_EQ(split_first_word("  cpu \t, ,dsp x "), Split({"cpu", "dsp x"}));
    // The no-break space separates words too, although it takes more than one byte in UTF-8.
    EXPECT_EQ(split_first_word("a\u00A0b"), Split({"a", "b"}));
    // A line of blanks has no first word, which is reported as an empty optional and not as an
    // empty word.
    EXPECT_EQ(split_first_word(" \t "), std::nullopt);

    struct KeywordCase {
        std::string_view word;
        bool keyword;
    };
    // Letter case and a size suffix such as .L are ignored, but the rest must match as a whole, so
    // `movex` and `illegals` fail. `dsp` and 56001 must not count as 680x0 words.
    const KeywordCase keywords[] = {
        {"MOVE.L", true}, {"move", true},    {"popcpu", true}, {"Pushcpu", true},
        {"or", true},     {"rsreset", true}, {"dsp", false},   {"56001", false},
        {".text", false}, {"movex", false},  {"", false},      {"illegals", false},
    };
    for (const KeywordCase& c : keywords) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(is_68k_keyword(c.word), c.keyword);
    }
    // Every instruction spelling counts, of every processor and unit, as
    // does every directive name: a column-1 name before any of them is a
    // label, as the assembler reads it.
    for (const std::string_view word :
         {"bfextu", "FMOVEM.X", "cinva", "mac", "abcd", "rtd", "pflusha", "trapeq", "jbsr", "addql",
          "movq", "incdir", "opt"}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(is_68k_keyword(word));
    }
    // The words of the reader's own list before it read the assembler's,
    // but SECT, which no dialect here reads.
    constexpr std::string_view former_words[] = {
        "abcd",   "add",  "adda",   "addi",  "addq",    "addx",   "align",   "and",     "andi",
        "asl",    "asr",  "assert", "bcc",   "bchg",    "bclr",   "bcs",     "beq",     "bge",
        "bgt",    "bhi",  "ble",    "bls",   "blt",     "bmi",    "bne",     "bpl",     "bra",
        "bset",   "bsr",  "bss",    "btst",  "bvc",     "bvs",    "chk",     "clr",     "cmp",
        "cmpa",   "cmpi", "cmpm",   "cnop",  "cpu",     "data",   "dbcc",    "dbcs",    "dbeq",
        "dbf",    "dbge", "dbgt",   "dbhi",  "dble",    "dbls",   "dblt",    "dbmi",    "dbne",
        "dbpl",   "dbra", "dbt",    "dbvc",  "dbvs",    "dc",     "dcb",     "divs",    "divu",
        "ds",     "endm", "eor",    "eori",  "equ",     "even",   "exg",     "ext",     "extb",
        "extern", "fail", "global", "globl", "illegal", "incbin", "include", "jmp",     "jsr",
        "lea",    "link", "lsl",    "lsr",   "macro",   "move",   "movea",   "movem",   "movep",
        "moveq",  "muls", "mulu",   "nbcd",  "neg",     "negx",   "nop",     "not",     "odd",
        "opt",    "or",   "org",    "ori",   "pea",     "popcpu", "public",  "pushcpu", "reg",
        "reset",  "rol",  "ror",    "roxl",  "roxr",    "rs",     "rsreset", "rsset",   "rtd",
        "rte",    "rtr",  "rts",    "sbcd",  "scc",     "scs",    "section", "seq",     "set",
        "sf",     "sge",  "sgt",    "shi",   "sle",     "sls",    "slt",     "smi",     "sne",
        "spl",    "st",   "stop",   "sub",   "suba",    "subi",   "subq",    "subx",    "svc",
        "svs",    "swap", "tas",    "text",  "trap",    "trapv",  "tst",     "unlk",    "xdef",
        "xref",
    };
    for (const std::string_view word : former_words) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(is_68k_keyword(word));
    }

    struct IdentifierCase {
        std::string_view text;
        bool identifier;
    };
    // A digit or a dollar sign may stand inside a name but not at its start, where a dot, an
    // underscore or an at sign is allowed.
    const IdentifierCase identifiers[] = {
        {"loop", true}, {".local", true}, {"@x$1", true}, {"_a.b", true},
        {"1x", false},  {"$x", false},    {"a-b", false}, {"", false},
    };
    for (const IdentifierCase& c : identifiers) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_mixed_identifier(c.text), c.identifier);
    }
}

TEST(MixedLines, EndmLinesAndWholeTextScans) {
    struct EndmCase {
        std::string_view line;
        bool endm;
    };
    // One label may come before the word, with or without a colon, so `m endm` counts and `a b
    // endm` does not. Leading dots and letter case are ignored, and `endmacro` is taken as well,
    // but only as a whole word.
    const EndmCase cases[] = {
        {"loop: endm", true}, {"\t.ENDMACRO", true}, {"m endm", true},
        {"\tendm ; x", true}, {"\t..endm", true},    {"\tendmacro2", false},
        {"* endm", false},    {"\tnop", false},      {"a b endm", false},
    };
    for (const EndmCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_endm_line(c.line), c.endm);
    }

    const MacroNameSet none;
    // ENDM lines are skipped even when they would also match; CRLF ends are
    // not part of the line.
    EXPECT_FALSE(has_cpu_switch_line("\tnop\r\n\t.68000 endm\r\n"));
    // Taken alone, the same line is a valid switch. This shows that the scan above passed over it
    // because of its ENDM word.
    EXPECT_TRUE(split_cpu_switch_line("\t.68000 endm"));
    EXPECT_TRUE(has_cpu_switch_line("\tnop\r\n\t.68000\r\n"));
    // The last line is scanned even when no newline ends it.
    EXPECT_TRUE(has_cpu_switch_line("\tnop\n\tcpu 68020"));
    EXPECT_FALSE(has_cpu_switch_line(""));

    // The option has to be read without the carriage return that ends the line, or `packed` would
    // not be recognised.
    EXPECT_EQ(find_dsp_opener_line("\tnop\r\n\t.56001 packed\r\n", none)->options.layout,
              DspWordLayout::Packed);
    // An ENDM line is skipped although it would read as an opener too.
    EXPECT_EQ(find_dsp_opener_line("\tdsp endm\n\tnop\n", none), std::nullopt);
    EXPECT_TRUE(parse_dsp_opener_line("\tdsp endm", none));
    // Two lines would match here, and the scan must return the first, labelled l1.
    const auto found = find_dsp_opener_line("\tnop\nl1 cpu dsp\nl2 cpu dsp\n", none);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "l1");
    EXPECT_EQ(find_dsp_opener_line("\tnop\n", none), std::nullopt);
}

}  // namespace
}  // namespace asm_tool
