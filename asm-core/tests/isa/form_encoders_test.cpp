// The generic family encoders against the instruction table: every row of
// a generic family is assembled from a line made of its row alone, and the
// words are the row's opcode with the fields the line names, so an encoder
// that drops or misplaces a field shows. The peer assembles the same lines
// to the same words, which shows a wrong opcode in a row. A new row of such
// a family is tested here without an edit.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/ascii_case.hpp"
#include "asm-core/tests/support/peer_words.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

using m68k::EncoderFamily;
using m68k::InstructionForm;
using Words = std::vector<std::uint16_t>;
using testing_support::ascii_lower;

// A line of a row and the words it must give.
struct RowLine {
    const InstructionForm* form = nullptr;
    std::string line;
    Words words;
};

// The size a multi-size row is written with here, and its field in 7-6.
constexpr std::uint16_t long_field = 0x0080;

std::string sized(const InstructionForm& form) {
    const bool several = (form.sizes & (form.sizes - 1)) != 0;
    return ascii_lower(form.spelling) + (several ? ".l" : "");
}

std::uint16_t size_field(const InstructionForm& form) {
    return (form.sizes & (form.sizes - 1)) != 0 ? long_field : 0;
}

// The lines of a row: each names registers 1 to 3 so that every field the
// row leaves open is seen filled.
std::vector<RowLine> row_lines(const InstructionForm& form) {
    const auto word = [&](unsigned fields) {
        return static_cast<std::uint16_t>(form.opcode | fields);
    };
    const std::string name = sized(form);
    switch (form.family) {
    case EncoderFamily::Hand: return {};
    case EncoderFamily::FixedWord: return {{&form, name, {form.opcode}}};
    case EncoderFamily::RegisterLow: {
        const bool address = form.operands[0] == m68k::ea_mode::address_register;
        return {{&form, fmt::format("{} {}3", name, address ? 'a' : 'd'), {word(3)}}};
    }
    case EncoderFamily::SizeEa:
    case EncoderFamily::Ea:
    case EncoderFamily::ConditionEa: {
        // (A3): mode 2, register 3; D2 where the row takes a data register.
        std::vector<RowLine> lines = {{&form, name + " (a3)", {word(size_field(form) | 0x13)}}};
        if ((form.operands[0] & m68k::ea_mode::data_register) != 0) {
            lines.push_back({&form, name + " d2", {word(size_field(form) | 0x02)}});
        }
        return lines;
    }
    case EncoderFamily::ImmediateEa:
        return {{&form, name + " #4660,d2", {word(long_field | 0x02), 0x0000, 0x1234}}};
    case EncoderFamily::RegisterPair:
        return {{&form, name + " d1,d2", {word(size_field(form) | 2u << 9 | 1u)}},
                {&form, name + " -(a1),-(a2)", {word(size_field(form) | 2u << 9 | 0x8 | 1u)}}};
    case EncoderFamily::ShiftRotate:
        // A register count: bit 5.
        return {{&form, name + " d1,d2", {word(size_field(form) | 1u << 9 | 0x20 | 2u)}}};
    case EncoderFamily::BitOp:
        // The bit number in a register: D1 in 11-9.
        return {{&form, name + " d1,d2", {word(1u << 9 | 2u)}}};
    case EncoderFamily::RegisterEa: {
        // Unsized: a long size is another level's form. The immediate is a
        // word.
        const std::string plain = ascii_lower(form.spelling);
        return {{&form, plain + " (a3),d2", {word(2u << 9 | 0x13)}},
                {&form, plain + " #3,d2", {word(2u << 9 | 0x3C), 0x0003}}};
    }
    case EncoderFamily::QuickEa:
        // 8 is written as 0 in 11-9; A3 is mode 1.
        return {{&form, name + " #8,d2", {word(long_field | 0x02)}},
                {&form, ascii_lower(form.spelling) + ".w #3,a3", {word(3u << 9 | 0x40 | 0x0B)}}};
    }
    return {};
}

// A target that has the row: the 68000, else a ColdFire revision.
struct Target {
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
    ColdFireIsa isa = ColdFireIsa::C;
    std::string_view peer_cpu = "-m68000";
};

Target target_of(const InstructionForm& form) {
    const m68k::CpuSet cpus = m68k::form_cpus(form);
    if (cpus.contains(m68k::CpuSetBit::M68000)) return {};
    // The peer's ColdFire "51" has every revision's words used here.
    if (cpus.contains(m68k::CpuSetBit::CfC)) {
        return {m68k::CpuKind::ColdFire, ColdFireIsa::C, "-mcpu=51"};
    }
    return {m68k::CpuKind::ColdFire, ColdFireIsa::B, "-mcpu=51"};
}

AssembleOptions options_for(const Target& target) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    options.cpu = target.cpu;
    options.cf_isa = target.isa;
    return options;
}

Words words_of(std::span<const std::uint8_t> bytes) {
    Words words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    return words;
}

std::vector<RowLine> every_row_line() {
    std::vector<RowLine> lines;
    for (const InstructionForm& form : m68k::all_forms()) {
        if (form.has(m68k::form_flag::shares_spelling)) continue;
        for (RowLine& line : row_lines(form)) lines.push_back(std::move(line));
    }
    return lines;
}

TEST(FormEncoders, EveryGenericRowIsBuiltFromItsRow) {
    const std::vector<RowLine> lines = every_row_line();
    // Every generic family has rows, so each encoder is exercised.
    for (EncoderFamily family :
         {EncoderFamily::FixedWord, EncoderFamily::RegisterLow, EncoderFamily::SizeEa,
          EncoderFamily::Ea, EncoderFamily::ImmediateEa, EncoderFamily::RegisterPair,
          EncoderFamily::ShiftRotate, EncoderFamily::BitOp, EncoderFamily::ConditionEa,
          EncoderFamily::RegisterEa, EncoderFamily::QuickEa}) {
        EXPECT_TRUE(std::ranges::any_of(
            lines, [&](const RowLine& line) { return line.form->family == family; }))
            << static_cast<int>(family);
    }
    for (const RowLine& line : lines) {
        SCOPED_TRACE(line.line);
        const auto bytes = assemble_to_bytes_in_memory(fmt::format("\t{}\n", line.line), "t.s",
                                                       options_for(target_of(*line.form)));
        ASSERT_TRUE(bytes.has_value()) << bytes.error().diagnostics.front().message;
        EXPECT_EQ(words_of(*bytes), line.words);
    }
}

// The peer spells the carry conditions only CC and CS, not HS and LO.
std::string peer_line(const std::string& line) {
    for (const auto& [ours, peers] : {std::pair{"shs ", "scc "}, std::pair{"slo ", "scs "}}) {
        if (line.starts_with(ours)) return peers + line.substr(4);
    }
    return line;
}

TEST(FormEncoders, PeerAssemblesTheRowsLinesAlike) {
    if (!testing_support::m68k_peer_installed()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (const RowLine& line : every_row_line()) {
        SCOPED_TRACE(line.line);
        const auto words = testing_support::peer_text_words(
            dir, {std::string(target_of(*line.form).peer_cpu)},
            fmt::format(" {}\n", peer_line(line.line)));
        ASSERT_TRUE(words.has_value()) << words.error();
        EXPECT_EQ(*words, line.words);
    }
}

}  // namespace
}  // namespace asm_core
