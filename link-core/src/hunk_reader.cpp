/*
 * Parses a big-endian stream of longwords into one LinkObject whose sections 0, 1 and 2 are code,
 * data and bss. A cursor, position_, moves forward as longword and longwords bounds-check and
 * consume the input. The read method walks the unit, read_hunk fills one section, and
 * read_external_block turns common references into symbols and relocations. A hunk's contents must
 * be stored before its external block is read, because the addends are fetched back out of them.
 * The first failure ends the parse without an object.
 */
#include "link-core/src/hunk_reader.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint32_t hunk_unit_id = 0x3E7;
constexpr std::uint32_t hunk_name_id = 0x3E8;
constexpr std::uint32_t hunk_code_id = 0x3E9;
constexpr std::uint32_t hunk_data_id = 0x3EA;
constexpr std::uint32_t hunk_bss_id = 0x3EB;
constexpr std::uint32_t hunk_ext_id = 0x3EF;
constexpr std::uint32_t hunk_end_id = 0x3F2;
constexpr std::uint8_t hunk_ext_common = 0x82;
constexpr std::uint32_t hunk_common_align = 4;

class HunkReader : ForeignReader {
public:
    HunkReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : ForeignReader(bytes, name, diagnostics) {}

    std::optional<LinkObject> read();

private:
    std::optional<std::uint32_t> longword(std::string_view what);
    std::optional<ByteView> longwords(std::uint64_t count, std::string_view what);
    bool read_hunk(std::uint32_t id);
    bool read_external_block(std::uint16_t section);

    // Byte offset of the next unread longword. It never exceeds the input size, so the subtraction
    // in longwords cannot wrap.
    std::uint64_t position_ = 0;
    LinkObject object_;
    // Indexed like the sections of object_; a second hunk of the same kind is refused, not merged.
    bool seen_[3] = {false, false, false};
    // Maps a common's name to its index in object_.symbols. The code and data hunks share it, so
    // one name yields one symbol for the whole unit.
    std::unordered_map<std::string_view, std::uint32_t> commons_;
};

std::optional<std::uint32_t> HunkReader::longword(std::string_view what) {
    if (position_ + 4 > bytes_.size()) {
        fail(fmt::format("hunk unit ends inside {} at byte {}", what, position_));
        return std::nullopt;
    }
    const std::uint32_t value = fs::load_be32(bytes_.data() + position_);
    position_ += 4;
    return value;
}

std::optional<ByteView> HunkReader::longwords(std::uint64_t count, std::string_view what) {
    // The 64-bit count keeps the multiplication exact even for the largest 32-bit value in the
    // input. A count of 0 succeeds with an empty view, so callers test the optional and not the
    // length.
    if (count * 4 > bytes_.size() - position_) {
        fail(fmt::format("hunk {} of {} longwords at byte {} runs past the end", what, count,
                         position_));
        return std::nullopt;
    }
    const ByteView view = bytes_.subspan(position_, count * 4);
    position_ += count * 4;
    return view;
}

std::optional<LinkObject> HunkReader::read() {
    object_ = make_three_section_object({}, {}, 0, 0, name_);
    const std::optional<std::uint32_t> unit = longword("the unit header");
    if (!unit) {
        return std::nullopt;
    }
    if (*unit != hunk_unit_id) {
        fail(fmt::format("not a hunk unit (first longword {:#x})", *unit));
        return std::nullopt;
    }
    const std::optional<std::uint32_t> unit_name = longword("the unit name");
    // The unit name is stepped over and dropped; the object was created with name_ instead.
    if (!unit_name || !longwords(*unit_name, "unit name")) {
        return std::nullopt;
    }
    // A unit that ends right after its name skips the loop and succeeds without any hunk.
    while (position_ < bytes_.size()) {
        std::optional<std::uint32_t> id = longword("a block id");
        if (id && *id == hunk_name_id) {
            const std::optional<std::uint32_t> length = longword("a hunk name");
            if (!length || !longwords(*length, "name")) {
                return std::nullopt;
            }
            // A name must be followed by a hunk: the end of the input fails here, and a second
            // name block is refused by read_hunk as an unknown id.
            id = longword("a block id");
        }
        if (!id || !read_hunk(*id)) {
            return std::nullopt;
        }
    }
    // Moving object_ out leaves the reader spent, so one reader serves one read.
    return std::move(object_);
}

// One code, data or bss hunk after its name, up to and with its HUNK_END.
bool HunkReader::read_hunk(std::uint32_t id) {
    const std::uint16_t section = id == hunk_code_id   ? 0
                                  : id == hunk_data_id ? 1
                                  : id == hunk_bss_id  ? 2
                                                       : no_section;
    if (section == no_section) {
        // The id is already consumed, so its own offset lies four bytes back.
        return fail(fmt::format("hunk block {:#x} at byte {} cannot be linked", id,
                                position_ - 4));
    }
    if (seen_[section]) {
        return fail(fmt::format("second {} hunk at byte {}", object_.sections[section].name,
                                position_ - 4));
    }
    seen_[section] = true;
    const std::optional<std::uint32_t> count = longword("a hunk size");
    if (!count) {
        return false;
    }
    // The byte size must fit the 32-bit size field: 0x3FFFFFFF longwords give 0xFFFFFFFC and pass,
    // while 0x40000000 would wrap to 0.
    if (std::uint64_t{*count} * 4 > 0xFFFFFFFFu) {
        return fail(fmt::format("hunk of {} longwords is too large", *count));
    }
    LinkSection& target = object_.sections[section];
    target.size = *count * 4;
    // A bss hunk states a size but has no bytes in the input, so the longword after its size is
    // already the next block id.
    if (section != 2) {
        target.file_offset = static_cast<std::uint32_t>(position_);
        const std::optional<ByteView> contents = longwords(*count, "contents");
        if (!contents) {
            return false;
        }
        target.data = *contents;
    }
    std::optional<std::uint32_t> next = longword("the hunk end");
    // One external block is taken after code or data and none after bss. Any further one falls
    // through to the end test below and is refused.
    if (next && *next == hunk_ext_id && section != 2) {
        if (!read_external_block(section)) {
            return false;
        }
        next = longword("the hunk end");
    }
    if (!next) {
        return false;
    }
    if (*next != hunk_end_id) {
        return fail(fmt::format("hunk block {:#x} at byte {} cannot be linked", *next,
                                position_ - 4));
    }
    return true;
}

