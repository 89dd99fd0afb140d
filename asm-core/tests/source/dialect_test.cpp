/*
 * Checks how dialects are named, recognised from source text and turned into command-line
 * arguments. Short sources are run through full detection and through the variant for callers that
 * have already ruled EasyRider out, while the EasyRider line rules also get a table of their own.
 * The tables of names and of arguments must have as many rows as there are dialects, so adding a
 * dialect means extending both. Detection results are compared by dialect name.
 */
#include "asm-core/src/source/dialect.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(Dialect, NamesAndOptionValuesInIdOrder) {
    // A row has no dialect of its own: its position is the id, so the order of the rows is part of
    // what is tested.
    struct Row {
        const char* name;
        const char* option;
    };
    const Row rows[] = {
        {"Vasm", "vasm"},           {"Devpac1", "devpac1"},     {"Devpac2", "devpac2"},
        {"Devpac3", "devpac3"},     {"Lattice", "lattice"},     {"PureC", "purec"},
        {"TurboAsm", "turboasm"},   {"Gas", "gas"},             {"Madmac", "madmac"},
        {"Rmac", "rmac"},           {"Alcyon", "alcyon"},       {"Sozobon", "sozobon"},
        {"Josy", "josy"},           {"Mwc", "mwc"},             {"AssemPro", "assempro"},
        {"GfaAsm", "gfaasm"},       {"Brainstorm", "brainstorm"}, {"Metacomco", "metacomco"},
        {"GstAsm", "gstasm"},       {"Seka", "seka"},           {"Aztec", "aztec"},
        {"Mri", "mri"},             {"Genpc", "genpc"},         {"Easyrider", "easyrider"},
    };
    // This has to stop the test on failure, because the loop below indexes the rows up to
    // dialect_count and would read past the end of a shorter table.
    ASSERT_EQ(std::size(rows), dialect_count);
    for (std::size_t id = 0; id < dialect_count; ++id) {
        SCOPED_TRACE(rows[id].name);
        const auto dialect = static_cast<Dialect>(id);
        EXPECT_EQ(dialect_name(dialect), rows[id].name);
        EXPECT_EQ(dialect_option_value(dialect), rows[id].option);
    }
    // The three escaped bytes are an em dash in UTF-8. The blank after them matters: a hex escape
    // takes in every hex digit that follows, so without it the "C" of "C precedence" would become
    // part of the last byte.
    EXPECT_EQ(dialect_description(Dialect::Devpac1),
              "Devpac ST v1 / GenST \xE2\x80\x94 C precedence, GenST1 era warnings");
    EXPECT_EQ(dialect_description(Dialect::AssemPro),
              "AssemPro \xE2\x80\x94 `\\locals`, `?` MSB, `ALIGN`; GEM assemble deferred");
    EXPECT_EQ(dialect_description(Dialect::Vasm), "vasm Motorola syntax (default)");
}

