/*
 * Checks the DSP assembler from source text to output bytes, and its text writers separately over
 * images built by hand. The source tests go through assemble_in_memory, which yields either bytes
 * with warnings or a failure with errors, and compare both exactly. The writer tests skip parsing,
 * so they can set words, blocks and symbols directly. The last test compares the out and LOD
 * results with those of the a56 assembler and is skipped where that is not installed. No state is
 * shared except the constant example program.
 */
#include "asm/src/dsp/dsp_assemble.hpp"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm/src/cli/value_sets.hpp"
#include "asm/src/dsp/dsp_text_writers.hpp"
#include "asm/tests/dsp_sample.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_tool {
namespace {

using dsp_asm_core::DspBlockData;
using dsp_asm_core::DspDiagnostic;
using dsp_asm_core::DspImage;
using dsp_asm_core::DspOptions;
using Format = dsp_asm_core::DspOutputFormat;

std::string dsp_run_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The source is passed as text and the file system stays empty; "t.asm56" is just the name that
// diagnostics carry. Default options select the LOD format, which the tests that set no format
// rely on.
std::expected<DspOutput, DspFailure> assemble_in_memory(std::string_view source,
                                                        DspOptions options = {}) {
    const fs::MemFs memory = fs::new_mem_fs();
    return assemble_dsp_source(source, "t.asm56", options, memory);
}

// "file:line: message" of each diagnostic, warnings marked.
std::vector<std::string> dsp_run_messages(const std::vector<DspDiagnostic>& diagnostics) {
    std::vector<std::string> out;
    for (const DspDiagnostic& d : diagnostics) {
        out.push_back(d.file + ":" + std::to_string(d.line) + ": " +
                      (d.is_warning ? "warning: " : "") + d.message);
    }
    return out;
}

TEST(DspAssemble, EmptySourceWritesAnEmptyProgram) {
    const auto result = assemble_in_memory("");
    ASSERT_TRUE(result);
    EXPECT_EQ(dsp_run_text(result->bytes), "_START MAIN\n_END\n");
    EXPECT_TRUE(result->warnings.empty());

    // no_emit still assembles the source but returns no bytes, not even the _START and _END
    // records.
    DspOptions options;
    options.no_emit = true;
    const auto quiet = assemble_in_memory("\tnop\n", options);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->bytes.empty());
}

TEST(DspAssemble, DataSpacesNeedNoWarningInFormatsThatKeepThem) {
    for (const Format format : {Format::Lod, Format::Out, Format::P56}) {
        SCOPED_TRACE(std::string(dsp_asm_core::dsp_output_format_name(format)));
        DspOptions options;
        options.format = format;
        const auto result = assemble_in_memory("\torg x:$10\n\tdc 1\n\torg y:0\n\tdc 2\n", options);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->warnings.empty());
        EXPECT_FALSE(result->bytes.empty());
    }
}

std::string dsp_run_hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02X}", byte);
    }
    return out;
}

TEST(DspAssemble, BinAndDspImagesOfASource) {
    // The reserve leaves a hole at $101, which both dense formats must fill with a zero word to
    // keep $ABCDEF at its distance from the start.
    constexpr std::string_view source = "\torg p:$100\n\tdc $123456\n\tds 1\n\tdc $ABCDEF\n";
    DspOptions options;
    options.format = Format::Bin;
    const auto bin = assemble_in_memory(source, options);
    ASSERT_TRUE(bin);
    // bin has no header: three words of three bytes each, high byte first, starting at the lowest
    // used address and not at 0.
    EXPECT_EQ(dsp_run_hex(bin->bytes), "12 34 56 00 00 00 AB CD EF");
    EXPECT_TRUE(bin->warnings.empty());

    options.format = Format::Dsp;
    const auto dsp = assemble_in_memory(source, options);
    ASSERT_TRUE(dsp);
    // The header takes 28 bytes, $1C, and each word four bytes with a leading zero, so the three
    // words come to 12, $0C.
    EXPECT_EQ(dsp_run_hex(dsp->bytes),
              "00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 12 34 56 00 00 00 00 00 AB CD EF");

    // The entry's offset from P's lowest address.
    const auto entry = assemble_in_memory("\torg p:$100\n\tdc 1,2,3,4\nEntry\tnop\n", options);
    ASSERT_TRUE(entry);
    // Five words of four bytes follow the header. Entry is at $104 and P starts at $100, so the
    // header's last four bytes begin with the 16-bit offset 4.
    ASSERT_EQ(entry->bytes.size(), 28u + 20);
    EXPECT_EQ(dsp_run_hex({entry->bytes.begin() + 24, entry->bytes.begin() + 28}), "00 04 00 00");

    // With no words at all the header is still written but is all zero, even where a filled image
    // has $1C. bin has no header, so its output is empty.
    const auto empty = assemble_in_memory("", options);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, std::vector<std::uint8_t>(28, 0));
    options.format = Format::Bin;
    const auto empty_bin = assemble_in_memory("", options);
    ASSERT_TRUE(empty_bin);
    EXPECT_TRUE(empty_bin->bytes.empty());
}

