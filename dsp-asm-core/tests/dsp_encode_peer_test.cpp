// The encodings of the shared instruction lines, compared with those of a56,
// an independent DSP56001 assembler.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsp-asm-core/tests/dsp_encode_cases.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace dsp_asm_core {
namespace {

using testing::EncodeCase;
using testing::words_text;

// Each line is assembled at its own origin, four words apart, so one run of
// a56 serves them all.
constexpr std::uint32_t stride = 4;

// The words of "P AAAA WWWWWW" lines, grouped by the line that made them.
std::vector<std::vector<std::uint32_t>> program_words(const std::string& object,
                                                      std::size_t lines) {
    std::vector<std::vector<std::uint32_t>> words(lines);
    std::istringstream in(object);
    std::string space, address, word;
    while (in >> space >> address >> word) {
        const std::size_t line = std::stoul(address, nullptr, 16) / stride;
        if (space == "P" && line < lines) {
            words[line].push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return words;
}

TEST(DspEncodePeer, WordsAgreeWithA56) {
    if (fs::testing::find_on_path("a56").empty()) {
        GTEST_SKIP() << "a56 is not installed: the comparison with its encodings is skipped";
    }
    std::vector<EncodeCase> cases;
    for (const auto table : {testing::nonparallel_cases(), testing::parallel_cases()}) {
        cases.insert(cases.end(), table.begin(), table.end());
    }
    std::string source;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string_view line = cases[i].peer_line.empty() ? cases[i].line : cases[i].peer_line;
        source += fmt::format("\torg p:${:X}\n\t{}\n", i * stride, line);
    }
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.a56", source);
    const auto run = fs::testing::run_peer({"a56", "-o", dir / "t.out", dir / "t.a56"}, dir);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto peer = program_words(dir.read("t.out"), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const EncodeCase& c = cases[i];
        SCOPED_TRACE(std::string(c.line) + (c.peer_line.empty() ? "" : " / a56: ") +
                     std::string(c.peer_line));
        const auto ours = testing::encode_line(c.line, c.short_addressing, c.short_immediates);
        EXPECT_EQ(ours.error, "");
        EXPECT_EQ(words_text(ours.words), words_text(peer[i]));
    }
}

} // namespace
} // namespace dsp_asm_core
