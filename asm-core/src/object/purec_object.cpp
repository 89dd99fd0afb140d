/*
 * Writes and reads Pure C objects and converts them to ELF. An object is an image of text and
 * data, a stream of 4-byte records that mark positions in it, and a table of names that records
 * refer to by index. The writer collects names and positions, numbers the names, then sorts the
 * records by offset and stores the distances between them. The reader adds the distances up again,
 * collects definitions and references, and binds references once the whole stream is known.
 * Addends live in the image fields, not in the records, so both directions must treat those fields
 * alike.
 */
#include "asm-core/src/object/purec_object.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "fs/src/big_endian.hpp"
#include "fs/src/utf8.hpp"

namespace asm_core {

namespace {

constexpr std::uint32_t purec_magic = 0x4EFA001C;
constexpr std::uint32_t purec_header_bytes = 32;
constexpr std::string_view purec_container = "Pure C object";
// Serves both as the name field of records that name nothing and as the mark of a section without
// a table entry. It cannot clash with a real index, because those stay below 0x8000.
constexpr std::uint16_t purec_no_name = 0xFFFF;
// Definitions at this index and above are ignored by readers, so the table
// may hold no more entries than this.
constexpr std::uint16_t purec_first_ignored_index = 0x8000;
// A table entry begins with a single length byte.
constexpr std::size_t purec_longest_name = 255;

// Record kinds of the stream. The reader accepts more than the writer emits: the old export, the
// other start, the two alternative 16-bit kinds and the 8-bit kind are only read.
enum PureCKind : std::uint8_t {
    purec_end = 1,
    purec_extension = 2,
    purec_text_start = 3,
    purec_data_start = 4,
    purec_bss_start = 5,
    purec_other_start = 6,
    purec_export_old = 7,
    purec_export = 8,
    purec_section_name = 9,
    purec_local = 10,
    purec_abs32 = 11,
    purec_abs16 = 12,
    purec_pc32 = 13,
    purec_pc16 = 14,
    purec_pc16_alt = 16,
    purec_pc16_alt2 = 17,
    purec_pc8 = 18,
};

// `value` holds the name index or offset that purec_error_text prints for two of the kinds; for
// the others it stays 0 and is not shown.
PureCError purec_error(PureCError::Kind kind, std::uint32_t value = 0) {
    PureCError error;
    error.kind = kind;
    error.value = value;
    return error;
}

// Maps to the four kinds the writer can emit. Anything else, Pc8 included, gives nullopt, and
// write_purec_object turns that into a refusal.
std::optional<std::uint8_t> purec_reloc_kind(RelocKind kind) {
    switch (kind) {
    case RelocKind::Abs32: return purec_abs32;
    case RelocKind::Abs16: return purec_abs16;
    case RelocKind::Pc32: return purec_pc32;
    case RelocKind::Pc16: return purec_pc16;
    default: return std::nullopt;
    }
}

// Accepts ASCII letters, digits and underscores, with no digit in front. The ranges are spelled
// out, so the result does not depend on the locale. A symbol whose name fails gets no definition
// record.
bool is_purec_identifier(std::string_view name) {
    const auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (name.empty() || !letter(name.front())) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A record before encoding, with its absolute offset. The distance to its predecessor can only be
// worked out after sorting, when the predecessor is known.
struct PureCRecord {
    std::uint32_t offset = 0;
    std::uint8_t order = 0;  // section start, section name, definition, reference, end
    std::uint16_t name = purec_no_name;
    std::uint8_t kind = 0;
};

// `offset` counts from the start of the image, with data placed after text and bss after data; it
// is not relative to the symbol's own section.
struct PureCDefinition {
    std::string_view name;
    std::uint32_t offset = 0;
    bool exported = false;
};

// The section entries of the name table: text always, data and bss when the
// section has bytes or something refers to it or lies in it.
struct PureCSectionEntries {
    std::uint16_t text = purec_no_name;
    std::uint16_t data = purec_no_name;
    std::uint16_t bss = purec_no_name;
};

// Stores the addend big-endian across the width of the field: -2 in a 2-byte field gives FF FE.
// The position is computed in 64 bits, so it cannot wrap, and bytes beyond the image are not
// written.
void store_purec_addend(std::vector<std::uint8_t>& image, const SectionReloc& reloc) {
    const std::uint32_t width = reloc_field_width(reloc.kind);
    const auto value = static_cast<std::uint32_t>(reloc.addend);
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint64_t at = std::uint64_t{reloc.offset} + i;
        if (at < image.size()) {
            image[at] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        }
    }
}

void append_purec_record(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint8_t distance,
                         std::uint16_t name) {
    out.push_back(kind);
    out.push_back(distance);
    fs::append_be16(out, name);
}

} // namespace

std::string purec_error_text(const PureCError& error) {
    switch (error.kind) {
    case PureCError::Kind::BadMagic: return "not a Pure C object (bad magic)";
    case PureCError::Kind::Truncated: return "truncated Pure C object";
    case PureCError::Kind::BadNameIndex:
        return fmt::format("Pure C fixup references bad name index {}", error.value);
    case PureCError::Kind::OffsetOutOfRange:
        return fmt::format("Pure C relocation offset {} out of range", error.value);
    case PureCError::Kind::BssContent: return "Pure C object with BSS image content unsupported";
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_purec_object(const AssembledObject& object) {
    const SymbolTable& symbols = object.symbols;
    // Copies, because the addends are stored into them before they are written out.
    std::vector<std::uint8_t> text = section_image_copy(object.text);
    std::vector<std::uint8_t> data = section_image_copy(object.data);
    const auto text_size = static_cast<std::uint32_t>(text.size());
    const auto data_size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t image_size = text_size + data_size;
    const std::uint32_t bss_size =
        static_cast<std::uint32_t>(object.bss.bytes.size()) + object.bss.pending;

    bool data_entry = data_size != 0;
    bool bss_entry = bss_size != 0;
    // The indices stay 0 until all names are in, since an index is the name's rank in the sorted
    // map and each insertion could shift it. The keys are views into the object.
    std::map<std::string_view, std::uint16_t> names;
    std::vector<PureCDefinition> definitions;
    for (const auto& [name, symbol] : symbols.symbols) {
        if (symbol.placeholder || !is_purec_identifier(name)) {
            continue;
        }
        names.emplace(name, 0);
        std::uint32_t offset = static_cast<std::uint32_t>(symbol.value);
        switch (symbol.section.kind) {
        case SymSectionKind::Absolute:
        case SymSectionKind::External:
            // No address of this object: a local one is left out, an
            // exported one would leave its importers unresolved.
            if (symbol.exported) {
                return object_write_failure(
                    purec_container,
                    fmt::format("exported symbol '{}' has no address in this object, and a "
                                "Pure C object defines names only at addresses",
                                name));
            }
            continue;
        case SymSectionKind::Data:
            // Positions run on through the sections. With 10 bytes of text and 6 of data, offset 2
            // in data becomes 12 and offset 4 in bss becomes 20.
            offset += text_size;
            // A label may lie in a section without bytes, and the section still needs its start
            // record then.
            data_entry = true;
            break;
        case SymSectionKind::Bss:
            offset += image_size;
            bss_entry = true;
            break;
        case SymSectionKind::Text:
        case SymSectionKind::Named: break;
        }
        definitions.push_back({name, offset, symbol.exported});
    }
    for (const Section* section : {&object.text, &object.data}) {
        for (const SectionReloc& reloc : section->relocs) {
            if (auto name = reloc_target_name(reloc)) {
                // A target needs a table entry even if this object does not define it. For a name
                // already collected, emplace changes nothing.
                names.emplace(*name, 0);
            } else if (reloc.target_section == SymSection::data()) {
                data_entry = true;
            } else if (reloc.target_section == SymSection::bss()) {
                bss_entry = true;
            }
        }
    }

    // The extra 1 is the text entry, which is written in all cases.
    const std::size_t entry_count = names.size() + 1 + (data_entry ? 1 : 0) + (bss_entry ? 1 : 0);
    // Exactly 32768 entries are still accepted, as the highest index is then 0x7FFF. The check
    // also keeps next_index from overflowing its 16 bits.
    if (entry_count > purec_first_ignored_index) {
        return object_write_failure(purec_container, "more than 32768 name-table entries");
    }
    std::uint16_t next_index = 0;
    for (auto& [name, index] : names) {
        if (name.size() > purec_longest_name) {
            return object_write_failure(
                purec_container, fmt::format("name '{}' is longer than 255 bytes", name));
        }
        // Indices follow map order, and the table further down is written in that same order. The
        // two loops must stay in step, or records would refer to the wrong names.
        index = next_index++;
    }
    // Section entries follow the names. With three names text gets 3, data 4 and bss 5; without a
    // data entry bss gets 4.
    PureCSectionEntries entries;
    entries.text = next_index++;
    if (data_entry) entries.data = next_index++;
    if (bss_entry) entries.bss = next_index++;

    // Records are gathered in whatever order is convenient here and put in order by the sort
    // below.
    std::vector<PureCRecord> records;
    records.push_back({0, 0, purec_no_name, purec_text_start});
    records.push_back({0, 1, entries.text, purec_section_name});
    for (const PureCDefinition& definition : definitions) {
        records.push_back({definition.offset, 2, names.at(definition.name),
                           definition.exported ? purec_export : purec_local});
    }
    const std::pair<const Section*, std::vector<std::uint8_t>*> parts[] = {
        {&object.text, &text}, {&object.data, &data}};
    for (const auto& [section, image] : parts) {
        // Relocation offsets count from their own section, while the stream counts through the
        // whole image, so those of data are moved up by the text size.
        const std::uint32_t base = section == &object.text ? 0 : text_size;
        for (const SectionReloc& reloc : section->relocs) {
            const auto kind = purec_reloc_kind(reloc.kind);
            if (!kind) {
                return object_write_failure(
                    purec_container, fmt::format("relocation {} has no Pure C object encoding",
                                                 reloc_kind_name(reloc.kind)));
            }
            std::uint16_t index = purec_no_name;
            if (auto name = reloc_target_name(reloc)) {
                index = names.at(*name);
            } else {
                // A reference without a name goes through its section's entry;
                // a named section has none.
                const SymSection target = reloc.target_section.value_or(SymSection::text());
                index = target == SymSection::text()   ? entries.text
                        : target == SymSection::data() ? entries.data
                        : target == SymSection::bss()  ? entries.bss
                                                       : purec_no_name;
            }
            // This is reached when the target section has no entry in the table. Writing 0xFFFF
            // would produce a reference that read_purec_object rejects with the same error.
            if (index == purec_no_name) {
                return object_write_failure(
                    purec_container,
                    purec_error_text(purec_error(PureCError::Kind::BadNameIndex, purec_no_name)));
            }
            // The record has room for a kind, a distance and a name index only, so the addend has
            // to travel in the image field itself.
            store_purec_addend(*image, reloc);
            records.push_back({reloc.offset + base, 3, index, *kind});
        }
    }
    if (data_entry) {
        records.push_back({text_size, 0, purec_no_name, purec_data_start});
        records.push_back({text_size, 1, entries.data, purec_section_name});
    }
    if (bss_entry) {
        records.push_back({image_size, 0, purec_no_name, purec_bss_start});
        records.push_back({image_size, 1, entries.bss, purec_section_name});
    }
    // The end record lies after bss, which is the only place the bss size is expressed. With an
    // image of 16 bytes and 8 of bss the start is at 16 and the end at 24, and the reader
    // subtracts the two.
    records.push_back({image_size + bss_size, 4, purec_no_name, purec_end});
    // Distances are unsigned and only lead forward, so offsets must ascend. `order` and the name
    // index settle ties, and the stable sort keeps insertion order for what is still equal.
    std::stable_sort(records.begin(), records.end(), [](const PureCRecord& a, const PureCRecord& b) {
        return std::tie(a.offset, a.order, a.name) < std::tie(b.offset, b.order, b.name);
    });

    std::vector<std::uint8_t> stream;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PureCRecord& record = records[i];
        // The first record is the text start at offset 0, so it has no distance to cover.
        const std::uint32_t distance = i == 0 ? 0 : record.offset - previous;
        // One byte holds distances up to 255. Beyond that an extension record carries the upper 24
        // bits: 0x1234 is sent as an extension with 00 00 12, and the record itself then holds 34.
        if (distance > 0xFF) {
            stream.push_back(purec_extension);
            stream.push_back(static_cast<std::uint8_t>(distance >> 24));
            stream.push_back(static_cast<std::uint8_t>(distance >> 16));
            stream.push_back(static_cast<std::uint8_t>(distance >> 8));
        }
        append_purec_record(stream, record.kind, static_cast<std::uint8_t>(distance), record.name);
        previous = record.offset;
    }

    std::vector<std::uint8_t> table;
    for (const auto& [name, index] : names) {
        table.push_back(static_cast<std::uint8_t>(name.size()));
        table.insert(table.end(), name.begin(), name.end());
    }
    // Section entries have empty names, a lone zero length byte each. The difference is their
    // number, from 1 to 3.
    table.insert(table.end(), next_index - names.size(), 0);
    // Keeps the table at an even length; the pad byte is included in the size the header gives.
    if (table.size() % 2 != 0) {
        table.push_back(0);
    }

    std::vector<std::uint8_t> out;
    fs::append_be32(out, purec_magic);
    fs::append_be32(out, image_size);
    fs::append_be32(out, static_cast<std::uint32_t>(stream.size()));
    fs::append_be32(out, static_cast<std::uint32_t>(table.size()));
    // Four longwords and these 16 zero bytes make up the 32-byte header that the reader skips to
    // reach the image.
    out.insert(out.end(), 16, 0);
    for (const auto* part : {&text, &data, &stream, &table}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

namespace {

enum class PureCPlace : std::uint8_t { Text, Data, Bss };

// Where a name was defined. `offset` is the running stream offset; section_start in the reader
// makes it relative to its section.
struct PureCMark {
    PureCPlace place = PureCPlace::Text;
    std::uint32_t offset = 0;
    bool exported = false;
};

// A reference as read, not yet bound. `name` is an index into the table, which may turn out to be
// invalid when the reference is resolved.
struct PureCReference {
    std::uint32_t offset = 0;
    RelocKind kind = RelocKind::Abs32;
    std::uint16_t name = 0;
};

// Folds the three 16-bit pc-relative kinds into one. Unknown kinds give nullopt, and the reader
// then passes over the record.
std::optional<RelocKind> purec_reference_kind(std::uint8_t kind) {
    switch (kind) {
    case purec_abs32: return RelocKind::Abs32;
    case purec_abs16: return RelocKind::Abs16;
    case purec_pc32: return RelocKind::Pc32;
    case purec_pc16:
    case purec_pc16_alt:
    case purec_pc16_alt2: return RelocKind::Pc16;
    case purec_pc8: return RelocKind::Pc8;
    default: return std::nullopt;
    }
}

SymSection purec_sym_section(PureCPlace place) {
    switch (place) {
    case PureCPlace::Data: return SymSection::data();
    case PureCPlace::Bss: return SymSection::bss();
    case PureCPlace::Text: break;
    }
    return SymSection::text();
}

// Splits the name table into its entries; an entry running past the table is
// cut at its end, and a pad byte reads as one more empty entry.
std::vector<std::string> split_purec_names(std::span<const std::uint8_t> table) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < table.size()) {
        // `at` is below the table size here, so the subtraction cannot underflow. A table of 03
        // 'a' 'b' yields the single entry "ab".
        const std::size_t length = std::min<std::size_t>(table[at], table.size() - at - 1);
        names.push_back(fs::utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(table.data() + at + 1), length)));
        // Advances by at least one byte even for an empty entry, so the loop ends.
        at += 1 + length;
    }
    return names;
}

} // namespace

