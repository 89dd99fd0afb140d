/*
 * Writes an assembled object as a.out bytes, and turns a.out bytes back into sections, symbols and
 * relocations that go out as an ELF object. Both directions treat text, data and bss as one
 * address range starting at 0, while the assembler's own values are offsets within a section, so
 * the section sizes must be known before a symbol or relocation is converted. The writer fills the
 * symbol table first, because relocations refer to it by index, and patches addends into its
 * section copies before it emits them. The reader decodes the symbol entries before the
 * relocations for the same reason, and returns an AoutError at the first problem it finds.
 */
#include "asm-core/src/object/aout_object.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "fs/src/big_endian.hpp"
#include "fs/src/utf8.hpp"

namespace asm_core {

namespace {

constexpr std::uint32_t aout_magic = 0x00010107;
// Eight big-endian 32-bit words: magic, text, data, bss and symbol table sizes, entry point, then
// the sizes of the text and data relocations.
constexpr std::uint32_t aout_header_bytes = 32;
// The segment codes are even, which leaves bit 0 free for aout_ext: an exported text symbol has
// type 4 | 1 = 5. A relocation against a section uses the same codes as its number.
constexpr std::uint8_t aout_undefined = 0;
constexpr std::uint8_t aout_absolute = 2;
constexpr std::uint8_t aout_text = 4;
constexpr std::uint8_t aout_data = 6;
constexpr std::uint8_t aout_bss = 8;
constexpr std::uint8_t aout_ext = 1;
// Flags in the low byte of a relocation's second word. The length code sits between the two, in
// bits 5 and 6, so the three can be combined with a plain OR.
constexpr std::uint8_t aout_pcrel = 0x80;
constexpr std::uint8_t aout_extern_reloc = 0x10;

// `value` and `field` matter only to the kinds whose text prints them; the rest leave the
// defaults.
AoutError aout_error(AoutError::Kind kind, std::uint32_t value = 0, std::string field = {}) {
    AoutError error;
    error.kind = kind;
    error.value = value;
    error.field = std::move(field);
    return error;
}

// The name is borrowed, not copied, so its storage must outlive the table: write_aout_object reads
// it again when it builds the string table.
struct AoutSymbol {
    std::string_view name;
    std::uint8_t type = 0;
    std::uint32_t value = 0;
};

// The entries of the symbol table in index order, with a name lookup.
struct AoutSymbols {
    std::vector<AoutSymbol> entries;
    NameMap<std::uint32_t> index;