TEST(DspAssemble, FormatsOfProgramSpaceAloneWarnOfDataSpaces) {
    constexpr std::string_view x_only = "\torg x:$10\n\tdc $010203\n";
    constexpr std::string_view y_only = "\n\torg y:0\n\tdc 1\n";
    constexpr std::string_view both = "\torg x:0\n\tdc 1\n\torg y:0\n\tdc 2\n";
    const std::string dropped = "t.asm56:1: warning: output format '{}' only preserves program "
                                "(P) space; {} omitted";
    const struct SpaceWarningCase {
        std::string_view source;
        Format format;
        std::string_view omitted;  // empty: no warning
    } cases[] = {
        {x_only, Format::Bin, "X memory space"},
        {y_only, Format::Bin, "Y memory space"},
        {both, Format::Bin, "X and Y memory spaces"},
        {both, Format::C4, "X and Y memory spaces"},
        {x_only, Format::C3, "X memory space"},
        {y_only, Format::Asm4, "Y memory space"},
        {x_only, Format::Asm3, "X memory space"},
        {both, Format::Dsp, ""},
        {both, Format::Cld, ""},
        {both, Format::Cln, ""},
        {"\tnop\n", Format::Bin, ""},
    };
    for (const SpaceWarningCase& c : cases) {
        const std::string_view name = dsp_asm_core::dsp_output_format_name(c.format);
        SCOPED_TRACE(fmt::format("{} {}", name, c.source));
        DspOptions options;
        options.format = c.format;
        const auto result = assemble_in_memory(c.source, options);
        ASSERT_TRUE(result);
        // fmt::runtime is needed because the pattern is a std::string built at run time, which fmt
        // cannot check during compilation.
        EXPECT_EQ(dsp_run_messages(result->warnings),
                  c.omitted.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{fmt::format(
                                          fmt::runtime(dropped), name, c.omitted)});
        EXPECT_FALSE(result->bytes.empty());
        // The warning belongs to writing the output, so with no_emit it goes away together with
        // the bytes.
        options.no_emit = true;
        const auto quiet = assemble_in_memory(c.source, options);
        ASSERT_TRUE(quiet);
        EXPECT_TRUE(quiet->warnings.empty());
        EXPECT_TRUE(quiet->bytes.empty());
    }

    // bin keeps the X words when it has nothing else.
    DspOptions options;
    options.format = Format::Bin;
    const auto x_bin = assemble_in_memory(x_only, options);
    ASSERT_TRUE(x_bin);
    EXPECT_EQ(dsp_run_hex(x_bin->bytes), "01 02 03");
}