std::expected<PureCObject, PureCError> read_purec_object(std::span<const std::uint8_t> bytes) {
    // Only the first two bytes are compared, although the writer emits a four-byte magic.
    if (bytes.size() < 2 || bytes[0] != 0x4E || bytes[1] != 0xFA) {
        return std::unexpected(purec_error(PureCError::Kind::BadMagic));
    }
    // Sixteen bytes are what the three size fields need. An input shorter than the full header is
    // caught below, where the stream would start beyond its end.
    if (bytes.size() < 16) {
        return std::unexpected(purec_error(PureCError::Kind::Truncated));
    }
    const auto image_size = static_cast<std::int32_t>(fs::load_be32(bytes.data() + 4));
    const auto stream_size = static_cast<std::int32_t>(fs::load_be32(bytes.data() + 8));
    const auto table_size = static_cast<std::int32_t>(fs::load_be32(bytes.data() + 12));
    // Sums are made in 64 bits, so large header values cannot overflow before they are compared
    // with the input size.
    const std::int64_t stream_at = std::int64_t{purec_header_bytes} + image_size;
    const std::int64_t table_at = stream_at + stream_size;
    const auto input_size = static_cast<std::int64_t>(bytes.size());
    // A negative stream size shows up as table_at lying before stream_at. The table size is not
    // part of this test; it is looked at separately below.
    if (image_size < 0 || stream_at > input_size || table_at < stream_at || table_at > input_size) {
        return std::unexpected(purec_error(PureCError::Kind::Truncated));
    }
    std::vector<std::string> names;
    // An empty table, or one running past the input, leaves the list empty instead of failing. A
    // definition record with an index below 0x8000 then ends in BadNameIndex.
    if (table_size > 0 && table_at + table_size <= input_size) {
        names = split_purec_names(bytes.subspan(static_cast<std::size_t>(table_at),
                                                static_cast<std::size_t>(table_size)));
    }

    const auto image = bytes.subspan(purec_header_bytes, static_cast<std::size_t>(image_size));
    // Cuts the stream to whole records, 10 bytes to 8, so the loop can read all four bytes of each
    // record without another check.
    const auto stream = bytes.subspan(static_cast<std::size_t>(stream_at),
                                      static_cast<std::size_t>(stream_size) & ~std::size_t{3});
    const auto size = static_cast<std::uint32_t>(image_size);

    std::unordered_map<std::uint16_t, PureCMark> definitions;
    // Sections by the index of their unnamed table entry. References to such an index are bound to
    // the section itself.
    std::unordered_map<std::uint16_t, PureCPlace> section_marks;
    std::vector<PureCReference> references;
    std::vector<std::uint16_t> definition_order;
    std::optional<std::uint32_t> data_start;
    std::optional<std::uint32_t> bss_start;
    PureCPlace current = PureCPlace::Text;
    std::uint32_t offset = 0;
    std::uint32_t extension = 0;
    bool first = true;
    for (std::size_t at = 0; at < stream.size(); at += 4) {
        const std::uint8_t kind = stream[at];
        // An extension only sets the upper bits for the record after it. It neither moves the
        // offset nor counts as the first record.
        if (kind == purec_extension) {
            extension = std::uint32_t{stream[at + 1]} << 24 | std::uint32_t{stream[at + 2]} << 16 |
                        std::uint32_t{stream[at + 3]} << 8;
            continue;
        }
        // The first record fixes offset 0 whatever distance it holds. Later ones add their
        // distance byte joined with the upper bits of a preceding extension.
        if (!first) {
            offset += extension | stream[at + 1];
        }
        first = false;
        // The upper bits apply to one record only; left in place they would be added again for the
        // next.
        extension = 0;
        const std::uint16_t index = fs::load_be16(stream.data() + at + 2);
        switch (kind) {
        case purec_end: break;
        case purec_text_start:
        case purec_other_start: current = PureCPlace::Text; continue;
        case purec_data_start:
            // Only the first start fixes the boundary between text and data. A repeated one just
            // switches the current section.
            if (!data_start) data_start = offset;
            current = PureCPlace::Data;
            continue;
        case purec_bss_start:
            if (!bss_start) bss_start = offset;
            current = PureCPlace::Bss;
            continue;
        case purec_export_old:
        case purec_export:
        case purec_section_name:
        case purec_local: {
            if (index >= purec_first_ignored_index) {
                continue;
            }
            if (index >= names.size()) {
                return std::unexpected(purec_error(PureCError::Kind::BadNameIndex, index));
            }
            // Unnamed entries stand for sections, as the writer emits them, so only a section-name
            // record gives them a meaning.
            if (names[index].empty()) {
                if (kind == purec_section_name) {
                    section_marks[index] = current;
                }
                continue;
            }
            // A repeated definition keeps its first place in the order but takes the position and
            // export state of the last record.
            auto [entry, fresh] = definitions.try_emplace(index);
            if (fresh) {
                definition_order.push_back(index);
            }
            entry->second = {current, offset, kind == purec_export || kind == purec_export_old};
            continue;
        }
        default:
            // References are only collected here, because the definition or section mark they need
            // may come later in the stream.
            if (auto reference = purec_reference_kind(kind)) {
                references.push_back({offset, *reference, index});
            }
            continue;
        }
        break;  // the end record
    }

    PureCObject object;
    // Without a data start the whole image counts as text. A start beyond the image would make the
    // split below run past its end, so it is refused.
    const std::uint32_t text_size = data_start.value_or(size);
    if (text_size > size) {
        return std::unexpected(purec_error(PureCError::Kind::Truncated));
    }
    object.text.assign(image.begin(), image.begin() + text_size);
    object.data.assign(image.begin() + text_size, image.end());
    // `offset` still holds the position of the last record read, normally the end record, which
    // closes the bss.
    if (bss_start && offset >= *bss_start) {
        object.bss_size = offset - *bss_start;
    }
    const auto section_start = [&](PureCPlace place) -> std::uint32_t {
        switch (place) {
        case PureCPlace::Data: return text_size;
        case PureCPlace::Bss: return bss_start.value_or(0);
        case PureCPlace::Text: break;
        }
        return 0;
    };

    for (const PureCReference& reference : references) {
        if (reference.offset > size) {
            return std::unexpected(
                purec_error(PureCError::Kind::OffsetOutOfRange, reference.offset));
        }
        const std::uint32_t width = reloc_field_width(reference.kind);
        std::uint32_t field = 0;
        for (std::uint32_t b = 0; b < width; ++b) {
            const std::uint64_t pos = std::uint64_t{reference.offset} + b;
            // Bytes beyond the image read as zero, the counterpart of store_purec_addend, which
            // does not write them.
            field = field << 8 | (pos < size ? image[pos] : 0u);
        }
        // Narrow fields are sign-extended: FF FE in a 2-byte field becomes -2. A 4-byte field is
        // taken as it is.
        std::uint32_t addend = width == 2   ? static_cast<std::uint32_t>(static_cast<std::int16_t>(field))
                               : width == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(field))
                                            : field;
        SectionReloc reloc;
        reloc.kind = reference.kind;
        // A name defined in this object is turned into a section reference, so local names need
        // not survive. With data starting at 10, a definition at 14 and a field of 2, the result
        // is data with addend 6.
        if (auto definition = definitions.find(reference.name); definition != definitions.end()) {
            const PureCMark& mark = definition->second;
            reloc.target_section = purec_sym_section(mark.place);
            addend += mark.offset - section_start(mark.place);
        } else if (auto marked = section_marks.find(reference.name); marked != section_marks.end()) {
            // The field already counts from the start of the section, as the writer stored it, so
            // the addend needs no correction.
            reloc.target_section = purec_sym_section(marked->second);
        } else if (reference.name >= names.size() || names[reference.name].empty()) {
            // Past the table, in the range readers ignore, or naming nothing:
            // there is no target to bind the field to.
            return std::unexpected(purec_error(PureCError::Kind::BadNameIndex, reference.name));
        } else {
            // The name is in the table but has no definition here, so the reference stays symbolic
            // for the linker to resolve.
            reloc.symbol = names[reference.name];
        }
        reloc.addend = static_cast<std::int32_t>(addend);
        // Undoes the writer's shift: an offset at or above the text size belongs to data and is
        // made relative to it again.
        if (reference.offset < text_size) {
            reloc.offset = reference.offset;
            object.text_relocs.push_back(std::move(reloc));
        } else {
            reloc.offset = reference.offset - text_size;
            object.data_relocs.push_back(std::move(reloc));
        }
    }

    // Walks the recorded order rather than the hash map, whose iteration order is unspecified.
    // Only exported names become symbols, since references to local ones have already been bound
    // to sections.
    for (std::uint16_t index : definition_order) {
        const PureCMark& mark = definitions.at(index);
        if (mark.exported) {
            object.symbols.push_back(
                {names[index], purec_sym_section(mark.place), mark.offset - section_start(mark.place)});
        }
    }
    // Sorted by name, with equal names left in the order the stream first defined them.
    std::stable_sort(object.symbols.begin(), object.symbols.end(),
                     [](const PureCSymbol& a, const PureCSymbol& b) { return a.name < b.name; });
    return object;
}

// Reads the object and hands its parts to the ELF writer. A read failure is passed on unchanged,
// before any output is made.
std::expected<std::vector<std::uint8_t>, PureCError>
convert_purec_to_elf(std::span<const std::uint8_t> bytes) {
    auto object = read_purec_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    ObjectContents contents;
    contents.text.bytes = std::move(object->text);
    contents.text.relocs = std::move(object->text_relocs);
    contents.data.bytes = std::move(object->data);
    contents.data.relocs = std::move(object->data_relocs);
    // The bss goes over as a count of pending bytes, so no zero bytes are allocated for it here.
    contents.bss.pending = object->bss_size;
    for (const PureCSymbol& symbol : object->symbols) {
        insert_symbol(contents.symbols, symbol.name, static_cast<std::int32_t>(symbol.value),
                      symbol.section, true);
    }
    return write_elf_object(contents.view(), false, false);
}

} // namespace asm_core