    // The first entry for a name wins and a repeat is ignored. The writer relies on this when it
    // adds relocation targets after the definitions: a name already listed keeps its type and
    // value. The index is taken before the push, so it equals the position of the new entry.
    void add_aout_symbol(std::string_view name, std::uint8_t type, std::uint32_t value) {
        if (index.contains(name)) {
            return;
        }
        index.emplace(std::string(name), static_cast<std::uint32_t>(entries.size()));
        entries.push_back({name, type, value});
    }
};

// Length code (0 byte, 1 word, 2 long) and PC-relative bit of a kind; none
// for the kinds a.out has no entry for.
std::optional<std::pair<std::uint8_t, bool>> aout_length(RelocKind kind) {
    switch (kind) {
    case RelocKind::Abs32: return std::pair<std::uint8_t, bool>{2, false};
    case RelocKind::Abs16: return std::pair<std::uint8_t, bool>{1, false};
    case RelocKind::Abs8: return std::pair<std::uint8_t, bool>{0, false};
    case RelocKind::Pc32: return std::pair<std::uint8_t, bool>{2, true};
    case RelocKind::Pc16: return std::pair<std::uint8_t, bool>{1, true};
    case RelocKind::Pc8: return std::pair<std::uint8_t, bool>{0, true};
    case RelocKind::GstLink:
    case RelocKind::Sub16: return std::nullopt;
    }
    return std::nullopt;
}

// Stores the low `width` bytes of `value` in big-endian order: with width 2, 0x1234 becomes 0x12
// then 0x34. Bytes that would fall past the end of the image are dropped, and the position is
// computed in 64 bits so that an offset near the 32-bit limit cannot wrap to the start.
void store_field(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t width,
                 std::uint32_t value) {
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint64_t at = std::uint64_t{offset} + i;
        if (at < image.size()) {
            image[at] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        }
    }
}

// Appends one 8-byte entry per encodable relocation to `out`. An entry has no room for an addend,
// so that goes into the relocated field of `image`, which is why the caller passes a copy of the
// section's bytes.
void encode_aout_relocs(const Section& section, std::vector<std::uint8_t>& image,
                        const AoutSymbols& symbols, std::uint32_t text_size,
                        std::uint32_t data_size, std::vector<std::uint8_t>& out) {
    for (const SectionReloc& reloc : section.relocs) {
        const auto length = aout_length(reloc.kind);
        if (!length) {
            continue;
        }
        std::uint32_t number = 0;
        bool external = false;
        auto value = static_cast<std::uint32_t>(reloc.addend);
        if (auto name = reloc_target_name(reloc)) {
            // The lookup result is used unchecked: write_aout_object has already added the target
            // name of each text and data relocation to the table, and must keep doing so before it
            // calls this.
            number = symbols.index.find(*name)->second;
            external = true;
        } else {
            // A relocation with neither a name nor a section counts as one against text. For data
            // and bss the start of the segment is added to the addend: with 0x100 bytes of text,
            // data offset 8 is stored as 0x108.
            const SymSection target = reloc.target_section.value_or(SymSection::text());
            switch (target.kind) {
            case SymSectionKind::Data:
                number = aout_data;
                value += text_size;
                break;
            case SymSectionKind::Bss:
                number = aout_bss;
                value += text_size + data_size;
                break;
            case SymSectionKind::External:
            case SymSectionKind::Absolute: number = 0; break;
            default: number = aout_text; break;
            }
        }
        // The length code is the base-2 logarithm of the field width, so codes 0, 1 and 2 give 1,
        // 2 and 4 bytes.
        store_field(image, reloc.offset, 1u << length->first, value);
        fs::append_be32(out, reloc.offset);
        // The number takes the upper 24 bits and the flags the low byte. A 32-bit absolute
        // reference to symbol 3 gives 0x300 | 0x40 | 0x10 = 0x350; a 16-bit PC-relative one to
        // text gives 0x400 | 0x80 | 0x20 = 0x4A0.
        fs::append_be32(out, number << 8 | (length->second ? aout_pcrel : 0u) |
                                 std::uint32_t{length->first} << 5 |
                                 (external ? aout_extern_reloc : 0u));
    }
}

} // namespace

std::string aout_error_text(const AoutError& error) {
    switch (error.kind) {
    case AoutError::Kind::Truncated: return "truncated a.out object";
    case AoutError::Kind::BadMagic: return "not an a.out object (bad magic)";
    case AoutError::Kind::UnknownLengthCode:
        return fmt::format("unknown a.out reloc length-code {}", error.value);
    case AoutError::Kind::BadSymbol:
        return fmt::format("a.out reloc references bad symbol {}", error.value);
    // The shift by 20 turns the limit from bytes into MiB for the message.
    case AoutError::Kind::SizeOverLimit:
        return fmt::format("a.out header declares a {} of {} bytes, over the {} MiB limit — the "
                           "object is corrupt or truncated",
                           error.field, error.value, section_size_limit >> 20);
    }
    return {};
}

