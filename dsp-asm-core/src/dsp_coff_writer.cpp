/*
 * Writes a DSP image as a big-endian COFF file: file header, optional header for absolute output,
 * section headers, raw data, symbols and strings. The sections are collected first because their
 * number and sizes fix the offsets that the headers store. Headers, raw data and section numbers
 * all follow that one list, so its order must not change between steps. Symbols are sorted by
 * name, and long names are gathered in a string table that ends the file.
 */
#include "dsp-asm-core/src/dsp_coff_writer.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dsp-asm-core/src/dsp_dense_space.hpp"
#include "dsp-asm-core/src/dsp_entry.hpp"
#include "fs/src/big_endian.hpp"

namespace dsp_asm_core {

namespace {

// These sizes must equal the bytes appended below, since offsets are computed from them before
// anything is written. The file header, for example, is 2+2+4+4+4+2+2 = 20.
constexpr std::uint32_t coff_file_header_size = 20;
constexpr std::uint32_t coff_optional_header_size = 28;
constexpr std::uint32_t coff_section_header_size = 40;
constexpr std::uint32_t coff_symbol_size = 18;
constexpr std::size_t coff_inline_name_size = 8;
constexpr std::uint16_t coff_absolute_flags = 0x0007;
constexpr std::uint32_t coff_text_flags = 0x20;
constexpr std::uint32_t coff_data_flags = 0x40;
// As a signed 16-bit number this is -1, which COFF uses for absolute symbols.
constexpr std::uint16_t coff_no_section = 0xFFFF;
constexpr std::uint8_t coff_class_external = 2;
// A symbol in L space: its words sit in X and Y together.
constexpr std::uint8_t dsp_space_tag_l = 3;

struct CoffSpaceRow {
    std::string_view name;
    std::uint32_t flags;
};

// By space number: P, X, Y.
constexpr std::array<CoffSpaceRow, 3> coff_space_rows = {{
    {".text", coff_text_flags},
    {"X_DATA", coff_data_flags},
    {"Y_DATA", coff_data_flags},
}};

// One entry per space that holds words. The span counts words, the size counts bytes.
struct CoffSection {
    std::uint8_t space = 0;
    DspSpan span;
    std::uint32_t size = 0;  // bytes of raw data
};

// Fills exactly 8 bytes, padding with zeros and cutting longer names. A name of exactly 8
// characters has no terminator.
void append_padded_name(std::vector<std::uint8_t>& out, std::string_view name) {
    std::array<std::uint8_t, coff_inline_name_size> field{};
    std::copy_n(name.begin(), std::min(name.size(), field.size()), field.begin());
    out.insert(out.end(), field.begin(), field.end());
}

} // namespace

// The entry point is resolved only for absolute output, so only then can this function report
// anything to the sink.
std::vector<std::uint8_t> write_dsp_coff(const DspImage& image, const DspOptions& options,
                                         DspDiagnosticSink& sink, bool absolute) {
    std::vector<CoffSection> sections;
    // Section number by space; 0 when the space has no section.
    std::array<std::uint16_t, 3> section_of{};
    for (std::uint8_t space = 0; space < 3; ++space) {
        const auto span = dsp_space_span(image.words(space));
        // Skipping empty spaces keeps section numbers dense: with words in P and Y only, P is
        // section 1 and Y section 2.
        if (!span) continue;
        sections.push_back({space, *span, static_cast<std::uint32_t>(3 * span->words())});
        // Taken after the push, so numbering starts at 1 and 0 stays free to mean no section.
        section_of[space] = static_cast<std::uint16_t>(sections.size());
    }

    std::vector<std::pair<std::string_view, const DspSymbol*>> symbols;
    symbols.reserve(image.symbols.size());
    // The views and pointers refer into the image, which must stay unchanged until the symbols are
    // written.
    for (const auto& [name, symbol] : image.symbols) symbols.emplace_back(name, &symbol);
    std::sort(symbols.begin(), symbols.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    // Raw data starts right after the headers. Absolute output with two sections gives 20 + 28 + 2
    // * 40 = 128; with 10 P words and 4 X words, 42 bytes of data follow and the symbol table
    // starts at 170.
    const std::uint32_t headers_size =
        coff_file_header_size + (absolute ? coff_optional_header_size : 0) +
        coff_section_header_size * static_cast<std::uint32_t>(sections.size());
    std::uint32_t raw_size = 0;
    for (const CoffSection& section : sections) raw_size += section.size;
    const std::uint32_t symbol_table_offset = headers_size + raw_size;

    std::vector<std::uint8_t> out;
    // The final 4 are the string table's length field. Long names are not counted, so the buffer
    // may still grow.
    out.reserve(std::size_t{symbol_table_offset} + coff_symbol_size * symbols.size() + 4);
    out.push_back(0x01);
    out.push_back(0xE0);
    fs::append_be16(out, static_cast<std::uint16_t>(sections.size()));
    fs::append_be32(out, 0);  // time stamp
    fs::append_be32(out, symbol_table_offset);
    fs::append_be32(out, static_cast<std::uint32_t>(symbols.size()));
    fs::append_be16(out, absolute ? coff_optional_header_size : 0);
    fs::append_be16(out, absolute ? coff_absolute_flags : 0);

    if (absolute) {
        std::uint32_t text_size = 0, text_start = 0, data_size = 0;
        // Optional, because 0 is a valid start address and must not be mistaken for unset.
        std::optional<std::uint32_t> data_start;
        for (const CoffSection& section : sections) {
            if (coff_space_rows[section.space].flags == coff_text_flags) {
                text_size = section.size;
                text_start = section.span.low;
            } else {
                data_size += section.size;
                // Sections come in the order P, X, Y, so this is X's start when X has words and
                // Y's otherwise, while the size covers both.
                if (!data_start) data_start = section.span.low;
            }
        }
        const auto entry = resolve_dsp_entry(image, options, sink);
        out.push_back(0x01);
        out.push_back(0x08);
        fs::append_be16(out, 0);  // version stamp
        fs::append_be32(out, text_size);
        fs::append_be32(out, data_size);
        fs::append_be32(out, 0);  // bss size
        fs::append_be32(out, entry ? entry->address : 0);
        fs::append_be32(out, text_start);
        fs::append_be32(out, data_start.value_or(0));
    }

    std::uint32_t raw_offset = headers_size;
    for (const CoffSection& section : sections) {
        append_padded_name(out, coff_space_rows[section.space].name);
        // Both addresses are in DSP words, unlike the size and the offset, which are in bytes.
        fs::append_be32(out, section.span.low);  // physical address
        fs::append_be32(out, section.span.low);  // virtual address
        fs::append_be32(out, section.size);
        fs::append_be32(out, raw_offset);
        fs::append_be32(out, 0);  // relocations
        fs::append_be32(out, 0);  // line numbers
        fs::append_be16(out, 0);
        fs::append_be16(out, 0);
        fs::append_be32(out, coff_space_rows[section.space].flags);
        raw_offset += section.size;
    }
    // Same order as the headers; each space must add exactly its section's size, or the later
    // offsets point to the wrong bytes.
    for (const CoffSection& section : sections) {
        append_dense_dsp_space(out, image.words(section.space), 3);
    }

    // Maps a symbol's space to a section number, falling back to 1 when its space has no section.
    // For an L symbol the count of P and X sections equals X's number when X is present: 2 with P
    // before it, 1 without.
    const auto section_number = [&](std::uint8_t space) -> std::uint16_t {
        if (space <= dsp_space_y) return section_of[space] != 0 ? section_of[space] : 1;
        if (space == dsp_space_tag_l) {
            const std::uint16_t count = (section_of[dsp_space_p] != 0 ? 1 : 0) +
                                        (section_of[dsp_space_x] != 0 ? 1 : 0);
            return count != 0 ? count : 1;
        }
        return coff_no_section;
    };
    std::string strings;
    for (const auto& [name, symbol] : symbols) {
        if (name.size() <= coff_inline_name_size) {
            append_padded_name(out, name);
        } else {
            // Four zero bytes in place of a name tell the reader that a string table offset
            // follows.
            fs::append_be32(out, 0);
            // Offsets count from the table's own length field, so the first long name is at 4. If
            // it has 10 characters, its terminator puts the next one at 15.
            fs::append_be32(out, static_cast<std::uint32_t>(4 + strings.size()));
            strings.append(name);
            strings.push_back('\0');
        }
        // Keeps the low 32 bits, so a value of -1 is written as 0xFFFFFFFF.
        fs::append_be32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(symbol->value)));
        fs::append_be16(out, section_number(symbol->space));
        fs::append_be16(out, 0);  // type
        out.push_back(coff_class_external);
        out.push_back(0);  // auxiliary entries
    }
    // The length includes its own four bytes, so a file without long names still ends with a table
    // of length 4.
    fs::append_be32(out, static_cast<std::uint32_t>(4 + strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

} // namespace dsp_asm_core
