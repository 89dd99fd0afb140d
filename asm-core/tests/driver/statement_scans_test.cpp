#include "asm-core/src/driver/statement_scans.hpp"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/support/block_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::DirectiveSetup;
using testing_support::parse_directives;

// The marks of the instructions of a list, in order, and of the
// instructions nested in its blocks after them.
std::string target_marks(const StatementList& statements) {
    std::string marks;
    for (const Statement& statement : statements) {
        if (const auto* instruction = body_payload<InstructionBody>(statement.body)) {
            marks += instruction->target_follows() != 0 ? '1' : '0';
        }
        for (const StatementList* nested : nested_statement_lists(statement.body)) {
            if (nested != nullptr) {
                marks += "(" + target_marks(*nested) + ")";
            }
        }
    }
    return marks;
}

struct TargetFollowsCase {
    std::string_view source;
    std::string marks;
};

TEST(StatementScans, MarksBranchesWhoseTargetFollows) {
    const TargetFollowsCase cases[] = {
        {" bra x\nx: nop\n", "10"},
        // Another instruction between them.
        {" bra x\n nop\nx: nop\n", "000"},
        // Only a plain label is a target.
        {" bra x+2\nx: nop\n", "00"},
        // Definitions and other statements that emit nothing are passed.
        {" bra x\ny equ 3\n xdef x\nx: nop\n", "10"},
        // A label among the further labels of a line.
        {" bra x\ny: x: nop\n", "10"},
        // Local targets stop at a global label; global targets pass locals.
        {"g: bra .l\nh: nop\n.l: nop\n", "000"},
        {"g: bra .l\n.l: nop\n", "10"},
        {"g: bra x\n.l:\nx: nop\n", "10"},
        // A block ends the look-ahead; the scan runs inside it too.
        {" bra x\n IF 1\nx: nop\n ENDC\n", "0(0)()"},
        {" IF 1\n bra y\ny: nop\n ENDC\n", "(10)()"},
    };
    for (const TargetFollowsCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = parse_directives(std::string(c.source));
        StatementList& statements = parsed->parsed.statements;
        mark_target_follows(statements);
        EXPECT_EQ(target_marks(statements), c.marks);
    }
}

// Taken in two parts split anywhere, as while the list is still parsed,
// the marks are those of the whole list: the first part stops at the first
// branch whose look-ahead it cannot finish.
TEST(StatementScans, MarksTakenInPartsAreThoseOfTheWholeList) {
    const TargetFollowsCase cases[] = {
        {" bra x\nx: nop\n bra y\n nop\ny: nop\n jsr z\n", "100000"},
        // Labels alone are passed; the look-ahead may cross several.
        {" bra x\na:\nb:\nx:\n nop\n bra q\n", "100"},
        {" bra x\na:\nb:\n nop\nx:\n", "00"},
        {"g: bra .l\nh:\n.l: nop\n", "00"},
        {" bra x\n section data\nx: nop\n", "00"},
    };
    for (const TargetFollowsCase& c : cases) {
        auto whole = parse_directives(std::string(c.source));
        const std::size_t size = whole->parsed.statements.size();
        for (std::size_t split = 0; split <= size; ++split) {
            SCOPED_TRACE(testing::Message() << c.source << " split at " << split);
            auto parsed = parse_directives(std::string(c.source));
            StatementList& statements = parsed->parsed.statements;
            const std::span<Statement> all(statements);
            const std::size_t ready = mark_target_follows_from(all.first(split), 0, false);
            ASSERT_LE(ready, split);
            EXPECT_EQ(mark_target_follows_from(all, ready, true), size);
            EXPECT_EQ(target_marks(statements), c.marks);
        }
    }
}

TEST(StatementScans, OpsynFoundAtAnyDepth) {
    auto nested = parse_directives(" IF a\n nop\n ELSE\n REPT 2\nfoo OPSYN nop\n ENDR\n ENDC\n");
    EXPECT_TRUE(list_contains_opsyn(nested->statements()));
    auto plain = parse_directives(" IF a\n nop\n ELSE\n REPT 2\n rts\n ENDR\n ENDC\n");
    EXPECT_FALSE(list_contains_opsyn(plain->statements()));
}

} // namespace
} // namespace asm_core
