/*
 * Writes text and data behind a fixed header of 48 bytes. All refusals come first, section sizes
 * before relocations, so no output is built for an object that cannot be carried. The header
 * starts as zeros and selected 16-bit slots are then filled in, after which the two sections are
 * appended in the order the header counts them.
 */
#include "asm-core/src/object/lout_writer.hpp"

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/object/object_writer_support.hpp"

namespace asm_core {

namespace {

constexpr std::string_view lout_container = "l.out object";
constexpr std::size_t lout_header_size = 48;
// Sizes are 16-bit header fields.
constexpr std::uint32_t lout_size_limit = 0x10000;

// Stores the low byte first: 0x0107 becomes 07 01. The vector must already reach past `at + 1`,
// since nothing is appended here.
void store_le16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

std::expected<std::vector<std::uint8_t>, ObjectWriteError> write_lout_object(const AssembledObject& object) {
    const std::uint32_t text_size = section_pc(object.text);
    const std::uint32_t data_size = section_pc(object.data);
    // The largest size that fits is 65535. 65536 would turn into 0 in the narrowing cast below,
    // hence the comparison with >=.
    if (text_size >= lout_size_limit) {
        return object_write_failure(lout_container, "l.out text section too large");
    }
    if (data_size >= lout_size_limit) {
        return object_write_failure(lout_container, "l.out data section too large");
    }
    // The container has no relocation records at all.
    for (bool in_data : {false, true}) {
        const Section& section = in_data ? object.data : object.text;
        if (!section.relocs.empty()) {
            // One relocation is enough to refuse, so the message names the first one, with text
            // looked at before data.
            const SectionReloc& reloc = section.relocs.front();
            return object_write_failure(
                lout_container, unrepresentable_reloc_message(reloc.kind, in_data, reloc.offset));
        }
    }

    // Slots that are not stored to below stay zero, among them whichever of the two text slots is
    // not chosen.
    std::vector<std::uint8_t> out(lout_header_size, 0);
    store_le16(out, 0, 0x0107);
    store_le16(out, 2, 0x0010);
    store_le16(out, 4, 0x000A);
    store_le16(out, 6, 0x0030);
    // An Mwc source that chose its sections explicitly has its text counted
    // in the second slot.
    store_le16(out, object.explicit_sections ? 14 : 10,
               static_cast<std::uint16_t>(text_size));
    store_le16(out, 18, static_cast<std::uint16_t>(data_size));
    out.reserve(lout_header_size + text_size + data_size);
    for (const Section* section : {&object.text, &object.data}) {
        out.insert(out.end(), section->bytes.begin(), section->bytes.end());
        // `pending` counts trailing bytes that the section has not stored in `bytes`. They are
        // written out as zeros here.
        out.resize(out.size() + section->pending, 0);
    }
    return out;
}

} // namespace asm_core