TEST(DspAssemble, DenseFormatsRefuseSpansBeyondSixteenMegawords) {
    // P holds words at $FFFFFF00 and at 0: laid out densely that is four
    // gigawords, which must be refused before anything is allocated.
    DspOptions options;
    // The first nop lands at $FFFFFF00 and the second at 0, so the span is $FFFFFF00 + 1 =
    // 4294967041 words although just two are stored.
    options.org_p = 0xFFFFFF00;
    constexpr std::string_view wide_p = "\tnop\n\torg p:0\n\tnop\n";
    for (const Format format : {Format::Bin, Format::Dsp, Format::Cld, Format::Cln, Format::C4,
                                Format::C3, Format::Asm4, Format::Asm3}) {
        const std::string_view name = dsp_asm_core::dsp_output_format_name(format);
        SCOPED_TRACE(std::string(name));
        options.format = format;
        const auto result = assemble_in_memory(wide_p, options);
        ASSERT_FALSE(result);
        EXPECT_EQ(dsp_run_messages(result.error().errors),
                  std::vector<std::string>{fmt::format(
                      "t.asm56:0: output format '{}': P space spans 4294967041 words "
                      "(limit 16777216)",
                      name)});
    }
    // These formats write an address with each run or word, so the gap costs nothing and the same
    // source passes.
    for (const Format format : {Format::Lod, Format::Out}) {
        options.format = format;
        EXPECT_TRUE(assemble_in_memory(wide_p, options));
    }

    // Only the spaces a format lays out count: a wide X space stops dsp but
    // not bin or c.4, which write P alone. Exactly 16M words is allowed.
    // Origins stop at $FFFF, so reserves carry the counter further.
    const auto x_source = [](std::string_view space, bool with_p, std::uint32_t last) {
        std::string text = with_p ? "\tnop\n" : "";
        text += fmt::format("\torg {}:0\n\tdc 1\n", space);
        for (std::uint32_t reserved = 1; reserved < last; reserved += 0x8000) {
            text += fmt::format("\tds ${:X}\n", std::min<std::uint32_t>(0x8000, last - reserved));
        }
        return text + "\tdc 2\n";
    };
    // last = $1000000 spans 16777217 words, one too many, and $FFFFFF spans exactly the allowed
    // 16777216. bin appears on both sides: with P present the wide X space is ignored, without P
    // the X words are what it lays out, so their span counts.
    const struct SpanCase {
        std::string source;
        Format format;
        std::string error;  // empty: success
    } cases[] = {
        {x_source("x", true, 0x1000000), Format::Dsp,
         "t.asm56:0: output format 'dsp': X space spans 16777217 words (limit 16777216)"},
        {x_source("y", true, 0x1000000), Format::Cln,
         "t.asm56:0: output format 'cln': Y space spans 16777217 words (limit 16777216)"},
        {x_source("x", true, 0x1000000), Format::Bin, ""},
        {x_source("x", true, 0x1000000), Format::C4, ""},
        {x_source("x", false, 0x1000000), Format::Bin,
         "t.asm56:0: output format 'bin': X space spans 16777217 words (limit 16777216)"},
        {x_source("x", false, 0xFFFFFF), Format::Bin, ""},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", dsp_asm_core::dsp_output_format_name(c.format),
                                 c.source));
        DspOptions span_options;
        span_options.format = c.format;
        const auto result = assemble_in_memory(c.source, span_options);
        if (c.error.empty()) {
            ASSERT_TRUE(result);
            EXPECT_FALSE(result->bytes.empty());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(dsp_run_messages(result.error().errors), std::vector<std::string>{c.error});
        }
    }
}

TEST(DspAssemble, FailureCarriesOnlyErrorsAtTheirLines) {
    // The jmp out of range is an error, the entry warning never comes.
    DspOptions options;
    options.entry_symbol = "nosuch";
    const auto result = assemble_in_memory("\tnop\nloop nop\nloop nop\n", options);
    ASSERT_FALSE(result);
    EXPECT_EQ(dsp_run_messages(result.error().errors),
              std::vector<std::string>{"t.asm56:3: duplicate label 'loop'"});

    const auto parse_error = assemble_in_memory("\tnop\n\tdc )\n");
    ASSERT_FALSE(parse_error);
    // The wording of the parse error is left open; its kind, file and line are what is fixed here.
    for (const DspDiagnostic& d : parse_error.error().errors) {
        EXPECT_FALSE(d.is_warning);
        EXPECT_EQ(d.file, "t.asm56");
        EXPECT_EQ(d.line, 2u);
    }
}

