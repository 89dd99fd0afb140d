#pragma once

// The words GNU as writes into the text section for a source: the tests
// that check encodings against the peer compare them with their own.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core::testing_support {

// Whether GNU as and objcopy for the m68k are installed.
inline bool m68k_peer_installed() {
    return !fs::testing::find_on_path("m68k-linux-gnu-as").empty() &&
           !fs::testing::find_on_path("m68k-linux-gnu-objcopy").empty();
}

// Assembles `source` in `dir` with `--register-prefix-optional` and the
// given flags (a CPU option, say) and reads back the text section as
// big-endian words; the peer's own output when a step fails.
inline std::expected<std::vector<std::uint16_t>, std::string> peer_text_words(
    const fs::testing::ScratchDir& dir, const std::vector<std::string>& flags,
    const std::string& source) {
    dir.write("peer.s", source);
    std::vector<std::string> argv = {"m68k-linux-gnu-as", "--register-prefix-optional"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {dir / "peer.s", "-o", dir / "peer.o"});
    const fs::testing::PeerResult assembled = fs::testing::run_peer(argv, dir);
    if (assembled.exit_code != 0) {
        return std::unexpected(assembled.output);
    }
    const fs::testing::PeerResult copied = fs::testing::run_peer(
        {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", dir / "peer.o",
         dir / "peer.bin"},
        dir);
    if (copied.exit_code != 0) {
        return std::unexpected(copied.output);
    }
    const std::string bytes = dir.read("peer.bin");
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) << 8 |
                                                   static_cast<std::uint8_t>(bytes[i + 1])));
    }
    return words;
}

}  // namespace asm_core::testing_support
