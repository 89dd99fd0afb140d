// Instruction lengths against the GNU m68k disassembler.

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "680x0/src/decode/disassembler.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "fs/tests/peer_process.hpp"

namespace m68k {
namespace {

// The longest instruction takes 22 bytes, so at least one NOP word closes each slot. The fixed
// size also makes the address of a slot its index times 24.
constexpr std::size_t slot_bytes = 24;  // one instruction, then NOPs
// An odd step still varies the low bits of the word, so all register and mode fields get
// exercised. It yields 21846 words per CPU, from 0 to 0xFFFF.
constexpr std::uint32_t word_step = 3;

std::string_view peer_architecture(CpuKind cpu) {
    switch (cpu) {
    case CpuKind::M68000: return "m68k:68000";
    case CpuKind::M68010: return "m68k:68010";
    case CpuKind::M68020: return "m68k:68020";
    case CpuKind::M68030: return "m68k:68030";
    case CpuKind::M68040: return "m68k:68040";
    case CpuKind::M68060: return "m68k:68060";
    case CpuKind::ColdFire: return "m68k:cfv4e";
    }
    return "m68k";
}

// The instructions the peer starts at each address, with their mnemonics.
std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::string>> peer_lengths(
    const std::string& listing) {
    // Rows are gathered first because a length is only known from the address of the next row.
    std::vector<std::pair<std::uint32_t, std::string>> rows;
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string_view line(listing.data() + at, end - at);
        at = end + 1;
        // Only instruction lines have a colon followed by a tab; headers and blank lines drop out
        // here.
        const std::size_t colon = line.find(":\t");
        if (colon == std::string_view::npos) continue;
        std::size_t first = line.find_first_not_of(' ');
        std::uint32_t address = 0;
        if (std::from_chars(line.data() + first, line.data() + colon, address, 16).ec !=
            std::errc{}) {
            continue;
        }
        // Long instructions continue their bytes on lines without a mnemonic.
        const std::size_t tab = line.find('\t', colon + 2);
        if (tab == std::string_view::npos) continue;
        // The mnemonic ends at the first space. Without one, find returns npos and substr keeps
        // the whole rest.
        const std::string_view rest = line.substr(tab + 1);
        rows.emplace_back(address, std::string(rest.substr(0, rest.find(' '))));
    }
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::string>> lengths;
    // Rows at 0 and 4 give address 0 the length 4. The last row has no successor and gets no
    // entry; writing i + 1 on the left keeps an empty list from underflowing.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        lengths[rows[i].first] = {rows[i + 1].first - rows[i].first, rows[i].second};
    }
    return lengths;
}

// ColdFire has these only with a data register; the other addressing modes
// decode as they stand and so differ in length from the peer's reading.
bool is_coldfire_register_only_form(const DecodedInstruction& d, std::uint16_t word) {
    using enum InstructionClass;
    // Bits 3 to 5 of the word are the addressing mode, and mode 0 is a data register. 0x0680 gives
    // 0 and returns false; 0x0690 gives 2 and returns true.
    switch (d.instruction_class) {
    case Addi:
    case Subi:
    case Andi:
    case Ori:
    case Eori:
    case Cmpi:
    case Not:
    case Neg:
    case Negx:
    case MoveToCcr:
    case MoveToSr: return ((word >> 3) & 7u) != 0;
    default: return false;
    }
}

TEST(DisassemblerPeer, LengthsAgreeWithObjdump) {
    const std::string objdump = fs::testing::find_on_path("m68k-linux-gnu-objdump");
    if (objdump.empty()) GTEST_SKIP() << "m68k-linux-gnu-objdump is not installed";
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());

    for (CpuKind cpu : all_cpu_kinds) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        // Seeded anew for each CPU, so every run and every CPU starts from the same bytes before
        // the masks below.
        std::mt19937 random(2024);
        std::string image;
        std::vector<std::pair<std::uint16_t, DecodedInstruction>> decoded;
        for (std::uint32_t word = 0; word < 0x10000; word += word_step) {
            std::array<std::uint8_t, max_instruction_bytes> bytes{};
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
            // The peer reads full-format extension words on every CPU; these
            // CPUs know the brief format only (ColdFire with a long index).
            for (std::size_t i = 2; i < bytes.size(); i += 2) {
                // The even index is the high byte of an extension word, so 0xFE clears bit 8,
                // which selects the full format. Setting 0x08 for ColdFire turns on bit 11, the
                // long index: a high byte of 0x01 becomes 0x08.
                if (cpu == CpuKind::M68000 || cpu == CpuKind::M68010) bytes[i] &= 0xFE;
                if (cpu == CpuKind::ColdFire) {
                    bytes[i] = static_cast<std::uint8_t>((bytes[i] & 0xFE) | 0x08);
                }
            }
            bytes[0] = static_cast<std::uint8_t>(word >> 8);
            bytes[1] = static_cast<std::uint8_t>(word);
            const DecodedInstruction d = disassemble_instruction(bytes, 0, cpu, false);
            // A refused word still fills a slot, with its two bytes and NOPs, so that later slots
            // keep their addresses.
            const std::size_t kept = d.status == DecodeStatus::Decoded ? d.raw_len : 2;
            std::string slot(slot_bytes, '\0');
            for (std::size_t i = 0; i < slot_bytes; i += 2) {
                slot[i] = '\x4E';
                slot[i + 1] = '\x71';
            }
            for (std::size_t i = 0; i < kept; ++i) slot[i] = static_cast<char>(bytes[i]);
            image += slot;
            decoded.emplace_back(static_cast<std::uint16_t>(word), d);
        }
        dir.write("code.bin", image);
        const fs::testing::PeerResult run = fs::testing::run_peer(
            {objdump, "-D", "-b", "binary", "-m", std::string(peer_architecture(cpu)),
             dir / "code.bin"},
            dir);
        ASSERT_EQ(run.exit_code, 0) << run.output.substr(0, 400);
        const auto lengths = peer_lengths(run.output);

        std::size_t compared = 0;
        std::size_t mismatches = 0;
        for (std::size_t slot = 0; slot < decoded.size(); ++slot) {
            const auto& [word, d] = decoded[slot];
            if (d.status != DecodeStatus::Decoded) continue;
            // Slot 2 is looked up at 48. The entry is missing when the peer's previous instruction
            // ran across the slot boundary, and then there is nothing to compare.
            const auto found = lengths.find(static_cast<std::uint32_t>(slot * slot_bytes));
            if (found == lengths.end() || found->second.second.starts_with(".short")) continue;
            ++compared;
            if (found->second.first == d.raw_len) continue;
            // TAS with mode 7/5 reads no operand word here.
            if (word == 0x4AFD) continue;
            if (cpu == CpuKind::ColdFire && is_coldfire_register_only_form(d, word)) continue;
            // Only the first ten mismatches are reported, which keeps a systematic difference from
            // flooding the log; the test has failed by then anyway.
            if (++mismatches <= 10) {
                ADD_FAILURE() << std::hex << word << " " << d.mnemonic << ": length " << std::dec
                              << +d.raw_len << ", the peer's " << found->second.second << " "
                              << found->second.first;
            }
        }
        // The loop skips many words, so this floor stops the test from passing when hardly any
        // lengths were compared, for instance after a change in the listing's layout.
        EXPECT_GT(compared, 9000u);
    }
}

}  // namespace
}  // namespace m68k