TEST(DspAssemble, EntrySymbolRule) {
    // A requested symbol wins if its value is a valid address. If it is not, as with $10000 or -1,
    // a warning is given and the choice falls back to Entry or Init, and finally to MAIN without
    // an address. A requested name that does not exist falls back silently. The default names are
    // case-sensitive, so "entry" is not found, and an unusable Entry is passed over without a
    // warning in favour of Init.
    const struct EntryCase {
        std::string_view source;
        std::optional<std::string> entry_symbol;
        std::string_view start;
        std::vector<std::string> warnings;
    } cases[] = {
        {"big equ $10000\n\torg p:$40\nEntry nop\n", "big", "_START Entry 0040\n",
         {":0: warning: entry symbol 'big' value $10000 is not a valid address"}},
        {"minus equ -1\n", "minus", "_START MAIN\n",
         {":0: warning: entry symbol 'minus' value $FFFFFFFFFFFFFFFF is not a valid address"}},
        {"\tnop\nInit nop\n", std::nullopt, "_START Init 0001\n", {}},
        {"\tnop\nentry nop\n", std::nullopt, "_START MAIN\n", {}},
        {"\tnop\nmain nop\n", "main", "_START main 0001\n", {}},
        {"\tnop\nstart nop\n", "nosuch", "_START MAIN\n", {}},
        {"Entry equ $10000\nInit equ 7\n", std::nullopt, "_START Init 0007\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        DspOptions options;
        options.entry_symbol = c.entry_symbol;
        const auto result = assemble_in_memory(c.source, options);
        ASSERT_TRUE(result);
        // Only the beginning is compared, since the data records that follow are not the subject
        // here.
        EXPECT_EQ(dsp_run_text(result->bytes).substr(0, c.start.size()), c.start);
        EXPECT_EQ(dsp_run_messages(result->warnings), c.warnings);
    }
}

TEST(DspAssemble, FaultsOfHighOrigins) {
    DspOptions options;
    // There is room for two words, at $FFFFFFFE and $FFFFFFFF; the third would carry the counter
    // past 32 bits and must be an error instead of wrapping to 0.
    options.org_p = 0xFFFFFFFE;
    const auto overflow = assemble_in_memory("\tdc 1,2,3\n", options);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(dsp_run_messages(overflow.error().errors),
              std::vector<std::string>{
                  "t.asm56:1: location counter overflow in P space (past $FFFFFFFF)"});

    // $1000000 needs 25 bits, one more than a p56 field has. LOD prints addresses as text and
    // simply widens them from four digits to seven.
    options.org_p = 0x1000000;
    options.format = Format::P56;
    const auto p56 = assemble_in_memory("\tnop\n", options);
    ASSERT_FALSE(p56);
    EXPECT_EQ(dsp_run_messages(p56.error().errors),
              std::vector<std::string>{
                  "t.asm56:0: output format 'p56' cannot hold the run at $1000000 (24-bit fields)"});
    options.format = Format::Lod;
    const auto lod = assemble_in_memory("\tnop\n", options);
    ASSERT_TRUE(lod);
    EXPECT_EQ(dsp_run_text(lod->bytes), "_START MAIN\n_DATA P 1000000\n000000\n_END\n");
}

TEST(DspAssemble, WordStoredOverAFillKeepsItsPlaceInLod) {
    // bsc fills $20 to $23 with zeros and dc then replaces the word at $21. Writing the fill as a
    // block record would bring the zero back or depend on record order, so the four words go out
    // as plain data.
    const auto result = assemble_in_memory("\torg p:$20\n\tbsc 4,0\n\torg p:$21\n\tdc 5\n");
    ASSERT_TRUE(result);
    EXPECT_EQ(dsp_run_text(result->bytes),
              "_START MAIN\n_DATA P 0020\n000000 000005 000000 000000\n_END\n");
}

TEST(DspAssemble, CommandLineFormatsAreTheAssemblersFormats) {
    // The command line and the assembler each have their own enumeration, and equal numbers must
    // mean equal names. Adding or moving a format in just one of them fails here.
    for (std::uint8_t i = 0; i < dsp_asm_core::dsp_output_format_names.size(); ++i) {
        EXPECT_EQ(value_name(static_cast<DspOutputFormat>(i)),
                  dsp_asm_core::dsp_output_format_name(static_cast<Format>(i)));
    }
}

// Writers over hand-built images.

DspImage image_of(dsp_asm_core::DspSpaceWords p, std::vector<DspBlockData> blocks = {}) {
    DspImage image;
    image.p_words = std::move(p);
    image.blocks = std::move(blocks);
    return image;
}

// Uses default options and drops whatever the writer reports to the sink, as these tests look at
// the text alone.
std::string lod_of(const DspImage& image) {
    dsp_asm_core::DspDiagnosticSink sink;
    return write_lod(image, {}, sink);
}

TEST(DspTextWriters, LodRunsAndLines) {
    // Addresses 0 to 2 form one run, and the gap before $10 starts a new _DATA record. The Entry
    // symbol of the image supplies the _START address.
    DspImage entry = image_of({{0, 1}, {1, 2}, {2, 3}, {0x10, 0}});
    entry.symbols["Entry"] = {0x10, dsp_asm_core::dsp_space_p, false};
    EXPECT_EQ(lod_of(entry),
              "_START Entry 0010\n_DATA P 0000\n000001 000002 000003\n_DATA P 0010\n000000\n_END\n");

    // A line holds eight words, so twenty words split into 8, 8 and 4 within a single record.
    dsp_asm_core::DspSpaceWords twenty;
    for (std::uint32_t a = 0; a < 20; ++a) twenty[a] = a;
    EXPECT_EQ(lod_of(image_of(twenty)),
              "_START MAIN\n_DATA P 0000\n"
              "000000 000001 000002 000003 000004 000005 000006 000007\n"
              "000008 000009 00000A 00000B 00000C 00000D 00000E 00000F\n"
              "000010 000011 000012 000013\n_END\n");

    // X is written before Y, and four digits are a minimum for addresses, so $10000 takes five.
    DspImage spaces;
    spaces.x_words = {{0x10000, 0xABCDEF}};
    spaces.y_words = {{5, 1}};
    EXPECT_EQ(lod_of(spaces), "_START MAIN\n_DATA X 10000\nABCDEF\n_DATA Y 0005\n000001\n_END\n");
}

TEST(DspTextWriters, BlockFillsInLodAndP56) {
    // dc 1,2 at $1E, bsc 4,0, dc 3.
    const DspImage image = image_of({{0x1E, 1}, {0x1F, 2}, {0x20, 0}, {0x21, 0}, {0x22, 0},
                                     {0x23, 0}, {0x24, 3}},
                                    {{dsp_asm_core::dsp_space_p, 0x20, 4, 0}});
    // The block's addresses are left out of the data, which splits the words into runs at $1E and
    // $24; the _BLOCKDATA record with start, count and value follows after all data.
    EXPECT_EQ(lod_of(image),
              "_START MAIN\n_DATA P 001E\n000001 000002\n_DATA P 0024\n000003\n"
              "_BLOCKDATA P 0020 0004\n000000\n_END\n");
    // p56 does not shorten fills: after a zero word come the address $1E and the count 7, then all
    // seven words, each number in three bytes with the high byte first.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0x1E, 0, 0, 7,
                                                0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(write_p56(image), expected);

    // A word stored over a fill: the block's words go out as data instead.
    const DspImage overwritten =
        image_of({{0x20, 0}, {0x21, 5}, {0x22, 0}, {0x23, 0}}, {{dsp_asm_core::dsp_space_p, 0x20, 4, 0}});
    EXPECT_EQ(lod_of(overwritten), "_START MAIN\n_DATA P 0020\n000000 000005 000000 000000\n_END\n");
}

TEST(DspTextWriters, OutListsWordsThenSortedSymbols) {
    // The symbols are added out of order to show that the output sorts them by name. Values are
    // cut to 24 bits, so -1 prints as FFFFFF.
    DspImage image = image_of({{1, 0x200040}});
    image.y_words = {{0, 0xABCDEF}};
    image.symbols["b"] = {-1, dsp_asm_core::dsp_space_none, false};
    image.symbols["a"] = {0x10, dsp_asm_core::dsp_space_p, false};
    image.symbols["ab"] = {2, dsp_asm_core::dsp_space_x, true};
    EXPECT_EQ(write_dsp_out(image),
              "P 0001 200040\nY 0000 ABCDEF\nI 000010 a\nF 000002 ab\nI FFFFFF b\n");
    EXPECT_EQ(write_dsp_out(DspImage{}), "");
    EXPECT_TRUE(write_p56(DspImage{}).empty());
}

TEST(DspTextWriters, RunsEndAtGapsAndExcludedAddresses) {
    // Address 4 is missing and 2 is excluded, so 1, 3 and 5 each stand alone; without the
    // exclusion 1 to 3 would be one run. The word at $FFFFFFFF checks the last address, where
    // address + 1 wraps to 0 in 32 bits.
    const dsp_asm_core::DspSpaceWords words = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {0xFFFFFFFF, 9}};
    const std::unordered_set<std::uint32_t> excluded = {2};
    EXPECT_EQ(cut_dsp_runs(words, &excluded),
              (std::vector<DspRun>{{1, {1}}, {3, {3}}, {5, {5}}, {0xFFFFFFFF, {9}}}));
    EXPECT_EQ(cut_dsp_runs({}), std::vector<DspRun>{});
}