// Common references: the name, the size in longwords and the offsets of
// the 32-bit fields that hold the addend to the common's address.
bool HunkReader::read_external_block(std::uint16_t section) {
    // Entries are read until a zero head. The section's contents must already be loaded, since the
    // bounds test and the addends below rely on them.
    const LinkSection& patched = object_.sections[section];
    while (true) {
        const std::optional<std::uint32_t> head = longword("an external entry");
        if (!head) {
            return false;
        }
        if (*head == 0) {
            return true;
        }
        // The head packs the entry type in its top byte and the name length in longwords in the
        // other three: 0x82000002 is a common reference with an 8-byte name field.
        const auto type = static_cast<std::uint8_t>(*head >> 24);
        const std::optional<ByteView> name_bytes = longwords(*head & 0xFFFFFFu, "symbol name");
        if (!name_bytes) {
            return false;
        }
        const std::string_view name = zero_terminated_name(*name_bytes);
        if (type != hunk_ext_common) {
            return fail(fmt::format("hunk external entry of type {:#04x} for '{}' cannot be "
                                    "linked (only common references can)",
                                    type, name));
        }
        if (name.empty()) {
            // Stepping back over the name field makes the message point at where the name should
            // start.
            return fail(fmt::format("hunk common reference at byte {} has no name",
                                    position_ - name_bytes->size()));
        }
        const std::optional<std::uint32_t> size = longword("a common size");
        // The count is not read once the size has failed, so a truncated entry is reported once.
        const std::optional<std::uint32_t> count = size ? longword("a reference count")
                                                        : std::nullopt;
        if (!count) {
            return false;
        }
        if (std::uint64_t{*size} * 4 > 0xFFFFFFFFu) {
            return fail(fmt::format("hunk common '{}' of {} longwords is too large", name, *size));
        }
        const std::optional<ByteView> offsets = longwords(*count, "reference list");
        if (!offsets) {
            return false;
        }
        // The proposed index is the current symbol count, which is the slot the push_back below
        // fills. For a known name try_emplace keeps the stored index.
        auto [entry, fresh] =
            commons_.try_emplace(name, static_cast<std::uint32_t>(object_.symbols.size()));
        if (fresh) {
            LinkSymbol symbol;
            symbol.name = name;
            symbol.kind = LinkSymbolKind::Common;
            symbol.binding = SymbolBinding::Global;
            // For a common, value carries the alignment in bytes, not an address.
            symbol.value = hunk_common_align;
            symbol.size = *size * 4;
            object_.symbols.push_back(symbol);
        } else {
            LinkSymbol& symbol = object_.symbols[entry->second];
            // References may state different sizes for one common and the largest wins: 2
            // longwords, then 5, give 20 bytes.
            symbol.size = std::max(symbol.size, *size * 4);
        }
        for (std::uint64_t k = 0; k < *count; ++k) {
            const std::uint32_t offset = fs::load_be32(offsets->data() + 4 * k);
            // The whole four-byte field must fit: in a 12-byte hunk offset 8 passes and 9 fails.
            // The 64-bit sum stops an offset near 0xFFFFFFFF from wrapping past the test, which
            // guards the addend read below.
            if (std::uint64_t{offset} + 4 > patched.size) {
                return fail(fmt::format("hunk reference to '{}' at {} offset {} lies outside "
                                        "the hunk",
                                        name, patched.name, offset));
            }
            LinkReloc reloc;
            reloc.kind = RelocType::Abs32;
            reloc.raw_type = static_cast<std::uint8_t>(RelocType::Abs32);
            reloc.section = section;
            reloc.offset = offset;
            reloc.symbol = entry->second;
            // The field is read as signed, so a stored 0xFFFFFFFC becomes an addend of -4.
            reloc.addend = static_cast<std::int32_t>(fs::load_be32(patched.data.data() + offset));
            object_.relocs.push_back(reloc);
        }
    }
}

} // namespace

bool is_hunk_image(ByteView bytes) {
    // The size test comes first so that a short input is not read past its end. A match covers the
    // first longword alone; the parse can still fail later.
    return bytes.size() >= 4 && fs::load_be32(bytes.data()) == hunk_unit_id;
}

std::optional<LinkObject> read_hunk_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics) {
    // Each call gets a fresh reader, because position_, seen_ and commons_ are not reset by read.
    return HunkReader(bytes, name, diagnostics).read();
}

} // namespace link_core
