/*
 * Turns the bytes of a big-endian a.out object into a LinkObject with text, data and bss as
 * sections 0, 1 and 2. The input is laid out as header, text, data, text relocations, data
 * relocations, symbols and strings, and each part is found by adding up the sizes before it.
 * read() checks the header and that sum first, then builds the sections, the symbols and the
 * relocations in that order. Relocations come last because they need the section bytes and the
 * symbol index table filled by read_symbols.
 */
#include "link-core/src/aout_reader.hpp"

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint64_t aout_header_size = 32;
constexpr std::uint64_t aout_symbol_size = 12;
constexpr std::uint64_t aout_reloc_size = 8;
constexpr std::uint8_t aout_external = 0x01;
constexpr std::uint8_t aout_type_mask = 0x1E;
constexpr std::uint8_t aout_absolute = 0x02;
constexpr std::uint8_t aout_reloc_pc = 0x80;
constexpr std::uint8_t aout_reloc_external = 0x10;

class AoutReader : ForeignReader {
public:
    AoutReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : ForeignReader(bytes, name, diagnostics) {}

    std::optional<LinkObject> read();

private:
    void read_symbols(LinkObject& object);
    bool read_relocations(LinkObject& object);

    // Kept in 64 bits although the header fields have 32, so that sums of them cannot wrap.
    std::uint64_t text_size_ = 0;
    std::uint64_t data_size_ = 0;
    std::uint64_t symbol_size_ = 0;
    std::uint64_t text_relocs_ = 0;
    std::uint64_t data_relocs_ = 0;
    // The symbol index of each entry an external relocation may name.
    std::vector<std::uint32_t> entry_symbol_;
};

std::optional<LinkObject> AoutReader::read() {
    if (bytes_.size() < aout_header_size) {
        fail("VBCC DRI file too short");
        return std::nullopt;
    }
    // Only the low half of the first header word is compared; bytes 0 and 1 are not looked at.
    const std::uint16_t magic = fs::load_be16(bytes_.data() + 2);
    if (magic != 0x0107) {
        fail(fmt::format("not an a.out OMAGIC object (magic_lo {:#06x})", magic));
        return std::nullopt;
    }
    text_size_ = fs::load_be32(bytes_.data() + 4);
    data_size_ = fs::load_be32(bytes_.data() + 8);
    const std::uint32_t bss_size = fs::load_be32(bytes_.data() + 12);
    symbol_size_ = fs::load_be32(bytes_.data() + 16);
    text_relocs_ = fs::load_be32(bytes_.data() + 24);
    data_relocs_ = fs::load_be32(bytes_.data() + 28);
    // bss_size is left out because bss takes no bytes in the file. Later offsets into the tables
    // rely on this check.
    const std::uint64_t end =
        aout_header_size + text_size_ + data_size_ + text_relocs_ + data_relocs_ + symbol_size_;
    if (bytes_.size() < end) {
        fail(fmt::format("VBCC DRI sections exceed file size (need {}, have {})", end,
                         bytes_.size()));
        return std::nullopt;
    }
    // Only a warning: the entry count rounds down, so a size of 30 gives two entries and leaves 6
    // bytes unread. The strings still start after the full size.
    if (symbol_size_ % aout_symbol_size != 0) {
        push_link_warning(diagnostics_, name_,
                          fmt::format("VBCC DRI sym_size {} not a multiple of 12", symbol_size_));
    }
    LinkObject object = make_three_section_object(
        bytes_.subspan(aout_header_size, text_size_),
        bytes_.subspan(aout_header_size + text_size_, data_size_), bss_size,
        static_cast<std::uint32_t>(aout_header_size), name_);
    read_symbols(object);
    if (!read_relocations(object)) {
        return std::nullopt;
    }
    return object;
}

void AoutReader::read_symbols(LinkObject& object) {
    const std::uint64_t symbols_at =
        aout_header_size + text_size_ + data_size_ + text_relocs_ + data_relocs_;
    // The string table runs to the end of the input and may be empty. An entry whose name offset
    // lies outside it keeps its default name.
    const ByteView strings = bytes_.subspan(symbols_at + symbol_size_);
    const std::uint64_t count = symbol_size_ / aout_symbol_size;
    entry_symbol_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes_.data() + symbols_at + i * aout_symbol_size;
        const std::uint32_t strx = fs::load_be32(entry);
        const std::uint8_t type = entry[4];
        const std::uint32_t value = fs::load_be32(entry + 8);
        LinkSymbol symbol;
        if (strx < strings.size()) {
            symbol.name = zero_terminated_name(strings.subspan(strx));
        }
        symbol.binding =
            (type & aout_external) != 0 ? SymbolBinding::Global : SymbolBinding::Local;
        // Symbol values count from the start of text on through data and bss, while the object
        // wants offsets within a section. With 0x100 bytes of text and 0x40 of data, a bss value
        // of 0x150 becomes 0x10. A value below the base becomes 0 instead of wrapping.
        const auto below = [](std::uint64_t v, std::uint64_t base) {
            return static_cast<std::uint32_t>(v < base ? 0 : v - base);
        };
        // With the external bit ignored, type 4 is text, 6 is data and 8 is bss. Data shares bit 4
        // with text, so it is told apart by having bit 2 set as well.
        if ((type & 0x0C) != 0) {
            symbol.kind = LinkSymbolKind::Section;
            if ((type & 0x0C) == 8) {
                symbol.section = 2;
                symbol.value = below(value, text_size_ + data_size_);
            } else if ((type & 0x06) == 0x06) {
                symbol.section = 1;
                symbol.value = below(value, text_size_);
            } else {
                symbol.section = 0;
                symbol.value = value;
            }
        } else if ((type & aout_type_mask) == aout_absolute) {
            // An absolute definition keeps its value instead of becoming a
            // reference nothing may define.
            symbol.kind = LinkSymbolKind::Absolute;
            symbol.value = value;
        } else {
            // What is left is a reference to be matched by name, so it is made Global even when
            // its external bit is clear.
            symbol.binding = SymbolBinding::Global;
        }
        // Taken before the push, this is the index the symbol is about to get. It can differ from
        // i, because the object may already hold symbols. Each entry adds one element, so a
        // relocation's number can index the table directly.
        entry_symbol_.push_back(static_cast<std::uint32_t>(object.symbols.size()));
        object.symbols.push_back(symbol);
    }
}