// The example program of the out and LOD comparison with a56.
const std::string dsp_peer_source = test::dsp_sample_source("$100");

// a56 writes words in emission order and symbols in hash order: sort both.
std::string sorted_out(const std::string& text) {
    std::vector<std::string> words, symbols;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        (line[0] == 'I' || line[0] == 'F' ? symbols : words).push_back(line);
    }
    // The position in "PXY" is the rank, so P sorts as 0, X as 1 and Y as 2.
    const auto space_rank = [](const std::string& line) { return std::string("PXY").find(line[0]); };
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        // Addresses are compared as numbers, because as text a five-digit address could sort
        // before a four-digit one. In "P 0100 200040" the digits run from index 2 to the next
        // blank, giving $100.
        return std::tuple(space_rank(a), std::stoul(a.substr(2, a.find(' ', 2) - 2), nullptr, 16)) <
               std::tuple(space_rank(b), std::stoul(b.substr(2, b.find(' ', 2) - 2), nullptr, 16));
    });
    // The name is what follows the last blank, so the kind and the value do not influence the
    // order.
    std::sort(symbols.begin(), symbols.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.rfind(' ') + 1) < b.substr(b.rfind(' ') + 1);
    });
    std::string out;
    for (const auto& list : {words, symbols}) {
        for (const std::string& line : list) out += line + "\n";
    }
    return out;
}

