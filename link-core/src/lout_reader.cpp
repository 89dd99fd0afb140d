/*
 * Turns an l.out image into a link object through a chain of checks: header length, fixed words,
 * words that must be zero, the choice of text size and the exact file size. Their order matters,
 * since the length check keeps the header reads in bounds and the file size check does the same
 * for the two section slices. The first failed check records one error and ends the read without
 * an object.
 */
#include "link-core/src/lout_reader.hpp"

#include <fmt/format.h>

#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint64_t lout_header_size = 48;
// The fixed words of the header, by offset.
struct LoutFixedWord {
    std::uint8_t offset;
    std::uint16_t value;
};
constexpr LoutFixedWord lout_fixed_words[] = {{0, 0x0107}, {2, 0x0010}, {4, 0x000A}, {6, 0x0030}};
// The size words: the text size in one of two slots, the data size.
constexpr std::uint8_t lout_text_slots[] = {10, 14};
constexpr std::uint8_t lout_data_slot = 18;

// Does no bounds check, so the caller must make sure that at + 1 is inside the view. The low byte
// comes first: 0x07, 0x01 gives 0x0107.
std::uint16_t load_le16(ByteView bytes, std::uint64_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

} // namespace

// The size is compared first, so an empty or one-byte input gives false.
bool is_lout_image(ByteView bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x07 && bytes[1] == 0x01;
}

std::optional<LinkObject> read_lout_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics) {
    auto fail = [&](std::string message) {
        push_link_error(diagnostics, name, std::move(message));
        return std::nullopt;
    };
    if (bytes.size() < lout_header_size) {
        return fail("l.out file too short");
    }
    for (const LoutFixedWord& word : lout_fixed_words) {
        if (load_le16(bytes, word.offset) != word.value) {
            return fail(fmt::format("l.out header word at offset {} is {:#06x}, not {:#06x}",
                                    word.offset, load_le16(bytes, word.offset), word.value));
        }
    }
    // Every other header word names something the container cannot give the
    // link (symbols, relocations, bss): it must be zero.
    for (std::uint64_t at = 8; at < lout_header_size; at += 2) {
        const bool size_slot =
            at == lout_text_slots[0] || at == lout_text_slots[1] || at == lout_data_slot;
        if (!size_slot && load_le16(bytes, at) != 0) {
            return fail(fmt::format(
                "l.out header word at offset {} is {:#06x}: only text and data can be linked",
                at, load_le16(bytes, at)));
        }
    }
    const std::uint16_t first = load_le16(bytes, lout_text_slots[0]);
    const std::uint16_t second = load_le16(bytes, lout_text_slots[1]);
    if (first != 0 && second != 0) {
        return fail("l.out header gives two text sizes");
    }
    // At most one of the two is nonzero here, so the sum picks it: 0 and 0x120 give 0x120, and two
    // zeros mean empty text.
    const std::uint64_t text_size = first + second;
    const std::uint64_t data_size = load_le16(bytes, lout_data_slot);
    const std::uint64_t need = lout_header_size + text_size + data_size;
    // Equality refuses both cut-off files and trailing bytes. With 32 bytes of text and 16 of data
    // the file must have 96 bytes, and the data starts at 80.
    if (bytes.size() != need) {
        return fail(fmt::format("l.out sections do not match the file size (need {}, have {})",
                                need, bytes.size()));
    }
    return make_three_section_object(bytes.subspan(lout_header_size, text_size),
                                     bytes.subspan(lout_header_size + text_size, data_size), 0,
                                     static_cast<std::uint32_t>(lout_header_size), name);
}

} // namespace link_core
