/*
 * Decodes a 32-bit big-endian ELF image by way of its section header table. The header check comes
 * first, because the later steps index that table without testing its bounds. The sections are
 * then sorted into known names, other allocated sections and relocation sections, and the ones
 * with contents are added to the object. Adding them records which object section each ELF header
 * became, and symbols and relocations are translated through that map, so they have to be read
 * last. Section bodies are views into the input, whose bytes must outlive the object.
 */
#include "link-core/src/elf_reader.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint32_t sht_null = 0;
constexpr std::uint32_t sht_progbits = 1;
constexpr std::uint32_t sht_rela = 4;
constexpr std::uint32_t sht_nobits = 8;
constexpr std::uint16_t shn_abs = 0xFFF1;
constexpr std::uint16_t shn_common = 0xFFF2;
constexpr std::uint8_t stt_object = 1;

struct SectionHeader {
    std::uint32_t index = 0;
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 0;
    std::uint32_t entsize = 0;
    std::string_view name_text;
};

// Holds the state of a single read: the header table's place, the headers that were picked, and
// the map from ELF sections to object sections.
class ElfReader : ForeignReader {
public:
    ElfReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : ForeignReader(bytes, name, diagnostics) {}

    std::optional<LinkObject> read();

private:
    bool check_header();
    SectionHeader header(std::uint32_t index) const;
    std::optional<ByteView> section_data(const SectionHeader& header);
    std::string_view read_c_string(ByteView table, std::uint32_t offset) const;
    void push_link_section(LinkObject& object, const SectionHeader& header, SectionClass section_class,
                           bool fetch_data);
    void read_symbols(LinkObject& object);
    void read_relocations(LinkObject& object);

    std::uint32_t shoff_ = 0;
    std::uint32_t shentsize_ = 0;
    std::uint32_t shnum_ = 0;
    std::uint32_t shstrndx_ = 0;
    std::optional<SectionHeader> text_, data_, bss_, symtab_, strtab_;
    std::vector<SectionHeader> extras_;
    std::vector<SectionHeader> relas_;
    // Indexed by ELF header number; no_section marks a header that did not become a section of the
    // object.
    std::vector<std::uint16_t> section_of_header_;
};

// The 52-byte test comes first because it covers each header field read here and in read(). A
// wrong machine number only warns, while the other mismatches end the read.
bool ElfReader::check_header() {
    if (bytes_.size() < 52) {
        fail("ELF file too short");
        return false;
    }
    if (!is_elf_image(bytes_)) {
        fail("not an ELF file (bad magic)");
        return false;
    }
    if (bytes_[4] != 1) {
        fail("not ELF32");
        return false;
    }
    if (bytes_[5] != 2) {
        fail("not big-endian ELF");
        return false;
    }
    const std::uint16_t machine = fs::load_be16(bytes_.data() + 18);
    if (machine != 4) {
        push_link_warning(diagnostics_, name_,
                          fmt::format("unexpected e_machine {:#x} (expected EM_68K 0x0004)",
                                      machine));
    }
    shoff_ = fs::load_be32(bytes_.data() + 32);
    shentsize_ = fs::load_be16(bytes_.data() + 46);
    shnum_ = fs::load_be16(bytes_.data() + 48);
    shstrndx_ = fs::load_be16(bytes_.data() + 50);
    // header() reads 40 bytes of an entry. Larger entries are accepted, since the stride between
    // them is shentsize_ itself.
    if (shentsize_ < 40) {
        fail("ELF section header entry too small");
        return false;
    }
    // Widened before adding, as the table's offset and length together can exceed 32 bits.
    const std::uint64_t table_end =
        std::uint64_t{shoff_} + std::uint64_t{shnum_} * std::uint64_t{shentsize_};
    if (shoff_ == 0 || table_end > bytes_.size()) {
        fail("ELF section header table out of bounds");
        return false;
    }
    // This also refuses an empty table: with shnum_ at 0 no index is below it.
    if (shstrndx_ >= shnum_) {
        fail("ELF shstrndx out of range");
        return false;
    }
    return true;
}

// Does no bounds check: it needs a passed check_header() and an index below shnum_. name_text
// stays empty until read() looks it up.
SectionHeader ElfReader::header(std::uint32_t index) const {
    const std::uint8_t* h = bytes_.data() + shoff_ + std::size_t{index} * shentsize_;
    SectionHeader header;
    header.index = index;
    header.name = fs::load_be32(h);
    header.type = fs::load_be32(h + 4);
    header.flags = fs::load_be32(h + 8);
    header.addr = fs::load_be32(h + 12);
    header.offset = fs::load_be32(h + 16);
    header.size = fs::load_be32(h + 20);
    header.info = fs::load_be32(h + 28);
    header.addralign = fs::load_be32(h + 32);
    header.entsize = fs::load_be32(h + 36);
    return header;
}

