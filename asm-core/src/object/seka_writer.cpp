/*
 * Serialises an assembled object in two stages: it first refuses what the format has no encoding
 * for, then emits the symbols, a frame marker, the text stream, the data if there is any, and a
 * closing frame marker. The checks must come first, because the stream code looks only at where a
 * field lies and drops its kind and addend. Bytes collect in a local vector, so a failed call
 * hands back an error and no partial object.
 */
#include "asm-core/src/object/seka_writer.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "atari-text/src/unicode_upper.hpp"

namespace asm_core {

namespace {

constexpr std::string_view seka_container = "seka object";
constexpr std::uint8_t marker_symbol = 0xA3;
constexpr std::uint8_t marker_frame[] = {0xA0, 0x01};
constexpr std::uint8_t marker_data[] = {0xA0, 0x02};
// These six bytes take the place of a whole field, so positions in the output drift away from
// section offsets after each reference.
constexpr std::uint8_t marker_reloc[] = {0xA1, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t marker_escape[] = {0xA0, 0x00};
constexpr std::uint8_t symbol_trailer[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Section bytes in pairs; a pair whose first byte could be read as a marker
// (A0 to AF) is escaped. A last odd byte is written as it is.
void append_chunk(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> chunk) {
    std::size_t at = 0;
    for (; at + 1 < chunk.size(); at += 2) {
        // Only the first byte of a pair is tested: A3 10 20 A5 7F is written as A0 00 A3 10 20 A5
        // 7F, with A5 left alone as a second byte and 7F as the odd last one.
        if ((chunk[at] & 0xF0) == 0xA0) {
            append(out, marker_escape);
        }
        out.push_back(chunk[at]);
        out.push_back(chunk[at + 1]);
    }
    if (at < chunk.size()) {
        out.push_back(chunk[at]);
    }
}

// The relocations here are all Abs32 (checked before writing); each field
// is replaced by the reference marker.
std::expected<void, std::string> append_stream(std::vector<std::uint8_t>& out,
                                               std::span<const std::uint8_t> image,
                                               const std::vector<SectionReloc>& relocs) {
    // The relocs are const, so pointers to them are sorted instead. Ascending order is required
    // because the cursor below only moves forward.
    std::vector<const SectionReloc*> sorted;
    sorted.reserve(relocs.size());
    for (const SectionReloc& reloc : relocs) {
        sorted.push_back(&reloc);
    }
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const SectionReloc* a, const SectionReloc* b) { return a->offset < b->offset; });
    // Offsets are widened to 64 bits so that adding the field width to one near the 32-bit limit
    // cannot wrap and slip past the bounds checks.
    const std::uint64_t size = image.size();
    std::uint64_t cursor = 0;
    for (const SectionReloc* reloc : sorted) {
        const std::uint64_t offset = reloc->offset;
        const std::uint64_t width = reloc_field_width(reloc->kind);
        // A four-byte field at 4 moves the cursor to 8, so a next reloc at 6 is refused and one at
        // 8 is accepted. Without this test the unsigned offset - cursor would wrap.
        if (offset < cursor) {
            return std::unexpected(
                fmt::format("overlapping abs reloc at {} (cursor {})", offset, cursor));
        }
        // Must precede subspan, which requires a range inside the image. An offset equal to the
        // size passes here and is caught by the width check.
        if (offset > size) {
            return std::unexpected(fmt::format("reloc offset {} past section end", offset));
        }
        append_chunk(out, image.subspan(cursor, offset - cursor));
        if (offset + width > size) {
            return std::unexpected(fmt::format("reloc field at {} overflows section", offset));
        }
        append(out, marker_reloc);
        cursor = offset + width;
    }
    // Writes what follows the last field, or the whole image when there are no relocs.
    append_chunk(out, image.subspan(cursor));
    return {};
}

} // namespace

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_seka_object(const AssembledObject& object) {
    const SymbolTable& symbols = object.symbols;
    if (section_pc(object.bss) != 0) {
        return object_write_failure(seka_container,
                                    "BSS section not supported in Vemrath linkable emit yet");
    }
    // The reference marker carries neither a target nor an addend: only a
    // plain absolute longword in text survives the trip.
    for (const SectionReloc& reloc : object.text.relocs) {
        if (reloc.kind != RelocKind::Abs32 || reloc.addend != 0) {
            return object_write_failure(
                seka_container, unrepresentable_reloc_message(reloc.kind, false, reloc.offset));
        }
    }
    // One data reloc is enough to refuse the object, so only the first is reported.
    if (!object.data.relocs.empty()) {
        const SectionReloc& reloc = object.data.relocs.front();
        return object_write_failure(
            seka_container, unrepresentable_reloc_message(reloc.kind, true, reloc.offset));
    }

    // Bytes are written in pairs, so an odd last text byte before the data
    // marker would pair with it when read back.
    const std::uint32_t text_size = section_pc(object.text);
    if (text_size % 2 != 0 && section_pc(object.data) != 0) {
        return object_write_failure(
            seka_container,
            fmt::format("text of odd size {} cannot be followed by data", text_size));
    }

    std::vector<std::uint8_t> out;
    for (const std::uint32_t reference : symbols.order) {
        const std::string_view name = symbols.symbols.record(reference).name();
        // Symbols that are undefined, not exported or still placeholders are left out without an
        // error; the rest keep the table's order.
        const Symbol* symbol = lookup_symbol(symbols, name);
        if (name.empty() || symbol == nullptr || !symbol->exported || symbol->placeholder) {
            continue;
        }
        const std::string upper = atari_text::unicode_upper(name);
        out.push_back(marker_symbol);
        out.insert(out.end(), upper.begin(), upper.end());
        // The name has no length or terminator, so the top bit marks its end: "ab" is written as
        // A3 41 C2, then the trailer.
        out.back() |= 0x80;  // the last byte of the name
        append(out, symbol_trailer);
    }
    append(out, marker_frame);
    // One buffer serves both sections, since the text bytes are fully written before it is lent
    // out again for data.
    std::vector<std::uint8_t> storage;
    if (auto written =
            append_stream(out, section_image_bytes(object.text, storage), object.text.relocs);
        !written) {
        return object_write_failure(seka_container, std::move(written.error()));
    }
    if (section_pc(object.data) != 0) {
        // Data goes out without append_stream because any reloc in it was refused above.
        append(out, marker_data);
        append_chunk(out, section_image_bytes(object.data, storage));
    }
    append(out, marker_frame);
    return out;
}

} // namespace asm_core