// The rows fix the order of the steps: Mwc, Gas, Rmac, Madmac, Aztec, TurboAsm, Lattice,
// EasyRider, and Vasm when nothing decides. The order of the steps counts, not the place in the
// text: ".iif x,nop" on the first line points to Madmac, yet ".68000" on the second makes the
// result Rmac.
TEST(DetectDialect, DecidingSteps) {
    struct Case {
        const char* name;
        std::string_view text;
        Dialect expected;
    };
    // Many rows come in pairs that differ in one detail. A bare END stops the search for 0x, but
    // "end start" does not. A semicolon cuts the line even inside quotes, so in dc.b ";",0x10 the
    // literal is never seen and Vasm remains. A star comment outweighs a block comment as a sign
    // of Gas, but not a register such as %d0. ".text" counts only directly before a line feed,
    // whereas ".prvi" also counts before CR LF.
    const Case cases[] = {
        {"empty", "", Dialect::Vasm},
        {"plain motorola", "start:\tmove.l #$10,d0\n\trts\n", Dialect::Vasm},

        // Mark Williams section names.
        {"prvi capitals alone", "\n  .PRVI\n", Dialect::Mwc},
        {"shrd then comment", ".shrd;data\n", Dialect::Mwc},
        {"prvi with letter", ".PRVIx\n", Dialect::Vasm},
        {"mwc wins over gas", ".prvi\n\tmove.l #0x10,d0\n", Dialect::Mwc},
        {"prvi before CR LF", ".prvi\r\n", Dialect::Mwc},

        // C hex and binary literals.
        {"0x immediate", "\tmove.l #0x10,d0", Dialect::Gas},
        {"0x only in comment", "\tmove.l d0,d1 ; 0x10", Dialect::Vasm},
        {"0x in double quotes", "\tdc.b \"0x10\"\n", Dialect::Vasm},
        {"0x in single quotes", "\tdc.b '0x10'\n", Dialect::Vasm},
        {"0x after quotes close", "\tdc.b \"a\",0x10\n", Dialect::Gas},
        {"0x after letter", "\tdc.l a0x10\n", Dialect::Vasm},
        {"0x after digit", "\tdc.l 10x10\n", Dialect::Vasm},
        {"0x after underscore", "\tdc.l _0x10\n", Dialect::Vasm},
        {"0X at line start", "0X10\n", Dialect::Gas},
        {"0x on star comment line", "* 0x10\n", Dialect::Vasm},
        {"cut at a quoted ;", "\tdc.b \";\",0x10\n", Dialect::Vasm},
        {"0x after END", "\tend\n\tmove.l #0x10,d0\n", Dialect::Vasm},
        {"0x after .END with comment", " .END ; done\n 0x10\n", Dialect::Vasm},
        {"END with operand is no END line", "\tend start\n\tdc.l 0x10\n", Dialect::Gas},
        {"ENDM is no END line", "\tendm\n\tdc.l 0x10\n", Dialect::Gas},
        {"0b binary", "\tmove.b #0b101,d0\n", Dialect::Gas},
        {"0b needs a binary digit", "\tmove.b #0b2,d0\n", Dialect::Vasm},
        {"0b after dollar", "\tdc.w $0b01\n", Dialect::Vasm},

        // Other GNU signs.
        {"register prefix", "\tmovel %d0,%d1\n", Dialect::Gas},
        {"bar comment", "| comment\n\tnop\n", Dialect::Gas},
        {"double bar is not", "|| comment\n\tnop\n", Dialect::Vasm},
        {".text newline", "\t.text\n\tnop\n", Dialect::Gas},
        {".text CR LF does not count", "\t.text\r\n\tnop\r\n", Dialect::Vasm},
        {"#NO_APP", "#NO_APP\n", Dialect::Gas},
        {"gcc_compiled.", "gcc_compiled.:\n", Dialect::Gas},
        {".macro", "\t.macro foo\n", Dialect::Gas},

        // Block comments.
        {"block comment", "/* header */\n\tnop\n", Dialect::Gas},
        {"block comment closing line", "/*\n*/\n\tnop\n", Dialect::Gas},
        {"star comment and block comment", "* star\n/* block */\n\tnop\n", Dialect::Vasm},
        {"star, block and a gas sign", "* star\n/* block */\n\tmovel %d0,%d1\n", Dialect::Gas},

        // Rmac.
        {".68020", ".68020\n", Dialect::Rmac},
        {".68882 indented", "   .68882\n", Dialect::Rmac},
        {".6802 too short", ".6802\n", Dialect::Vasm},
        {".opt +o2", ".opt +o2\n", Dialect::Rmac},
        {".OPT quoted", ".OPT \"~Oall\"\n", Dialect::Rmac},
        {".opt o2", ".opt o2\n", Dialect::Vasm},
        {".opt tab +o2", ".opt\t+o2\n", Dialect::Vasm},
        {".68000 with more after it", ".68000x\n", Dialect::Rmac},

        // Madmac.
        {"^^defined", "\tif ^^defined foo\n", Dialect::Madmac},
        {".iif", "\t.IIF foo, nop\n", Dialect::Madmac},
        {"^^date", "\tdc.w ^^date\n", Dialect::Madmac},

        // Aztec, TurboAsm, Lattice.
        {"dseg", "\tdseg\n", Dialect::Aztec},
        {"CSEG comment", "cseg;code\n", Dialect::Aztec},
        {"dseg_x", "dseg_x\n", Dialect::Aztec},
        {"dsegx", "dsegx\n", Dialect::Vasm},
        {"@@ local", "@@loop:\tdbra d0,@@loop\n", Dialect::TurboAsm},
        {"csect", "\tcsect text,code\n", Dialect::Lattice},
        {"csect_x", "csect_x\n", Dialect::Vasm},

        // EasyRider.
        {"MAC_BUFFL 512", "MAC_BUFFL 512\n", Dialect::Easyrider},
        {"ER68_ASS marker", "; for ER68_ASS\n", Dialect::Easyrider},
        {"mac_buffl word", "mac_buffl size\n", Dialect::Vasm},
        {"label MAC_BUFFL", "buf: MAC_BUFFL 1024\n", Dialect::Easyrider},
        {"label MAC_BUFFL star", "buf: MAC_BUFFL *\n", Dialect::Vasm},
        {"setstr", "name setstr \"text\"\n", Dialect::Easyrider},

        // The earlier step decides when signs of several dialects appear.
        {"gas before rmac", ".68000\n\tmove.l #0x10,d0\n", Dialect::Gas},
        {"rmac before madmac", ".iif x,nop\n.68000\n", Dialect::Rmac},
        {"madmac before aztec", "\tcseg\n.iif x,nop\n", Dialect::Madmac},
        {"aztec before turboasm", "@@x:\n\tcseg\n", Dialect::Aztec},
        {"turboasm before lattice", "\tcsect text\n@@x:\n", Dialect::TurboAsm},
        {"lattice before easyrider", "MAC_BUFFL 512\n\tcsect text\n", Dialect::Lattice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing names rather than enumerators makes a failure print which dialect was found.
        EXPECT_EQ(dialect_name(detect_dialect(c.text)), dialect_name(c.expected));
        // Told the EasyRider test failed, detection ends at Vasm instead.
        const Dialect known = c.expected == Dialect::Easyrider ? Dialect::Vasm : c.expected;
        // For every row not expecting EasyRider both functions must agree, so a change to the
        // steps of one has to be carried over to the other.
        EXPECT_EQ(dialect_name(detect_dialect_not_easyrider(c.text)), dialect_name(known));
    }
}

// The section name counts only at the start of a line after white space. The no-break space and
// U+00A9 both begin with the byte C2, so the stripping has to look at whole characters: a test of
// the first byte alone could not tell these two inputs apart.
TEST(DetectDialect, LeadingUnicodeWhiteSpaceIsStripped) {
    // No-break space and ideographic space before the section name.
    EXPECT_EQ(detect_dialect("\xC2\xA0\xE3\x80\x80.prvi\n"), Dialect::Mwc);
    // A non-space character (U+00A9) is not stripped.
    EXPECT_EQ(detect_dialect("\xC2\xA9.prvi\n"), Dialect::Vasm);
}

// One line that meets a rule is enough. MAC_BUFFL must be the first word or follow a label with a
// colon, and its operand must begin like a number: a digit, or $, % or @ before the digits. SETSTR
// follows a name without a colon and takes any value shown here except a star. Comment lines are
// passed over.
TEST(LooksLikeEasyrider, LineRules) {
    struct Case {
        const char* name;
        std::string_view text;
        bool expected;
    };
    // A line that fails a rule does not end the search: in "later line decides", "MAC_BUFFL big"
    // is turned down for its operand and the setstr line after it still gives true. "cut at the
    // end" stops in the middle of a word, so matching must not run beyond the view.
    const Case cases[] = {
        {"hex size", "mac_buffl $200\n", true},
        {"binary size", "MAC_BUFFL %1000\n", true},
        {"octal size", "MAC_BUFFL @100\n", true},
        {"word size", "MAC_BUFFL big\n", false},
        {"no second word", "MAC_BUFFL\n", false},
        {"comment after", "MAC_BUFFL ; 512\n", false},
        {"slash comment after", "MAC_BUFFL // 512\n", false},
        {"star second word", "MAC_BUFFL *512\n", false},
        {"commented line", "; MAC_BUFFL 512\n", false},
        {"star line", "* MAC_BUFFL 512\n", false},
        {"slash line", "// MAC_BUFFL 512\n", false},
        {"setstr without value", "name SETSTR\n", false},
        {"setstr star value", "name setstr *\n", false},
        {"setstr value", "name SetStr 'x'\n", true},
        {"label without colon", "buf MAC_BUFFL 1024\n", false},
        {"later line decides", "\tnop\nMAC_BUFFL big\nname setstr \"a\"\n", true},
        {"tab separated", "\tMAC_BUFFL\t512\n", true},
        // The walk for the words' letters: F and T of other words before
        // them, a word after many Ts, the two words' letters mixed, near misses.
        {"after other f and t", "\tbtst\t#0,d0\n\tdef\n\tdc.b 'ftft'\nname setstr 'x'\n", true},
        {"after many t", "tttttttttt\nmac_buffl $10\n", true},
        {"mixed case", "MaC_bUfFl 4\n", true},
        {"near misses only", "mac_bufl 4\nsetst 4\nsestr 4\n", false},
        {"cut at the end", "x setst", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function is called directly here, so these rows do not depend on the detection steps
        // that come before it.
        EXPECT_EQ(looks_like_easyrider(c.text), c.expected);
    }
}

// Whole lists are compared, so the order and number of the arguments matter as well as their text.
// Each list begins with the --dialect option carrying the dialect's own option value; for AssemPro
// and GfaAsm nothing follows it.
TEST(DialectEquivalentArgs, EveryDialect) {
    using Args = std::vector<std::string>;
    struct Case {
        // Each row carries its dialect, so unlike the table of names this one does not depend on
        // the order of its rows.
        Dialect dialect;
        Args args;
    };
    const Case cases[] = {
        {Dialect::Vasm, {"--dialect=vasm", "--raw", "--no-opt-size"}},
        {Dialect::Devpac1, {"--dialect=devpac1", "--prg", "--strip"}},
        {Dialect::Devpac2, {"--dialect=devpac2", "--obj=dri"}},
        {Dialect::Devpac3, {"--dialect=devpac3", "--obj=dri"}},
        {Dialect::Lattice, {"--dialect=lattice", "--obj=hunk"}},
        {Dialect::PureC, {"--dialect=purec", "--obj=purec"}},
        {Dialect::TurboAsm, {"--dialect=turboasm", "--prg", "--strip"}},
        {Dialect::Gas, {"--dialect=gas", "--obj=elf"}},
        {Dialect::Madmac, {"--dialect=madmac", "--obj=dri"}},
        {Dialect::Rmac, {"--dialect=rmac", "--obj=elf", "--sym-order=discovery"}},
        {Dialect::Alcyon, {"--dialect=alcyon", "--obj=dri", "--long-addresses"}},
        {Dialect::Sozobon, {"--dialect=sozobon", "--obj=dri"}},
        {Dialect::Josy, {"--dialect=josy", "--obj=dri"}},
        {Dialect::Mwc, {"--dialect=mwc", "--obj=lout"}},
        {Dialect::AssemPro, {"--dialect=assempro"}},
        {Dialect::GfaAsm, {"--dialect=gfaasm"}},
        {Dialect::Brainstorm, {"--dialect=brainstorm", "--obj=dri"}},
        {Dialect::Metacomco, {"--dialect=metacomco", "--obj=gst"}},
        {Dialect::GstAsm, {"--dialect=gstasm", "--raw"}},
        {Dialect::Seka, {"--dialect=seka", "--obj=seka"}},
        {Dialect::Aztec, {"--dialect=aztec", "--obj=dri"}},
        {Dialect::Mri, {"--dialect=mri", "--obj=elf"}},
        {Dialect::Genpc, {"--dialect=genpc", "--raw", "--no-opt-size"}},
        {Dialect::Easyrider, {"--dialect=easyrider", "--obj=dri"}},
    };
    // A dialect added to the enumeration and its count without a row here stops the test at this
    // point, before any list is compared.
    ASSERT_EQ(std::size(cases), dialect_count);
    for (const Case& c : cases) {
        // The dialect's name serves as the trace, as these rows have no description of their own.
        SCOPED_TRACE(dialect_name(c.dialect));
        EXPECT_EQ(dialect_equivalent_args(c.dialect), c.args);
    }
}

}  // namespace
}  // namespace asm_core