// An empty view and no value mean different things: a nobits section has no bytes in the file,
// which is normal, while no value means that an error has been reported.
std::optional<ByteView> ElfReader::section_data(const SectionHeader& header) {
    if (header.type == sht_nobits) {
        return ByteView{};
    }
    // In 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would wrap to 0x10 and pass; the
    // 64-bit sum does not.
    if (std::uint64_t{header.offset} + header.size > bytes_.size()) {
        fail(fmt::format("section data out of bounds (off={} size={} file={})", header.offset,
                         header.size, bytes_.size()));
        return std::nullopt;
    }
    return bytes_.subspan(header.offset, header.size);
}

// An offset past the table gives an empty name, which also covers a string table that is absent or
// unreadable.
std::string_view ElfReader::read_c_string(ByteView table, std::uint32_t offset) const {
    if (offset >= table.size()) {
        return {};
    }
    // If no zero follows, find returns npos and the name runs to the end of the table, never past
    // it.
    const std::string_view rest(reinterpret_cast<const char*>(table.data()) + offset,
                                table.size() - offset);
    return rest.substr(0, rest.find('\0'));
}

// Adds one section and notes its place for symbols and relocations. The size comes from the header
// and not from the data, so a nobits section, or one whose body could not be fetched, keeps its
// size with an empty view.
void ElfReader::push_link_section(LinkObject& object, const SectionHeader& header,
                                  SectionClass section_class, bool fetch_data) {
    LinkSection section;
    section.name = header.name_text;
    if (fetch_data && header.type != sht_nobits) {
        section.data = section_data(header).value_or(ByteView{});
    }
    section.size = header.size;
    // ELF gives 0 and 1 the same meaning, no constraint, so 0 is stored as 1.
    section.align = header.addralign == 0 ? 1 : header.addralign;
    section.flags = header.flags;
    section.entsize = header.entsize;
    section.address = header.addr;
    section.file_offset = header.type == sht_nobits ? 0 : header.offset;
    section.section_class = section_class;
    // Taken before the push, when the current count is the index the new section will get.
    section_of_header_[header.index] = static_cast<std::uint16_t>(object.sections.size());
    object.sections.push_back(section);
}

// Each 16-byte entry yields one symbol, including the null entry at 0 and entries of unused
// sections. Relocations give plain entry numbers, so leaving one out would shift the symbols
// behind it.
void ElfReader::read_symbols(LinkObject& object) {
    if (!symtab_) {
        return;
    }
    auto table = section_data(*symtab_);
    if (!table) {
        return;
    }
    ByteView names;
    if (strtab_) {
        names = section_data(*strtab_).value_or(ByteView{});
    }
    const std::size_t count = table->size() / 16;
    // Caps the memory set aside up front; a larger table still loads, with the vector growing as
    // needed.
    object.symbols.reserve(std::min<std::size_t>(count, 4096));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = table->data() + 16 * i;
        LinkSymbol symbol;
        symbol.name = read_c_string(names, fs::load_be32(e));
        symbol.value = fs::load_be32(e + 4);
        symbol.size = fs::load_be32(e + 8);
        const std::uint8_t info = e[12];
        const std::uint16_t shndx = fs::load_be16(e + 14);
        if (shndx == 0) {
            symbol.kind = LinkSymbolKind::Undefined;
        } else if (shndx == shn_abs) {
            // The low four bits of info hold the symbol type and the high four its binding: 0x11
            // is a global data object, so at an absolute index it becomes AbsoluteData.
            symbol.kind = (info & 0x0F) == stt_object ? LinkSymbolKind::AbsoluteData
                                                      : LinkSymbolKind::Absolute;
        } else if (shndx == shn_common) {
            symbol.kind = LinkSymbolKind::Common;
        } else {
            symbol.kind = LinkSymbolKind::Section;
            // The special indices were handled above. A remaining index past the table, or one
            // whose section was not taken over, gives no_section.
            symbol.section = shndx < shnum_ ? section_of_header_[shndx] : no_section;
        }
        switch (info >> 4) {
        case 1: symbol.binding = SymbolBinding::Global; break;
        case 2: symbol.binding = SymbolBinding::Weak; break;
        default: symbol.binding = SymbolBinding::Local; break;
        }
        object.symbols.push_back(symbol);
    }
}

