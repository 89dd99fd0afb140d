// Definitions that wait for later labels: the journal pass 1 writes, its
// replay after pass 1 and after every relayout round, the equates the
// layout re-derives, deferred reservations and REPT counts.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/assemble_in_memory.hpp"

namespace asm_core {
namespace {

AssembleOptions replay_raw_options() {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    return options;
}

std::string replay_failure_text(const AssemblyFailure& failure) {
    std::string text;
    for (const Diagnostic& record : failure.diagnostics) {
        text += fmt::format("{}:{}: {}\n", record.line, record.col, record.message);
    }
    return text;
}

// The last `count` bytes of a raw image, or the failure's messages.
std::vector<std::uint8_t> replay_tail(std::string_view source, std::size_t count,
                                      std::string& failure) {
    auto result = assemble_to_bytes_in_memory(source, "t.s", replay_raw_options());
    if (!result) {
        failure = replay_failure_text(result.error());
        return {};
    }
    count = std::min(count, result->size());
    return std::vector<std::uint8_t>(result->end() - static_cast<std::ptrdiff_t>(count),
                                     result->end());
}

std::vector<std::string> replay_errors(std::string_view source) {
    std::vector<std::string> errors;
    auto result = assemble_in_memory(source, "t.s", replay_raw_options());
    if (result) {
        return errors;
    }
    for (const Diagnostic& record : result.error().diagnostics) {
        if (record.severity == Severity::Error) {
            errors.push_back(record.message);
        }
    }
    return errors;
}

struct ReplayBytesCase {
    const char* name;
    const char* source;
    std::vector<std::uint8_t> tail;
};

TEST(DefinitionReplayTest, ForwardDefinitionsFollowTheRelaxedLayout) {
    // "bra far" over 200 bytes grows to its word form after pass 1, moving
    // every label after it by two.
    const ReplayBytesCase cases[] = {
        {"equate of a later label", "x\tequ\tlater-1\n\tdc.w\tx\nlater:\tnop\n",
         {0x00, 0x01, 0x4E, 0x71}},
        {"equate of a later label behind a growing branch",
         "x\tequ\tlater-1\n\tbra\tfar\n\tds.b\t200\nfar:\tnop\nlater:\tnop\n\tdc.w\tx\n",
         {0x4E, 0x71, 0x4E, 0x71, 0x00, 0xCD}},
        {"difference of two labels", "size\tequ\tend-start\nstart:\tdc.w\t1,2,3\nend:\n\tdc.w\tsize\n",
         {0x00, 0x03, 0x00, 0x06}},
        {"location counter after a growing branch",
         "\tbra\tfar\nx\tequ\t*+2\n\tds.b\t200\nfar:\tnop\n\tdc.w\tx\n", {0x4E, 0x71, 0x00, 0x06}},
        {"chain of equates through a later label",
         "y\tequ\tx+2\nx\tequ\tlater\n\tbra\tfar\n\tds.b\t200\nfar:\tnop\nlater:\tdc.w\ty\n",
         {0x4E, 0x71, 0x00, 0xD0}},
    };
    for (const ReplayBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_EQ(replay_tail(c.source, c.tail.size(), failure), c.tail) << failure;
    }
}

TEST(DefinitionReplayTest, ConditionOnALaterEquateSettlesInASecondRun) {
    std::string failure;
    const std::vector<std::uint8_t> nop{0x4E, 0x71};
    EXPECT_EQ(replay_tail("\tif later\n\tnop\n\tendif\nlater\tequ 1\n", 4, failure), nop)
        << failure;
    EXPECT_EQ(replay_tail("later\tequ 1\n\tif later\n\tnop\n\tendif\n", 4, failure), nop)
        << failure;
    // The outcome flips with every run: the nop moves the label it tests.
    EXPECT_EQ(replay_errors("start:\n\tif later-start=0\n\tnop\n\tendif\nlater:\n"),
              std::vector<std::string>{"conditional execution did not converge"});
}

TEST(DefinitionReplayTest, DefinitionsThatNeverSettleAreReported) {
    // Every round starts from the values the last one left: a grows by one
    // each time.
    EXPECT_EQ(replay_errors("a\tset\tb+1\nb\tset\t5\nb\tset\ta\n\tdc.w\ta\n"),
              std::vector<std::string>{"definition replay did not converge"});
}

} // namespace
} // namespace asm_core