std::vector<std::uint8_t> write_aout_object(const AssembledObject& object, std::uint32_t entry) {
    const SymbolTable& symbols = object.symbols;
    // Copies, because encode_aout_relocs writes addends into them while the object stays const.
    std::vector<std::uint8_t> text = section_image_copy(object.text);
    std::vector<std::uint8_t> data = section_image_copy(object.data);
    const auto text_size = static_cast<std::uint32_t>(text.size());
    const auto data_size = static_cast<std::uint32_t>(data.size());
    // Bss may hold its size as real bytes, as a pending count or as both, so the two are added.
    // Only the total is written, never any contents.
    const std::uint32_t bss_size =
        static_cast<std::uint32_t>(object.bss.bytes.size()) + object.bss.pending;

    AoutSymbols table;
    for (std::string_view name : sorted_symbol_names(symbols)) {
        const Symbol& symbol = *symbols.symbols.find(name);
        // A placeholder has no definition in the current pass. It gets an entry only if a
        // relocation names it, through the second loop below.
        if (symbol.placeholder) {
            continue;
        }
        std::uint8_t type = 0;
        auto value = static_cast<std::uint32_t>(symbol.value);
        switch (symbol.section.kind) {
        case SymSectionKind::Text:
        case SymSectionKind::Named: type = aout_text; break;
        case SymSectionKind::Data:
            type = aout_data;
            // From section offset to address in the combined range: with 0x20 bytes of text and
            // 0x10 of data, bss offset 4 becomes 0x34.
            value += text_size;
            break;
        case SymSectionKind::Bss:
            type = aout_bss;
            value += text_size + data_size;
            break;
        case SymSectionKind::External: type = aout_undefined; break;
        case SymSectionKind::Absolute:
            // An exported equate is a definition other objects link against;
            // a local one stays out of the table.
            if (!symbol.exported) {
                continue;
            }
            type = aout_absolute;
            break;
        }
        table.add_aout_symbol(name, type | (symbol.exported ? aout_ext : 0), value);
    }
    // Runs after the definitions, so only targets still without an entry are added, as undefined
    // externals with value 0.
    for (const Section* section : {&object.text, &object.data}) {
        for (const SectionReloc& reloc : section->relocs) {
            if (auto name = reloc_target_name(reloc)) {
                table.add_aout_symbol(*name, aout_undefined | aout_ext, 0);
            }
        }
    }

    std::vector<std::uint8_t> text_relocs;
    std::vector<std::uint8_t> data_relocs;
    // The table must be complete by now, and the section bytes may be written out only after both
    // calls, as these patch them.
    encode_aout_relocs(object.text, text, table, text_size, data_size, text_relocs);
    encode_aout_relocs(object.data, data, table, text_size, data_size, data_relocs);

    std::vector<std::uint8_t> out;
    fs::append_be32(out, aout_magic);
    fs::append_be32(out, text_size);
    fs::append_be32(out, data_size);
    fs::append_be32(out, bss_size);
    fs::append_be32(out, static_cast<std::uint32_t>(table.entries.size() * 12));
    fs::append_be32(out, entry);
    fs::append_be32(out, static_cast<std::uint32_t>(text_relocs.size()));
    fs::append_be32(out, static_cast<std::uint32_t>(data_relocs.size()));
    for (const auto* part : {&text, &data, &text_relocs, &data_relocs}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    // The string table opens with a 4-byte length that counts itself, so the first name has offset
    // 4. The word is reserved here and filled in once all names are appended; a lone name "ab"
    // gives 4 + 3 = 7.
    std::vector<std::uint8_t> strings(4, 0);
    for (const AoutSymbol& symbol : table.entries) {
        // Each entry is 12 bytes: name offset, type, three zero bytes, value. The offset is taken
        // before the name is appended, so it points at the name's first character.
        fs::append_be32(out, static_cast<std::uint32_t>(strings.size()));
        out.push_back(symbol.type);
        out.push_back(0);
        fs::append_be16(out, 0);
        fs::append_be32(out, symbol.value);
        strings.insert(strings.end(), symbol.name.begin(), symbol.name.end());
        strings.push_back(0);
    }
    fs::store_be32(strings.data(), static_cast<std::uint32_t>(strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

namespace {

struct AoutEntry {
    std::string name;
    std::uint8_t type = 0;
    std::uint32_t value = 0;
};

// The name at `offset` in the string table, up to a zero byte or the end of
// the input; invalid UTF-8 becomes U+FFFD.
std::string read_aout_name(std::span<const std::uint8_t> table, std::uint32_t offset) {
    // An offset equal to the table's size is allowed and gives an empty name; a larger one breaks
    // subspan's precondition, so the caller checks it first.
    const auto rest = table.subspan(offset);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    return fs::utf8_lossy(std::string_view(reinterpret_cast<const char*>(rest.data()),
                                           static_cast<std::size_t>(end - rest.begin())));
}

// The reverse of encode_aout_relocs: reads `size` / 8 entries from `at` and appends them to
// `section`, whose bytes must already be loaded because the addends come from them. Trailing bytes
// short of a whole entry are ignored.
std::expected<void, AoutError> decode_aout_relocs(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t at, std::uint64_t size,
                                                  Section& section,
                                                  const std::vector<AoutEntry>& entries,
                                                  std::uint64_t text_size,
                                                  std::uint64_t data_size) {
    for (std::uint64_t i = 0; i < size / 8; ++i) {
        const std::uint64_t entry = at + 8 * i;
        // Checked per entry, so a header that claims far more relocations than the input holds
        // stops at the first one past the end.
        if (entry + 8 > bytes.size()) {
            return std::unexpected(aout_error(AoutError::Kind::Truncated));
        }
        const std::uint32_t address = fs::load_be32(bytes.data() + entry);
        const std::uint32_t word = fs::load_be32(bytes.data() + entry + 4);
        const std::uint32_t number = word >> 8;
        const std::uint8_t flags = static_cast<std::uint8_t>(word);
        const std::uint8_t length_code = (flags >> 5) & 3u;
        // Two bits can hold 3, but the kind tables below have only three elements, so this must
        // come before they are indexed.
        if (length_code == 3) {
            return std::unexpected(aout_error(AoutError::Kind::UnknownLengthCode, 3));
        }
        static constexpr RelocKind abs_kinds[] = {RelocKind::Abs8, RelocKind::Abs16,
                                                  RelocKind::Abs32};
        static constexpr RelocKind pc_kinds[] = {RelocKind::Pc8, RelocKind::Pc16, RelocKind::Pc32};
        SectionReloc reloc;
        reloc.kind = (flags & aout_pcrel) != 0 ? pc_kinds[length_code] : abs_kinds[length_code];
        reloc.offset = address;
        const std::uint32_t width = 1u << length_code;
        std::uint32_t field = 0;
        for (std::uint32_t b = 0; b < width; ++b) {
            const std::uint64_t pos = std::uint64_t{address} + b;
            // Field bytes beyond the end of the section read as zero.
            field = field << 8 | (pos < section.bytes.size() ? section.bytes[pos] : 0u);
        }
        // Narrow fields are sign-extended, so a word of 0xFFFE is an addend of -2.
        std::int64_t addend = width == 4   ? std::int64_t{static_cast<std::int32_t>(field)}
                              : width == 2 ? std::int64_t{static_cast<std::int16_t>(field)}
                                           : std::int64_t{static_cast<std::int8_t>(field)};
        if ((flags & aout_extern_reloc) != 0) {
            if (number >= entries.size()) {
                return std::unexpected(aout_error(AoutError::Kind::BadSymbol, number));
            }
            reloc.symbol = entries[number].name;
        } else {
            const std::uint32_t low = number & 0xFFu;
            const std::uint32_t segment = low & 0xFEu;
            reloc.target_section = segment == aout_bss    ? SymSection::bss()
                                   : segment == aout_data ? SymSection::data()
                                                          : SymSection::text();
            // Takes off the segment start that the writer added: a field of 0x108 with 0x100 bytes
            // of text is data offset 8 again.
            if (low == aout_data) {
                addend -= static_cast<std::int64_t>(text_size);
            } else if (low == aout_bss) {
                addend -= static_cast<std::int64_t>(text_size + data_size);
            }
        }
        // Going through the unsigned type keeps the low 32 bits, so the result wraps as 32-bit
        // addresses do.
        reloc.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend));
        section.relocs.push_back(std::move(reloc));
    }
    return {};
}

} // namespace

std::expected<std::vector<std::uint8_t>, AoutError>
convert_aout_to_elf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || fs::load_be32(bytes.data()) != aout_magic) {
        return std::unexpected(aout_error(AoutError::Kind::BadMagic));
    }
    // Kept in 64 bits, as are the positions computed from the header, so that sums of 32-bit
    // fields cannot wrap and slip past the bounds checks.
    std::uint64_t sizes[3] = {};
    static constexpr const char* size_fields[] = {"text size", "data size", "bss size"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 4 + 4 * i;
        if (bytes.size() < at + 4) {
            return std::unexpected(aout_error(AoutError::Kind::Truncated));
        }
        const std::uint32_t size = fs::load_be32(bytes.data() + at);
        // Bss has no bytes in the input to be checked against, so this limit is the only bound on
        // its size.
        if (size > section_size_limit) {
            return std::unexpected(
                aout_error(AoutError::Kind::SizeOverLimit, size, size_fields[i]));
        }
        sizes[i] = size;
    }
    if (bytes.size() < aout_header_bytes) {
        return std::unexpected(aout_error(AoutError::Kind::Truncated));
    }
    const std::uint64_t text_size = sizes[0];
    const std::uint64_t data_size = sizes[1];
    const std::uint64_t symbol_size = fs::load_be32(bytes.data() + 16);
    const std::uint64_t text_relocs = fs::load_be32(bytes.data() + 24);
    const std::uint64_t data_relocs = fs::load_be32(bytes.data() + 28);

    const std::uint64_t relocs_at = aout_header_bytes + text_size + data_size;
    const std::uint64_t symbols_at = relocs_at + text_relocs + data_relocs;
    const std::uint64_t strings_at = symbols_at + symbol_size;
    std::vector<AoutEntry> entries;
    for (std::uint64_t i = 0; i < symbol_size / 12; ++i) {
        const std::uint64_t at = symbols_at + 12 * i;
        if (at + 12 > bytes.size()) {
            return std::unexpected(aout_error(AoutError::Kind::Truncated));
        }
        // Name offsets count from the start of the string table, its length word included. That
        // word is not read: names are bounded by the end of the input.
        const std::uint64_t name_at = strings_at + fs::load_be32(bytes.data() + at);
        if (name_at > bytes.size()) {
            return std::unexpected(aout_error(AoutError::Kind::Truncated));
        }
        entries.push_back({read_aout_name(bytes, static_cast<std::uint32_t>(name_at)),
                           bytes[at + 4], fs::load_be32(bytes.data() + at + 8)});
    }
    // The symbol loop proves nothing about the sections when there are no symbols, so their end is
    // checked here, before the iterator ranges below are formed.
    if (relocs_at > bytes.size()) {
        return std::unexpected(aout_error(AoutError::Kind::Truncated));
    }

    ObjectContents contents;
    contents.text.bytes.assign(bytes.begin() + aout_header_bytes,
                               bytes.begin() + static_cast<std::ptrdiff_t>(aout_header_bytes + text_size));
    contents.data.bytes.assign(
        bytes.begin() + static_cast<std::ptrdiff_t>(aout_header_bytes + text_size),
        bytes.begin() + static_cast<std::ptrdiff_t>(relocs_at));
    contents.bss.pending = static_cast<std::uint32_t>(sizes[2]);

    // Needs the entries and the section bytes from above: external relocations copy their name
    // from the first and addends are read from the second.
    if (auto done = decode_aout_relocs(bytes, relocs_at, text_relocs, contents.text, entries,
                                       text_size, data_size);
        !done) {
        return std::unexpected(done.error());
    }
    if (auto done = decode_aout_relocs(bytes, relocs_at + text_relocs, data_relocs,
                                       contents.data, entries, text_size, data_size);
        !done) {
        return std::unexpected(done.error());
    }

    for (const AoutEntry& entry : entries) {
        // Drops the external bit so that local and exported symbols compare alike: 5 becomes 4,
        // text.
        const std::uint8_t type = entry.type & ~aout_ext & 0xFFu;
        std::uint64_t base = 0;
        SymSection section = SymSection::text();
        if (type == aout_data) {
            base = text_size;
            section = SymSection::data();
        } else if (type == aout_bss) {
            base = text_size + data_size;
            section = SymSection::bss();
        } else if (type == aout_absolute) {
            section = SymSection::absolute();
        } else if (type != aout_text) {
            // Undefined symbols and unknown types define nothing. Relocations against them already
            // carry the name itself, so no reference is lost by leaving them out.
            continue;
        }
        // Back from an address to a section offset; a value below its segment's start becomes 0
        // rather than wrapping. When a name occurs twice, insert_symbol replaces the entry, so the
        // later one stands.
        const std::uint64_t value = entry.value < base ? 0 : entry.value - base;
        insert_symbol(contents.symbols, entry.name, static_cast<std::int32_t>(value), section,
                      (entry.type & aout_ext) != 0);
    }
    return write_elf_object(contents.view(), false, false);
}

} // namespace asm_core
