// Runs the cycle cases through an emulated Falcon DSP: a small 68000
// program sends 512 words through the host port to the DSP's bootstrap
// loader, which places them at P:0; a DSP breakpoint at P:$100 then prints
// the emulator's disassembly of P:0 to P:$FF, with clock cycles per
// instruction.

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_cycles.hpp"
#include "dsp-56k/src/decode/dsp_decoder.hpp"
#include "dsp-56k/tests/dsp_cycle_cases.hpp"
#include "fs/tests/peer_process.hpp"

namespace dsp56k {
namespace {

// The 68000 side, position independent:
//     clr.l   -(sp)              ; Super(0)
//     move.w  #$20,-(sp)
//     trap    #1
//     addq.l  #6,sp
//     lea     $ffffa200.w,a0     ; the DSP host interface
//     lea     words(pc),a1
//     move.w  #511,d0
// 1:  btst    #1,2(a0)           ; wait for the transmit register to empty
//     beq.s   1b
//     move.b  (a1)+,5(a0)        ; high, middle, low byte: the last sends
//     move.b  (a1)+,6(a0)
//     move.b  (a1)+,7(a0)
//     dbra    d0,1b
// 2:  bra.s   2b
// words:
constexpr std::uint8_t host_boot_code[] = {
    0x42, 0xA7, 0x3F, 0x3C, 0x00, 0x20, 0x4E, 0x41, 0x5C, 0x8F, 0x41, 0xF8, 0xA2, 0x00, 0x43, 0xFA,
    0x00, 0x20, 0x30, 0x3C, 0x01, 0xFF, 0x08, 0x28, 0x00, 0x01, 0x00, 0x02, 0x67, 0xF8, 0x11, 0x59,
    0x00, 0x05, 0x11, 0x59, 0x00, 0x06, 0x11, 0x59, 0x00, 0x07, 0x51, 0xC8, 0xFF, 0xEA, 0x60, 0xFE,
};

constexpr std::uint32_t idle_address = 0x100;
constexpr std::uint32_t jump_to_idle = 0x0C0000 | idle_address;  // jmp <$100

void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A GEMDOS program of the boot code and 512 DSP words: a jump over the
// cases at P:0, the cases from P:1, and an endless jump at P:$100.
std::string boot_program(const std::vector<std::uint32_t>& program) {
    std::vector<std::uint32_t> words(512, 0);
    words[0] = jump_to_idle;
    for (std::size_t i = 0; i < program.size(); ++i) words[1 + i] = program[i];
    words[idle_address] = jump_to_idle;
    std::string text(std::begin(host_boot_code), std::end(host_boot_code));
    for (const std::uint32_t w : words) {
        text += static_cast<char>((w >> 16) & 0xFF);
        text += static_cast<char>((w >> 8) & 0xFF);
        text += static_cast<char>(w & 0xFF);
    }
    std::string image;
    image += "\x60\x1A";
    append_be32(image, static_cast<std::uint32_t>(text.size()));
    for (int i = 0; i < 5; ++i) append_be32(image, 0);  // data, bss, symbols, reserved, flags
    image += std::string(2, '\0');                       // relocatable, with no fixups
    image += text;
    append_be32(image, 0);
    return image;
}

struct EmulatedLine {
    std::uint32_t address = 0;
    std::uint32_t clock_cycles = 0;
};

// "p:0003  56f400 123456  (04 cyc)  move #$123456,a". A three-word
// instruction shows two of its words; the next line's address tells its
// length.
std::vector<EmulatedLine> disassembly_lines(const std::string& output) {
    std::vector<EmulatedLine> lines;
    std::size_t at = 0;
    while ((at = output.find("p:", at)) != std::string::npos) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? output.size() : end;
        const std::size_t open = line.find('(');
        unsigned address = 0;
        unsigned cycles = 0;
        if (open == std::string::npos || std::sscanf(line.c_str(), "p:%4x", &address) != 1 ||
            std::sscanf(line.c_str() + open, "(%u cyc)", &cycles) != 1) {
            continue;
        }
        lines.push_back(EmulatedLine{address, cycles});
    }
    return lines;
}

TEST(DspCyclesPeer, EmulatedFalconDspCountsTheSameCycles) {
    if (fs::testing::find_on_path("hatari").empty()) {
        GTEST_SKIP() << "hatari is not installed; skipping the emulated DSP cycle check";
    }
    std::vector<std::uint32_t> program;
    std::vector<std::uint32_t> expected_cycles;
    for (const auto& c : testing::dsp_measured_cycle_cases()) {
        program.insert(program.end(), c.words.begin(), c.words.end());
        expected_cycles.push_back(c.cycles);
    }
    ASSERT_LT(program.size(), idle_address - 1);

    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.mkdir("home");
    dir.write("DSPBOOT.PRG", boot_program(program));
    // The breakpoint's script is read from the folder current when it hits.
    dir.write("start.ini", "db pc = $100 :once :file " + (dir / "show.ini") + "\n");
    dir.write("show.ini", "dd $0-$100\nquit\n");
    const auto run = fs::testing::run_peer(
        {"timeout", "60", "hatari", "--tos", "none", "--machine", "falcon", "--dsp", "emu",
         "--confirm-quit", "no", "--sound", "off", "--fast-forward", "yes", "--run-vbls", "500",
         "--parse", dir / "start.ini", dir / "DSPBOOT.PRG"},
        dir, {"HOME=" + (dir / "home"), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(run.started);
    const auto lines = disassembly_lines(run.output);
    ASSERT_FALSE(lines.empty()) << "no DSP disassembly in the emulator's output:\n" << run.output;

    // P:0 holds the jump over the cases; they run from P:1 to the idle loop.
    std::size_t next_case = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::uint32_t address = lines[i].address;
        if (address == 0 || address > program.size()) continue;
        const std::uint32_t length = lines[i + 1].address - address;
        const std::span<const std::uint32_t> words(program.data() + address - 1,
                                                   std::min<std::size_t>(3, program.size() - (address - 1)));
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint32_t>(words.begin(), words.end())));
        ASSERT_LT(next_case, expected_cycles.size());
        const DspInstruction decoded = decode_dsp_instruction(words, address);
        EXPECT_EQ(decoded.decode_status, 0);
        EXPECT_EQ(decoded.word_count, length);
        EXPECT_EQ(dsp_instruction_cycles(decoded) * 2, lines[i].clock_cycles);
        EXPECT_EQ(expected_cycles[next_case] * 2, lines[i].clock_cycles);
        ++next_case;
    }
    EXPECT_EQ(next_case, expected_cycles.size());
}

} // namespace
} // namespace dsp56k
