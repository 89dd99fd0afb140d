/*
 * Writes an assembled image as LOD text, as a plain listing of words and symbols, or as binary p56
 * records. LOD and p56 share one step that cuts a space's words into runs of consecutive
 * addresses, so gaps cost no output. LOD also writes fill blocks in short form, leaving their
 * addresses out of the runs so that no word appears twice. The p56 writer does not check its
 * 24-bit fields; the overflow search has to be called first.
 */
#include "asm/src/dsp/dsp_text_writers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_entry.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_tool {

using dsp_asm_core::DspBlockData;
using dsp_asm_core::DspImage;

namespace {

// The index is the space number, which p56 also writes as a byte.
constexpr std::array<char, 3> dsp_space_letters = {'P', 'X', 'Y'};
constexpr std::size_t lod_words_per_line = 8;
constexpr std::uint32_t p56_field_limit = 0xFFFFFF;

// Whether every address of a block still holds its fill word: only then does
// the block stand for its words in LOD.
bool block_intact(const DspImage& image, const DspBlockData& block) {
    const auto& words = image.words(block.space);
    auto at = words.find(block.start);
    // The words are walked in address order beside the block, and the end test comes first so that
    // a missing word is not read. A block of 4 at $100 whose word at $102 was later overwritten
    // fails at i = 2, and its words then go out as ordinary data.
    for (std::uint64_t i = 0; i < block.count; ++i, ++at) {
        if (at == words.end() || at->first != block.start + i || at->second != block.word) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<DspRun> cut_dsp_runs(const dsp_asm_core::DspSpaceWords& words,
                                 const std::unordered_set<std::uint32_t>* excluded) {
    std::vector<DspRun> runs;
    bool open = false;
    for (const auto& [address, word] : words) {
        // An excluded address closes the run, and the next word kept starts a new one.
        if (excluded != nullptr && excluded->contains(address)) {
            open = false;
            continue;
        }
        // `open` is false until the first run exists, so back() is not called on an empty vector.
        if (open) {
            DspRun& run = runs.back();
            // The next address expected is the start plus the length. Words at $10, $11 and $13
            // give a run of two at $10 and a run of one at $13.
            if (address == static_cast<std::uint32_t>(run.start + run.words.size())) {
                run.words.push_back(word);
                continue;
            }
        }
        runs.push_back(DspRun{address, {word}});
        open = true;
    }
    return runs;
}

std::string write_lod(const DspImage& image, const dsp_asm_core::DspOptions& options,
                      dsp_asm_core::DspDiagnosticSink& sink) {
    std::string out;
    if (const auto entry = dsp_asm_core::resolve_dsp_entry(image, options, sink)) {
        out += fmt::format("_START {} {:04X}\n", entry->name, entry->address);
    } else {
        // Without a resolved entry the line names MAIN and gives no address.
        out += "_START MAIN\n";
    }

    // The blocks written as _BLOCKDATA, and the addresses they cover.
    std::vector<bool> written(image.blocks.size(), false);
    std::array<std::unordered_set<std::uint32_t>, 3> covered;
    for (std::size_t i = 0; i < image.blocks.size(); ++i) {
        const DspBlockData& block = image.blocks[i];
        // The space is tested first because its number indexes the three sets below. A block
        // skipped here is not lost: words it left in the image are still written by the runs.
        if (block.space > dsp_asm_core::dsp_space_y || !block_intact(image, block)) continue;
        written[i] = true;
        // The counter has 64 bits so that a block reaching the last address ends: from $FFFFFFFE
        // with count 2 the end is $100000000, which 32 bits would wrap to 0.
        for (std::uint64_t a = block.start; a < std::uint64_t{block.start} + block.count; ++a) {
            covered[block.space].insert(static_cast<std::uint32_t>(std::min<std::uint64_t>(a, 0xFFFFFFFF)));
        }
    }

    for (std::uint8_t space = 0; space < 3; ++space) {
        for (const DspRun& run : cut_dsp_runs(image.words(space), &covered[space])) {
            out += fmt::format("_DATA {} {:04X}\n", dsp_space_letters[space], run.start);
            for (std::size_t i = 0; i < run.words.size(); ++i) {
                if (i % lod_words_per_line != 0) out += ' ';
                out += fmt::format("{:06X}", run.words[i]);
                // A line ends after eight words or at the end of the run, whichever comes first:
                // ten words give lines of eight and two, and a run of exactly eight gets one
                // newline.
                if (i % lod_words_per_line == lod_words_per_line - 1 || i + 1 == run.words.size()) {
                    out += '\n';
                }
            }
        }
    }
    // The blocks follow all the data runs and keep their order in the image.
    for (std::size_t i = 0; i < image.blocks.size(); ++i) {
        if (!written[i]) continue;
        const DspBlockData& block = image.blocks[i];
        out += fmt::format("_BLOCKDATA {} {:04X} {:04X}\n{:06X}\n", dsp_space_letters[block.space],
                           block.start, block.count, block.word);
    }
    out += "_END\n";
    return out;
}

std::string write_dsp_out(const DspImage& image) {
    std::string out;
    for (std::uint8_t space = 0; space < 3; ++space) {
        for (const auto& [address, word] : image.words(space)) {
            out += fmt::format("{} {:04X} {:06X}\n", dsp_space_letters[space], address, word);
        }
    }
    // Pointers are sorted instead of copies of the symbols. Ordering by name makes the listing
    // independent of the order in which the container yields them.
    std::vector<const std::pair<const std::string, dsp_asm_core::DspSymbol>*> symbols;
    symbols.reserve(image.symbols.size());
    for (const auto& entry : image.symbols) symbols.push_back(&entry);
    std::sort(symbols.begin(), symbols.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : symbols) {
        // Only the low 24 bits of a value are shown, so $1234567 appears as 234567.
        out += fmt::format("{} {:06X} {}\n", entry->second.is_float ? 'F' : 'I',
                           static_cast<std::uint64_t>(entry->second.value) & p56_field_limit,
                           entry->first);
    }
    return out;
}

std::vector<std::uint8_t> write_p56(const DspImage& image) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t space = 0; space < 3; ++space) {
        for (const DspRun& run : cut_dsp_runs(image.words(space))) {
            // Each run is a nine-byte header followed by three bytes a word: two zeros, the space
            // number, then start and word count. Two words at P:$0100 take 15 bytes, beginning 00
            // 00 00 00 01 00 00 00 02.
            out.push_back(0);
            out.push_back(0);
            out.push_back(space);
            fs::append_be24(out, run.start);
            fs::append_be24(out, static_cast<std::uint32_t>(run.words.size()));
            for (const std::uint32_t word : run.words) fs::append_be24(out, word);
        }
    }
    return out;
}

std::optional<std::uint32_t> find_p56_overflow(const DspImage& image) {
    for (std::uint8_t space = 0; space < 3; ++space) {
        // Cuts the runs just as write_p56 does, so what is tested is what will be written. A start
        // or length of exactly $FFFFFF still fits; the first run beyond that is reported by its
        // start address.
        for (const DspRun& run : cut_dsp_runs(image.words(space))) {
            if (run.start > p56_field_limit || run.words.size() > p56_field_limit) return run.start;
        }
    }
    return std::nullopt;
}

} // namespace asm_tool
