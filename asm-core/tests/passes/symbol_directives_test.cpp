#include <gtest/gtest.h>

#include <string>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;

// Lines of plain instructions, enough for pass 1 to start while the rest of
// the source is still being parsed.
std::string plain_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "\tnop\n";
    }
    return text;
}

// A name that labels a place cannot be given a value by an assignment, in
// either order and in any spelling of the assignment: the statement that
// comes second is refused at its name, as a second label or an EQU is,
// and nothing is written. (An assignment once replaced the label in the
// final pass alone, or in the layout's replay of a value it settles, which
// then stopped on a layout that differed from pass 1's.)
TEST(SymbolDirectivesTest, AssigningALabelIsARedefinition) {
    struct Case {
        const char* name;
        std::string source;
        std::string outcome;
        Dialect dialect = Dialect::Vasm;
    };
    const std::string far = plain_lines(9000);
    const Case cases[] = {
        {"SET after the label", "x:\tnop\n\tx set 5\n\tdc.w\tx\n",
         "failed\n2:2: symbol 'x' already defined\n"},
        {"= after the label", "x:\tnop\nx\t=\t5\n\tdc.w\tx\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"SET after a label read before it", "\tdc.w\tx\nx:\tnop\nx\tset\t5\n",
         "failed\n3:1: symbol 'x' already defined\n"},
        {"SET after a label of the data section",
         "\tsection\tdata\nx:\tdc.w\t1\n\tsection\ttext\nx\tset\t5\n",
         "failed\n4:1: symbol 'x' already defined\n"},
        {"SET after an exported label", "\txdef\tx\nx:\tnop\nx\tset\t5\n",
         "failed\n3:1: symbol 'x' already defined\n"},
        {"SET after a label of a REPT", "\trept\t2\nx:\tnop\n\tendr\nx\tset\t1\n",
         "failed\n4:1: symbol 'x' already defined\n"},
        {".set after the label", "x:\tnop\n\t.set\tx,5\n\t.word\tx\n",
         "failed\n2:2: symbol 'x' already defined\n", Dialect::Gas},
        {"= after the label", "x:\tnop\nx\t=\t5\n\tdc.w\tx\n",
         "failed\n2:1: symbol 'x' already defined\n", Dialect::Devpac3},
        {"SET of a value the layout settles, after the label",
         "x:\tnop\nx\tset\tlater-start\n\tdc.w\tx\nstart:\tbra\tlater\nlater:\tnop\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"EQU of a value the layout settles, after the label",
         "x:\tnop\nx\tequ\tlater-start\n\tdc.w\tx\nstart:\tbra\tlater\nlater:\tnop\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"the label after SET", "x\tset\t5\nx:\tnop\n\tdc.w\tx\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"SET of a label defined later", "\tdc.w\tx\nx\tset\t5\nx:\tnop\n",
         "failed\n3:1: symbol 'x' already defined\n"},
        {"EQU after the label, as SET is refused", "x:\tnop\nx\tequ\t5\n\tdc.w\tx\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"SET after the label while pass 1 runs beside the parse",
         far + "x:\tnop\n" + far + "x\tset\t5\n\tdc.w\tx\n",
         "failed\n18002:1: symbol 'x' already defined\n"},
    };
    for (const std::uint8_t kind : {output_kind_elf, output_kind_gemdos, output_kind_raw}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} (output kind {})", c.name, kind));
            AssembleOptions options = default_assemble_options();
            options.output_kind = kind;
            options.dialect = c.dialect;
            EXPECT_EQ(assembly_outcome(c.source, options), c.outcome);
        }
    }
}

// An assigned name may be assigned again, also to a value the layout
// settles, and each use reads the value in force at its line; a label
// elsewhere does not disturb it. An EQU that names a label's own place is
// no redefinition.
TEST(SymbolDirectivesTest, AssignedNamesTakeNewValues) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    EXPECT_EQ(assembly_outcome("x\tset\t5\n\tdc.w\tx\ny:\tnop\nx\tset\ty+1\n\tdc.w\tx\n"
                               "x\t=\t7\n\tdc.w\tx\n",
                               options),
              "00 05 4E 71 00 03 00 07\n");
    EXPECT_EQ(assembly_outcome("x\tset\tlater-start\n\tdc.w\tx\nx\tset\tx+1\n\tdc.w\tx\n"
                               "start:\tnop\nlater:\tnop\n",
                               options),
              "00 02 00 03 4E 71 4E 71\n");
    EXPECT_EQ(assembly_outcome("x:\tnop\nx\tequ\t*-2\n\tdc.l\tx\n", options),
              "4E 71 00 00 00 00\n");
}

// A constant written again with its value stands, in pass 1 and in the
// final pass, where the second definition is the first of that pass to
// count; another value is refused at the second name and the first kept.
TEST(SymbolDirectivesTest, ConstantsWrittenAgain) {
    struct Case {
        const char* name;
        std::string source;
        std::string outcome;
    };
    const Case cases[] = {
        {"the same number twice", "x\tequ\t5\nx\tequ\t5\n\tdc.w\tx\n", "00 05\n"},
        {"another number", "x\tequ\t5\nx\tequ\t6\n\tdc.w\tx\n",
         "failed\n2:1: symbol 'x' already defined\n"},
        {"a value the layout settles, twice",
         "x\tequ\tlater-start\nx\tequ\tlater-start\n\tdc.w\tx\nstart:\tbra\tlater\n"
         "later:\tnop\n",
         "00 02 4E 71 4E 71\n"},
        {"the same number after a use", "\tdc.w\tx\nx\tequ\t3\nx\tequ\t3\n", "00 03\n"},
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assembly_outcome(c.source, options), c.outcome);
    }
}

} // namespace
} // namespace asm_core