// The (space, address, word) triples of a LOD text's _DATA records.
std::vector<std::tuple<char, std::uint32_t, std::uint32_t>> lod_data(const std::string& text) {
    // Reads the text token by token, so the number of words per line does not matter. "_DATA P
    // 0020" followed by 000000 and 000005 gives (P, $20, 0) and (P, $21, 5).
    std::vector<std::tuple<char, std::uint32_t, std::uint32_t>> out;
    std::istringstream in(text);
    std::string token;
    char space = 0;
    std::uint32_t address = 0;
    bool in_data = false;
    while (in >> token) {
        if (token == "_DATA") {
            std::string letter, start;
            in >> letter >> start;
            space = letter[0];
            address = static_cast<std::uint32_t>(std::stoul(start, nullptr, 16));
            in_data = true;
        } else if (token[0] == '_') {
            // Another record ends the data. Without this, the operands of a later record such as
            // _BLOCKDATA would be read as words; its fills are not expanded into triples.
            in_data = false;
        } else if (in_data) {
            out.emplace_back(space, address++, static_cast<std::uint32_t>(std::stoul(token, nullptr, 16)));
        }
    }
    return out;
}

TEST(DspAssemblePeer, OutAndLodAgreeWithA56) {
    // Both programs are needed: a56 makes the out file, and a56-toomf turns that file into LOD
    // text.
    if (fs::testing::find_on_path("a56").empty() || fs::testing::find_on_path("a56-toomf").empty()) {
        GTEST_SKIP() << "a56 is not installed: the comparison of out and LOD files is skipped";
    }
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.a56", dsp_peer_source);
    const auto run = fs::testing::run_peer({"a56", "-o", dir / "t.out", dir / "t.a56"}, dir);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string peer_out = dir.read("t.out");

    DspOptions options;
    options.format = Format::Out;
    const auto out = assemble_in_memory(dsp_peer_source, options);
    ASSERT_TRUE(out);
    // Only the peer's text is sorted, so this also checks that our own output already comes in
    // sorted order.
    EXPECT_EQ(dsp_run_text(out->bytes), sorted_out(peer_out));

    // A shell is needed for the redirections, as a56-toomf is used as a filter from input to
    // output. The single quotes keep blanks in the directory's path intact.
    const auto toomf = fs::testing::run_peer(
        {"sh", "-c", "a56-toomf < '" + (dir / "t.out") + "' > '" + (dir / "t.lod") + "'"}, dir);
    ASSERT_TRUE(toomf.started);
    ASSERT_EQ(toomf.exit_code, 0) << toomf.output;
    const auto lod = assemble_in_memory(dsp_peer_source);
    ASSERT_TRUE(lod);
    const auto ours = lod_data(dsp_run_text(lod->bytes));
    // The LOD files are compared as triples, so differences in line breaks, run boundaries or the
    // _START record do not count.
    EXPECT_EQ(ours, lod_data(dir.read("t.lod")));

    // The P words are also held against a fixed list, so the expected code is visible here and not
    // just equal to the peer's. They are joined in the order of the LOD text, without addresses.
    std::string program;
    for (const auto& [space, address, word] : ours) {
        if (space == 'P') program += fmt::format("{:06X} ", word);
    }
    EXPECT_EQ(program, "000000 200040 200003 0AF080 000100 204800 06C420 2000A0 060A80 00010A "
                       "000000 000000 ");
}

} // namespace
} // namespace asm_tool
