/*
 * Turns the bytes of one Seka object into a `LinkObject` whose text and data are unescaped copies.
 * The reader lives for a single call: it first passes the symbol block and the opening frame, then
 * walks the two streams. Both steps advance the same position, so their order is fixed. The first
 * failure ends the read, and the buffers move into `owned` only after both steps have succeeded,
 * so a refused object leaves nothing there.
 */
#include "link-core/src/seka_reader.hpp"

#include <fmt/format.h>

#include "fs/src/utf8.hpp"
#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint8_t seka_symbol = 0xA3;
// The high nibble alone tells a marker from plain bytes: 0xA3 & 0xF0 gives 0xA0, while 0x4E & 0xF0
// gives 0x40.
constexpr std::uint8_t seka_marker_mask = 0xF0;
constexpr std::uint8_t seka_marker = 0xA0;
constexpr std::uint8_t seka_frame[] = {0xA0, 0x01};
constexpr std::uint8_t seka_data[] = {0xA0, 0x02};
constexpr std::uint8_t seka_escape[] = {0xA0, 0x00};
constexpr std::uint8_t seka_reloc[] = {0xA1, 0x02};
// Counted after the last name byte; read_symbols uses it only to check that the record fits.
constexpr std::uint64_t seka_symbol_trailer = 6;

class SekaReader : ForeignReader {
public:
    SekaReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : ForeignReader(bytes, name, diagnostics) {}

    std::optional<LinkObject> read(std::vector<std::vector<std::uint8_t>>& owned);

private:
    bool read_symbols();
    bool read_streams();
    // The bounds test comes first, so near the end of the input this answers false instead of
    // reading past it. `pair` must hold at least two bytes.
    bool at(std::uint64_t position, std::span<const std::uint8_t> pair) const {
        return position + 2 <= bytes_.size() && bytes_[position] == pair[0] &&
               bytes_[position + 1] == pair[1];
    }

    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> data_;
};

std::optional<LinkObject> SekaReader::read(std::vector<std::vector<std::uint8_t>>& owned) {
    if (!read_symbols() || !read_streams()) {
        return std::nullopt;
    }
    const auto text_size = static_cast<std::uint32_t>(text_.size());
    // The second push_back may reallocate `owned`, but that moves the inner vectors and keeps
    // their heap buffers, so the `text` view taken before it stays valid.
    owned.push_back(std::move(text_));
    const ByteView text = owned.back();
    owned.push_back(std::move(data_));
    const ByteView data = owned.back();
    LinkObject object = make_three_section_object(text, data, 0, 0, name_);
    // Counted in unescaped bytes, as if the data followed the text directly; it is not a position
    // in the input.
    object.sections[1].file_offset = text_size;
    return object;
}

// A record is A3, the name with bit 7 set in its last byte, and six bytes
// that do not hold the symbol's value: nothing can be defined from it.
bool SekaReader::read_symbols() {
    // Each path through the body returns, so the first A3 settles the outcome: a cut record and a
    // complete one get different errors, and neither lets the read go on.
    while (position_ < bytes_.size() && bytes_[position_] == seka_symbol) {
        const std::uint64_t start = position_ + 1;
        std::uint64_t end = start;
        while (end < bytes_.size() && (bytes_[end] & 0x80) == 0) {
            ++end;
        }
        // With A3 at byte 0 and a one-letter name at byte 1, `end` is 1 and the input needs 1 + 1
        // + 6 = 8 bytes.
        if (end >= bytes_.size() || end + 1 + seka_symbol_trailer > bytes_.size()) {
            return fail(fmt::format("Seka symbol record at byte {} is cut short", position_));
        }
        std::string name(reinterpret_cast<const char*>(bytes_.data() + start), end - start);
        // The loop stopped at the byte with bit 7 set, which is still part of the name: 0xC1
        // becomes 0x41, 'A'.
        name.push_back(static_cast<char>(bytes_[end] & 0x7F));
        // The name goes only into the message, so an unprintable one is replaced rather than
        // reported as another error.
        if (!fs::is_valid_utf8(name)) {
            name = "?";
        }
        return fail(fmt::format("Seka symbol '{}' carries no value, so the object cannot "
                                "define it for the link",
                                name));
    }
    // Empty input also ends here, because at() is false when two bytes are not left.
    if (!at(position_, seka_frame)) {
        return fail(fmt::format("Seka object lacks its frame marker at byte {}", position_));
    }
    position_ += 2;
    return true;
}

// Section bytes come in pairs, each pair whose first byte lies in A0 to AF
// escaped; a last odd byte stands alone before the end frame.
bool SekaReader::read_streams() {
    bool in_data = false;
    while (true) {
        // Chosen anew on each pass, since the data marker switches the target in mid-stream.
        std::vector<std::uint8_t>& out = in_data ? data_ : text_;
        // Cannot wrap: each step below advances by no more than the bytes it has checked to be
        // left.
        const std::uint64_t left = bytes_.size() - position_;
        if (left < 2) {
            return fail(fmt::format("Seka object ends without its closing frame at byte {}",
                                    bytes_.size()));
        }
        // Must come before the marker test, or an odd last byte such as A0 would be read as the
        // start of a marker. For 41 A0 01, 41 is stored and the next pass sees the closing frame
        // with two bytes left.
        if (left == 3 && at(position_ + 1, seka_frame)) {
            out.push_back(bytes_[position_]);
            ++position_;
            continue;
        }
        const std::uint8_t first = bytes_[position_];
        // Only the first byte of a pair is tested; the second is copied whatever its value.
        if ((first & seka_marker_mask) != seka_marker) {
            out.push_back(first);
            out.push_back(bytes_[position_ + 1]);
            position_ += 2;
            continue;
        }
        // The two bytes after the escape are copied untested: A0 00 A0 01 stores A0 01 and does
        // not close the object.
        if (at(position_, seka_escape)) {
            if (left < 4) {
                return fail(fmt::format("Seka escape at byte {} is cut short", position_));
            }
            out.push_back(bytes_[position_ + 2]);
            out.push_back(bytes_[position_ + 3]);
            position_ += 4;
        } else if (at(position_, seka_frame)) {
            // The frame has to be the last two bytes of the input, so anything trailing it is an
            // error.
            if (left != 2) {
                return fail(fmt::format("Seka object has {} bytes after its closing frame",
                                        left - 2));
            }
            return true;
        } else if (at(position_, seka_data) && !in_data) {
            // The switch happens once; a second data marker falls through to the unknown marker
            // error.
            in_data = true;
            position_ += 2;
        } else if (at(position_, seka_reloc)) {
            // out.size() is the offset in the unescaped section, not in the input.
            return fail(fmt::format("Seka relocation at {} offset {} names no target, so the "
                                    "object cannot be linked",
                                    in_data ? "data" : "text", out.size()));
        } else {
            return fail(fmt::format("unknown Seka marker {:02X} {:02X} at byte {}", first,
                                    bytes_[position_ + 1], position_));
        }
    }
}

} // namespace

// A single A3 byte is enough to pass; this looks only at the start, and read_seka_object may still
// refuse the object.
bool is_seka_image(ByteView bytes) {
    return !bytes.empty() &&
           (bytes[0] == seka_symbol || (bytes.size() >= 2 && bytes[0] == 0xA0 && bytes[1] == 0x01));
}

std::optional<LinkObject> read_seka_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics,
                                           std::vector<std::vector<std::uint8_t>>& owned) {
    return SekaReader(bytes, name, diagnostics).read(owned);
}

} // namespace link_core