bool AoutReader::read_relocations(LinkObject& object) {
    const std::uint64_t relocs_at = aout_header_size + text_size_ + data_size_;
    const std::uint64_t count = (text_relocs_ + data_relocs_) / aout_reloc_size;
    const std::uint64_t text_count = text_relocs_ / aout_reloc_size;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes_.data() + relocs_at + i * aout_reloc_size;
        const std::uint32_t address = fs::load_be32(entry);
        // The second word holds a 24-bit number above 8 flag bits. For 0x00000550 the number is 5
        // and the flags are 0x50: external, length code 2 and not PC-relative, so an Abs32 against
        // symbol entry 5.
        const std::uint32_t number = fs::load_be32(entry + 4) >> 8;
        const std::uint8_t flags = entry[7];
        const bool external = (flags & aout_reloc_external) != 0;
        if (external && number >= entry_symbol_.size()) {
            push_link_warning(
                diagnostics_, name_,
                fmt::format("a.out external reloc references out-of-bounds symbol index {} "
                            "(total symbols {})",
                            number, entry_symbol_.size()));
            continue;
        }
        // The code is the base-2 logarithm of the field width: 0, 1 and 2 mean 1, 2 and 4 bytes.
        // Code 3 would index past the kind tables below, so it ends the reading.
        const unsigned length_code = (flags >> 5) & 3u;
        if (length_code == 3) {
            fail("unknown a.out reloc length-code 3");
            return false;
        }
        const bool pc = (flags & aout_reloc_pc) != 0;
        static constexpr RelocType abs_kinds[] = {RelocType::Abs8, RelocType::Abs16,
                                                  RelocType::Abs32};
        static constexpr RelocType pc_kinds[] = {RelocType::Pc8, RelocType::Pc16, RelocType::Pc32};
        const RelocType kind = pc ? pc_kinds[length_code] : abs_kinds[length_code];
        const std::uint32_t width = 1u << length_code;

        std::uint16_t section = 0;
        std::uint64_t offset = address;
        // With data relocations present, the entry's place in the table tells its section and the
        // address is already relative to it. Without them, addresses may run on from text into
        // data: with 0x100 bytes of text, address 0x108 is data offset 8.
        if (data_relocs_ != 0) {
            section = i < text_count ? 0 : 1;
        } else if (address >= text_size_) {
            section = 1;
            offset = address - text_size_;
        }
        const LinkSection& patched = object.sections[section];
        std::int64_t q = 0;
        // A field reaching past the section's end is not read; q stays 0 and the relocation is
        // still added.
        if (offset + width <= patched.size) {
            const std::uint8_t* field = patched.data.data() + offset;
            // Bytes and words are sign-extended, so a word of 0xFFFC gives -4. A long stays
            // unsigned here, so the comparisons with section bases below see it as a large
            // address, not a negative one.
            q = width == 4   ? std::int64_t{fs::load_be32(field)}
                : width == 2 ? std::int64_t{static_cast<std::int16_t>(fs::load_be16(field))}
                             : std::int64_t{static_cast<std::int8_t>(field[0])};
        }

        LinkReloc reloc;
        reloc.kind = kind;
        reloc.raw_type = static_cast<std::uint8_t>(kind);
        reloc.section = section;
        reloc.offset = static_cast<std::uint32_t>(offset);
        std::int64_t addend = q;
        if (external) {
            reloc.symbol = entry_symbol_[number];
        } else {
            // The segment uses the symbol type codes, with the external bit masked off. If the
            // number names none of the three, bits 1 to 3 of the flags are tried instead.
            std::uint32_t segment = number & 0xFEu;
            if (segment != 4 && segment != 6 && segment != 8) {
                segment = flags & 0x0Eu;
            }
            if (segment == 4) {
                reloc.symbol = 0;
            } else if (segment == 6) {
                reloc.symbol = 1;
                // The stored value counts from the start of text. With 0x100 bytes of text, 0x120
                // becomes addend 0x20 against the data symbol; a value below the base is kept
                // unchanged.
                addend = q >= static_cast<std::int64_t>(text_size_)
                             ? q - static_cast<std::int64_t>(text_size_)
                             : q;
            } else if (segment == 8) {
                const auto base = static_cast<std::int64_t>(text_size_ + data_size_);
                reloc.symbol = 2;
                addend = q >= base ? q - base : q;
            } else {
                // Neither place named a segment, so the target is chosen from the stored value and
                // the section sizes.
                const SectionTarget target = section_by_range(q, text_size_, data_size_);
                reloc.symbol = target.symbol;
                addend = target.addend;
            }
        }
        // Keeps the low 32 bits, so a long of 0xFFFFFFFC, held as a large positive q until now,
        // ends up as -4.
        reloc.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend));
        object.relocs.push_back(reloc);
    }
    return true;
}

} // namespace

std::optional<LinkObject> read_aout_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics) {
    return AoutReader(bytes, name, diagnostics).read();
}

} // namespace link_core
