/*
 * Builds a GEMDOS executable image in memory and reads the sizes back from one. Writing first
 * checks and encodes the fixup offsets, and only then lays down the header, text, data, symbols
 * and fixup table in that order; bad offsets yield no image. Parsing relies on the same header
 * positions and takes whatever follows the symbols as the fixup part. Two small helpers turn an
 * offset error and a decoded flag set into text.
 */
#include "link-core/src/output/prg_writer.hpp"

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"

namespace link_core {

std::string reloc_table_error_debug_text(const std::optional<RelocTableError>& error) {
    if (!error) {
        return "None";
    }
    if (error->kind == RelocTableError::Kind::OddOffset) {
        return fmt::format("Some(OddOffset({:x}))", error->offset);
    }
    // Doubled braces are fmt's escape for a single literal brace.
    return fmt::format("Some(NotStrictlyAscending {{ prev: {:x}, next: {:x} }})", error->prev,
                       error->next);
}

std::optional<std::uint32_t> find_odd_fixup_offset(std::span<const std::uint32_t> offsets) {
    for (std::uint32_t offset : offsets) {
        if ((offset & 1) != 0) {
            return offset;
        }
    }
    return std::nullopt;
}

// The whole list is searched for odd offsets before the order is looked at, so 4, 2, 5 reports the
// odd 5 and not the pair 4, 2. A repeated offset counts as not ascending.
std::optional<RelocTableError> check_fixup_offsets(std::span<const std::uint32_t> offsets) {
    if (auto odd = find_odd_fixup_offset(offsets)) {
        return RelocTableError{RelocTableError::Kind::OddOffset, *odd, 0, 0};
    }
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        if (offsets[i] <= offsets[i - 1]) {
            return RelocTableError{RelocTableError::Kind::NotStrictlyAscending, 0, offsets[i - 1],
                                   offsets[i]};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> encode_fixup_table(std::span<const std::uint32_t> offsets) {
    // A value here is an error, so an empty result means the offsets can be encoded.
    if (check_fixup_offsets(offsets)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> table;
    if (offsets.empty()) {
        table.assign(4, 0);
        return table;
    }
    table.reserve(offsets.size() + 8);
    fs::append_be32(table, offsets[0]);
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // The check above ensures that this cannot wrap and that each distance is even and at
        // least 2. A final distance byte is therefore never 0 or 1, which the table uses as its
        // end and as its 254 step.
        std::uint32_t distance = offsets[i] - offsets[i - 1];
        // A distance of 512 becomes 1, 1, 4 (254 + 254 + 4), while exactly 254 is written as a
        // single byte.
        while (distance > 254) {
            table.push_back(1);
            distance -= 254;
        }
        table.push_back(static_cast<std::uint8_t>(distance));
    }
    table.push_back(0);
    return table;
}

std::optional<std::vector<std::uint8_t>> write_prg_image(std::span<const std::uint8_t> text,
                                                         std::span<const std::uint8_t> data,
                                                         std::uint32_t bss_size,
                                                         std::span<const std::uint8_t> symbols,
                                                         std::span<const std::uint32_t> fixups,
                                                         std::uint32_t program_flags,
                                                         bool absflag) {
    std::vector<std::uint8_t> table;
    std::uint16_t absflag_word = 0;
    // `absflag` has an effect only when there is nothing to relocate; with fixups present, the
    // header word stays 0 and the full table is written.
    if (absflag && fixups.empty()) {
        table.assign(1, 0);
        absflag_word = 0xFFFF;
    } else {
        auto encoded = encode_fixup_table(fixups);
        if (!encoded) {
            return std::nullopt;
        }
        table = std::move(*encoded);
    }
    std::vector<std::uint8_t> image;
    image.reserve(prg_header_size + text.size() + data.size() + symbols.size() + table.size());
    // The fields up to the absflag word must add up to `prg_header_size`: 2 + 6 × 4 + 2 = 28.
    // parse_prg_header reads the sizes back from offsets 2, 6, 10 and 14, so the order must match
    // there.
    fs::append_be16(image, 0x601A);
    fs::append_be32(image, static_cast<std::uint32_t>(text.size()));
    fs::append_be32(image, static_cast<std::uint32_t>(data.size()));
    fs::append_be32(image, bss_size);
    fs::append_be32(image, static_cast<std::uint32_t>(symbols.size()));
    fs::append_be32(image, 0);
    fs::append_be32(image, program_flags);
    fs::append_be16(image, absflag_word);
    image.insert(image.end(), text.begin(), text.end());
    image.insert(image.end(), data.begin(), data.end());
    image.insert(image.end(), symbols.begin(), symbols.end());
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

std::optional<std::vector<std::uint8_t>> write_relocatable_prg_image(
    std::span<const std::uint8_t> text, std::span<const std::uint8_t> data,
    std::uint32_t bss_size, std::span<const std::uint8_t> symbols,
    std::span<const std::uint32_t> fixups, std::uint32_t program_flags) {
    return write_prg_image(text, data, bss_size, symbols, fixups, program_flags, false);
}

std::optional<PrgHeaderSizes> parse_prg_header(std::span<const std::uint8_t> image) {
    // The length is tested first, so the header bytes are read only when they exist.
    if (image.size() < prg_header_size || image[0] != 0x60 || image[1] != 0x1A) {
        return std::nullopt;
    }
    PrgHeaderSizes sizes;
    sizes.text = fs::load_be32(image.data() + 2);
    sizes.data = fs::load_be32(image.data() + 6);
    sizes.bss = fs::load_be32(image.data() + 10);
    sizes.symbols = fs::load_be32(image.data() + 14);
    // Summed in 64 bits because the sizes come from the file: a text size of 0xFFFFFFF0 plus 28
    // would wrap to 0xC in 32 bits and pass the test below. The bss size is left out, as bss takes
    // no bytes in the image.
    const std::uint64_t body = std::uint64_t{prg_header_size} + sizes.text + sizes.data +
                               sizes.symbols;
    if (body > image.size()) {
        return std::nullopt;
    }
    // The subtraction cannot go below zero after the test above. The result is 0 when the image
    // ends with its symbols, and the table's contents are not checked.
    sizes.fixups = static_cast<std::uint32_t>(image.size() - body);
    sizes.total = static_cast<std::uint32_t>(image.size());
    return sizes;
}

// The order of names is fixed, with the protection name between "shlib" and "sharedtext". Private
// adds none, so a default flag set gives an empty list.
std::vector<std::string_view> prg_flag_names(const PrgFlagSet& flags) {
    std::vector<std::string_view> names;
    if (flags.fastload) names.push_back("fastload");
    if (flags.ttramload) names.push_back("ttramload");
    if (flags.ttrammem) names.push_back("ttrammem");
    if (flags.shlib) names.push_back("shlib");
    switch (flags.protection) {
    case MemoryProtection::Private: break;
    case MemoryProtection::Global: names.push_back("global"); break;
    case MemoryProtection::Super: names.push_back("super"); break;
    case MemoryProtection::Readable: names.push_back("readable"); break;
    case MemoryProtection::Other: names.push_back("mp-other"); break;
    }
    if (flags.sharedtext) names.push_back("sharedtext");
    if (flags.tpa) names.push_back("tpa");
    return names;
}

} // namespace link_core