void ElfReader::read_relocations(LinkObject& object) {
    std::size_t capacity = 0;
    for (const SectionHeader& rela : relas_) {
        // The sizes come straight from the headers and have not been checked against the file yet,
        // so they are capped per section here and in total below.
        capacity += std::min<std::size_t>(rela.size / 12, 4096);
    }
    object.relocs.reserve(std::min<std::size_t>(capacity, 65536));
    for (const SectionHeader& rela : relas_) {
        // The info field names the section to patch. If that one is not in the object, there is
        // nothing to patch and its relocations are left out.
        if (rela.info >= shnum_ || section_of_header_[rela.info] == no_section) {
            continue;
        }
        auto table = section_data(rela);
        if (!table) {
            continue;
        }
        const std::uint16_t target = section_of_header_[rela.info];
        const std::size_t count = table->size() / 12;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = table->data() + 12 * i;
            const std::uint32_t info = fs::load_be32(e + 4);
            const auto type = static_cast<std::uint8_t>(info & 0xFF);
            LinkReloc reloc;
            reloc.offset = fs::load_be32(e);
            // The upper 24 bits are the symbol number and the low 8 the type: 0x00000501 is symbol
            // 5 with type 1.
            reloc.symbol = info >> 8;
            reloc.addend = static_cast<std::int32_t>(fs::load_be32(e + 8));
            reloc.section = target;
            reloc.raw_type = type;
            // Only these numbers are cast to the enum. Others become Unsupported, with raw_type
            // keeping the number from the file.
            if (type <= 6 || type == 0x80) {
                reloc.kind = static_cast<RelocType>(type);
            } else {
                reloc.kind = RelocType::Unsupported;
            }
            object.relocs.push_back(reloc);
        }
    }
}

std::optional<LinkObject> ElfReader::read() {
    if (!check_header()) {
        return std::nullopt;
    }
    auto names = section_data(header(shstrndx_));
    if (!names) {
        return std::nullopt;
    }
    // Starts at 1 because ELF reserves header 0 as a null entry.
    for (std::uint32_t i = 1; i < shnum_; ++i) {
        SectionHeader h = header(i);
        if (h.type == sht_null) {
            continue;
        }
        // Tested for each section that is not null, even one that ends up unused, so a bad
        // alignment anywhere ends the read.
        if (h.addralign != 0 && !std::has_single_bit(h.addralign)) {
            fail(fmt::format(
                "ELF section {} has invalid alignment {:#x}; expected zero or a power of two", i,
                h.addralign));
            return std::nullopt;
        }
        h.name_text = read_c_string(*names, h.name);
        const std::string_view n = h.name_text;
        // Names are tested before types, so a section with a known name goes to its slot whatever
        // its type or flags. A later section of the same name replaces the earlier one in the
        // slot.
        if (n == ".text" || n == "CODE") {
            text_ = h;
        } else if (n == ".data" || n == "DATA") {
            data_ = h;
        } else if (n == ".bss" || n == "BSS") {
            bss_ = h;
        } else if (n == ".symtab") {
            symtab_ = h;
        } else if (n == ".strtab") {
            strtab_ = h;
        } else if ((h.type == sht_progbits || h.type == sht_nobits) && (h.flags & shf_alloc) != 0) {
            extras_.push_back(h);
        } else if (h.type == sht_rela) {
            relas_.push_back(h);
        }
    }

    LinkObject object;
    object.name = name_;
    object.entry = fs::load_be32(bytes_.data() + 24);
    object.object_type = fs::load_be16(bytes_.data() + 16);
    // Has to come before the first push_link_section(), which writes into this map by header
    // index. The sections then stand as text, data, bss and the extras in file order.
    section_of_header_.assign(shnum_, no_section);
    if (text_) push_link_section(object, *text_, SectionClass::Text, true);
    if (data_) push_link_section(object, *data_, SectionClass::Data, true);
    if (bss_) push_link_section(object, *bss_, SectionClass::Bss, false);
    for (const SectionHeader& extra : extras_) {
        SectionClass section_class = SectionClass::Other;
        // Tested first, so a section without file bytes is Bss even when it is marked executable.
        if (extra.type == sht_nobits) {
            section_class = SectionClass::Bss;
        } else if ((extra.flags & shf_execinstr) != 0) {
            section_class = SectionClass::Text;
        } else if ((extra.flags & shf_alloc) != 0) {
            section_class = SectionClass::Data;
        }
        push_link_section(object, extra, section_class, true);
    }
    read_symbols(object);
    read_relocations(object);
    return object;
}

} // namespace

// The length is tested first, so a shorter input is refused without reading a byte.
bool is_elf_image(ByteView bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
           bytes[3] == 'F';
}

std::optional<LinkObject> read_elf_object(ByteView bytes, std::string_view name,
                                          LinkDiagnostics& diagnostics) {
    return ElfReader(bytes, name, diagnostics).read();
}

} // namespace link_core
