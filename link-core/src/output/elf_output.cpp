/*
 * Writes the merged link result as a relocatable big-endian 32-bit ELF file for the 68K, which
 * another linker can read. The symbol table is built first, because relocations name symbols by
 * their index in it; the input relocations are then rebased onto the merged .text and .data. Once
 * both lists are complete, the file offsets follow from the sizes, and a single zero-filled buffer
 * is written in place. The numbers 1 to 3 tie the parts together, as they are both the section
 * number and the section symbol index of .text, .data and .bss.
 */
#include "link-core/src/output/elf_output.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "fs/src/big_endian.hpp"

namespace link_core {

namespace {

constexpr std::size_t elf_header_size = 52;
constexpr std::size_t rela_entry_size = 12;
constexpr std::size_t elf_symbol_size = 16;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t linked_section_count = 9;
// Section numbers reserved by ELF: a symbol carrying one of these two refers to no section header
// of the file.
constexpr std::uint16_t linked_shn_abs = 0xFFF1;
constexpr std::uint16_t linked_shn_common = 0xFFF2;
constexpr std::uint8_t r_68k_sub16 = 128;

// One zero byte, then each name and its zero byte; the offsets below index it.
constexpr std::string_view linked_shstrtab =
    std::string_view("\0.text\0.data\0.bss\0.rela.text\0.rela.data\0.symtab\0.strtab\0.shstrtab\0",
                     66);
// The name offsets in the section headers depend on this exact layout, such as 18 for .rela.text,
// after 1 + 6 + 6 + 5 bytes. Changing the length of a name shifts all the names behind it.
static_assert(linked_shstrtab.size() == 66);

// A symbol table entry before it is laid out as 16 bytes. The info byte holds the binding in its
// upper four bits and the type in its lower four; section number 0 means undefined.
struct LinkedSymbol {
    std::uint32_t name = 0;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t info = 0;
    std::uint16_t shndx = 0;
};

// The info word holds the symbol index above the low eight bits, which are the relocation type:
// symbol 2 with type 1 is 0x201.
struct LinkedRela {
    std::uint32_t offset = 0;
    std::uint32_t info = 0;
    std::uint32_t addend = 0;
};

// The result serves as symbol index and as section number, which agree because the constructor
// below makes symbol s describe section s. It relies on the kinds counting from zero in the order
// text, data, bss.
std::uint32_t section_symbol_of(PlacementKind kind) { return static_cast<std::uint32_t>(kind) + 1; }

// Kinds without a case of their own are cast, so their enumerator values must be the type numbers
// that go into the file.
std::uint8_t linked_reloc_type(const LinkReloc& reloc) {
    switch (reloc.kind) {
    case RelocType::Sub16: return r_68k_sub16;
    case RelocType::Unsupported: return reloc.raw_type;
    default: return static_cast<std::uint8_t>(reloc.kind);
    }
}

// The symbol table after the null entry and the three section symbols, and
// the string table that names them.
class LinkedSymbols {
public:
    // The null entry and the section symbols must be pushed first to get the indices 0 to 3. Both
    // section_symbol_of and the 4 in the .symtab header, the index of the first non-local symbol,
    // depend on that.
    LinkedSymbols() {
        strtab_.assign("\0.text\0.data\0.bss\0", 18);
        symbols_.push_back({});
        for (std::uint16_t s = 1; s <= 3; ++s) {
            // Offsets of the three names in the string table set above; slot 0 is filler, as s
            // starts at 1.
            const std::uint32_t names[] = {0, 1, 7, 13};
            symbols_.push_back({names[s], 0, 0, 0x03, s});
        }
    }

    // Fills in the name offset itself, so callers leave it zero. The offset and the index are the
    // container sizes before the append, so each must be read before its container grows.
    void add(std::string_view name, LinkedSymbol symbol) {
        symbol.name = static_cast<std::uint32_t>(strtab_.size());
        strtab_.append(name);
        strtab_.push_back('\0');
        indices_.emplace(name, static_cast<std::uint32_t>(symbols_.size()));
        symbols_.push_back(symbol);
    }
    bool contains(std::string_view name) const { return indices_.contains(name); }
    std::optional<std::uint32_t> index_of(std::string_view name) const {
        auto it = indices_.find(name);
        return it == indices_.end() ? std::nullopt : std::optional(it->second);
    }
    const std::vector<LinkedSymbol>& symbols() const { return symbols_; }
    const std::string& strtab() const { return strtab_; }

private:
    std::vector<LinkedSymbol> symbols_;
    std::string strtab_;
    // The keys are views, so the name bytes must outlive this object. Section symbols are not
    // entered here and cannot be found by name.
    std::unordered_map<std::string_view, std::uint32_t> indices_;
};

// Puts definitions ahead of undefined names and sorts each group by name, so the order of distinct
// names does not depend on how the tables iterate.
LinkedSymbols linked_symbols(const LinkSymbolTable& table, const PlacementIndex& index) {
    std::vector<const std::pair<const std::string_view, SymDef>*> defined;
    for (const SymDefMap* map : {&table.globals, &table.weaks}) {
        for (const auto& entry : *map) defined.push_back(&entry);
    }
    // Globals were collected before weaks, and a stable sort keeps them in that order where names
    // are equal.
    std::stable_sort(defined.begin(), defined.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    LinkedSymbols out;
    for (const auto* entry : defined) {
        const SymDef& def = entry->second;
        LinkedSymbol symbol;
        symbol.info = static_cast<std::uint8_t>(static_cast<std::uint8_t>(def.binding) << 4 |
                                                (def.kind == LinkSymbolKind::AbsoluteData ? 1 : 0));
        const Placement* placement = def.kind == LinkSymbolKind::Section
                                         ? find_placement(index, {def.object, def.section})
                                         : nullptr;
        if (placement != nullptr) {
            symbol.shndx = static_cast<std::uint16_t>(section_symbol_of(placement->kind));
            // The value becomes an offset into the merged section: 8 in a section placed at 0x20
            // gives 0x28.
            symbol.value = placement->address + def.value;
        } else if (def.kind == LinkSymbolKind::Common) {
            // Left a common for the linker that reads the file to allocate:
            // the value is its alignment, the size its size.
            const auto extent = table.common_extents.find(entry->first);
            symbol.shndx = linked_shn_common;
            symbol.value = def.value;
            if (extent != table.common_extents.end()) {
                // The larger alignment wins: 4 from the extent and 2 from the definition give 4.
                // Without an extent the size stays 0.
                symbol.value = std::max(extent->second.align, def.value);
                symbol.size = extent->second.size;
            }
        } else {
            // A section definition whose section has no placement also ends up here, with its
            // value unchanged.
            symbol.shndx = linked_shn_abs;
            symbol.value = def.value;
        }
        out.add(entry->first, symbol);
    }
    std::vector<std::string_view> undefined;
    for (std::string_view name : table.undefined) {
        if (!out.contains(name)) undefined.push_back(name);
    }
    std::sort(undefined.begin(), undefined.end());
    for (std::string_view name : undefined) {
        // Global binding, no type and section 0 are how ELF marks a reference still to be
        // resolved.
        out.add(name, {0, 0, 0, 0x10, 0});
    }
    return out;
}

// The symbol index and the addend of a relocation against the merged
// sections; none when it cannot be expressed.
struct RelaTarget {
    std::uint32_t symbol = 0;
    std::uint32_t addend = 0;
};

RelaTarget rela_target(const LinkObject& object, std::uint32_t k, const LinkReloc& reloc,
                       const LinkSymbolTable& table, const PlacementIndex& index,
                       const LinkedSymbols& symbols) {
    const LinkSymbol& symbol = object.symbols[reloc.symbol];
    const auto addend = static_cast<std::uint32_t>(reloc.addend);
    switch (symbol.kind) {
    case LinkSymbolKind::Section:
        // A definition in the same object goes through the section symbol even when its name is in
        // the symbol table too. Addend 4, placement 0x20 and value 8 give 0x2C.
        if (const Placement* p = find_placement(index, {k, symbol.section})) {
            return {section_symbol_of(p->kind), addend + p->address + symbol.value};
        }
        return {0, addend};
    case LinkSymbolKind::Absolute:
    case LinkSymbolKind::AbsoluteData: return {0, addend + symbol.value};
    case LinkSymbolKind::Undefined:
    case LinkSymbolKind::Common: break;
    }
    if (symbol.name.empty()) {
        return {0, addend};
    }
    // The addend stays as it is, because the linker that reads the file adds the symbol's value;
    // adding it here would count it twice.
    if (const std::optional<std::uint32_t> written = symbols.index_of(symbol.name)) {
        return {*written, addend};
    }
    // A name only another object's local defines is never written: the
    // reference goes to that definition's place in the merged section.
    auto fallback = table.local_fallbacks.find(symbol.name);
    if (fallback != table.local_fallbacks.end() &&
        fallback->second.kind == LinkSymbolKind::Section) {
        const SymDef& def = fallback->second;
        if (const Placement* p = find_placement(index, {def.object, def.section})) {
            return {section_symbol_of(p->kind), addend + p->address + def.value};
        }
    }
    return {0, addend};
}

} // namespace

// Does no bounds check: the file must already have room for 40 bytes at that index. The fourth
// word, the section address, is zero because a relocatable file has no addresses yet.
void write_section_header(std::span<std::uint8_t> file, std::size_t table_offset,
                          std::size_t index, const ElfSectionHeader& header) {
    std::uint8_t* at = file.data() + table_offset + index * section_header_size;
    const std::uint32_t fields[] = {header.name,   header.type, header.flags,
                                    0,             header.offset, header.size,
                                    header.link,   header.info, header.addralign,
                                    header.entsize};
    for (std::size_t i = 0; i < std::size(fields); ++i) fs::store_be32(at + 4 * i, fields[i]);
}

// The objects must be in the order the placement index was built with, since an object's position
// is part of the lookup key.
std::vector<std::uint8_t> write_linked_elf(std::span<const LinkObject> objects,
                                           const SectionLayout& layout,
                                           const PlacementIndex& index,
                                           const LinkSymbolTable& table,
                                           std::span<const std::uint8_t> text_image,
                                           std::span<const std::uint8_t> data_image) {
    const LinkedSymbols symbols = linked_symbols(table, index);

    std::vector<LinkedRela> rela_text;
    std::vector<LinkedRela> rela_data;
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        const LinkObject& object = objects[k];
        for (const LinkReloc& reloc : object.relocs) {
            const Placement* p = find_placement(index, {k, reloc.section});
            // An unplaced section has no bytes here to relocate, and .bss has none in the file.
            // The symbol index is tested now because rela_target uses it unchecked.
            if (p == nullptr || reloc.symbol >= object.symbols.size() ||
                p->kind == PlacementKind::Bss) {
                continue;
            }
            const RelaTarget target = rela_target(object, k, reloc, table, index, symbols);
            const LinkedRela rela{p->address + reloc.offset,
                                  target.symbol << 8 | linked_reloc_type(reloc), target.addend};
            (p->kind == PlacementKind::Text ? rela_text : rela_data).push_back(rela);
        }
    }
    // Relocations were gathered object by object. The stable sort orders them by place and keeps
    // the input order of those that share an offset.
    for (auto* list : {&rela_text, &rela_data}) {
        std::stable_sort(list->begin(), list->end(), [](const LinkedRela& a, const LinkedRela& b) {
            return a.offset < b.offset;
        });
    }

    // An image shorter than its layout size limits the section to the bytes there are, so the
    // copies below never read past its end: size 100 with 96 bytes gives 96.
    const std::size_t text_size = std::min<std::size_t>(layout.text_size, text_image.size());
    const std::size_t data_size = std::min<std::size_t>(layout.data_size, data_image.size());
    const std::size_t text_offset = elf_header_size;
    const std::size_t data_offset = text_offset + text_size;
    const std::size_t rela_text_offset = data_offset + data_size;
    const std::size_t rela_data_offset = rela_text_offset + rela_entry_size * rela_text.size();
    const std::size_t symtab_offset = rela_data_offset + rela_entry_size * rela_data.size();
    const std::size_t strtab_offset = symtab_offset + elf_symbol_size * symbols.symbols().size();
    const std::size_t shstrtab_offset = strtab_offset + symbols.strtab().size();
    // Rounds up to a multiple of four, so 241 becomes 244; the padding is zero from the buffer's
    // initial fill.
    const std::size_t table_offset = (shstrtab_offset + linked_shstrtab.size() + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> file(table_offset + section_header_size * linked_section_count, 0);

    static constexpr std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    std::uint8_t* header = file.data();
    fs::store_be16(header + 16, 1);  // ET_REL
    fs::store_be16(header + 18, 4);  // EM_68K
    fs::store_be32(header + 20, 1);
    fs::store_be32(header + 32, static_cast<std::uint32_t>(table_offset));
    fs::store_be16(header + 40, elf_header_size);
    // The size of a program header entry. Their count at offset 44 keeps the zero of the buffer,
    // as do the entry point and the flags.
    fs::store_be16(header + 42, 32);
    fs::store_be16(header + 46, section_header_size);
    fs::store_be16(header + 48, linked_section_count);
    // The index of the .shstrtab header, which must match its place in the headers array.
    fs::store_be16(header + 50, 8);

    std::copy_n(text_image.begin(), text_size, file.begin() + static_cast<std::ptrdiff_t>(text_offset));
    std::copy_n(data_image.begin(), data_size, file.begin() + static_cast<std::ptrdiff_t>(data_offset));
    std::size_t at = rela_text_offset;
    // The data list follows the text list without a gap, so the running position reaches
    // rela_data_offset by itself.
    for (const auto* list : {&rela_text, &rela_data}) {
        for (const LinkedRela& rela : *list) {
            fs::store_be32(file.data() + at, rela.offset);
            fs::store_be32(file.data() + at + 4, rela.info);
            fs::store_be32(file.data() + at + 8, rela.addend);
            at += rela_entry_size;
        }
    }
    at = symtab_offset;
    for (const LinkedSymbol& symbol : symbols.symbols()) {
        fs::store_be32(file.data() + at, symbol.name);
        fs::store_be32(file.data() + at + 4, symbol.value);
        fs::store_be32(file.data() + at + 8, symbol.size);
        file[at + 12] = symbol.info;
        // Byte 13 of the entry is skipped and stays zero.
        fs::store_be16(file.data() + at + 14, symbol.shndx);
        at += elf_symbol_size;
    }
    std::copy(symbols.strtab().begin(), symbols.strtab().end(),
              file.begin() + static_cast<std::ptrdiff_t>(strtab_offset));
    std::copy(linked_shstrtab.begin(), linked_shstrtab.end(),
              file.begin() + static_cast<std::ptrdiff_t>(shstrtab_offset));

    const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    // The order is fixed by cross-references: links 6 and 7 name .symtab and .strtab, and info 1
    // and 2 name the sections that the relocations apply to. The .bss entry has a size but offset
    // 0, as it takes no bytes in the file.
    const ElfSectionHeader headers[linked_section_count] = {
        {},
        {1, 1, 6, u32(text_offset), u32(text_size), 0, 0, 4, 0},
        {7, 1, 3, u32(data_offset), u32(data_size), 0, 0, 4, 0},
        {13, 8, 3, 0, layout.bss_size, 0, 0, 4, 0},
        {18, 4, 0, u32(rela_text_offset), u32(rela_entry_size * rela_text.size()), 6, 1, 4, 12},
        {29, 4, 0, u32(rela_data_offset), u32(rela_entry_size * rela_data.size()), 6, 2, 4, 12},
        {40, 2, 0, u32(symtab_offset), u32(elf_symbol_size * symbols.symbols().size()), 7, 4, 4, 16},
        {48, 3, 0, u32(strtab_offset), u32(symbols.strtab().size()), 0, 0, 1, 0},
        {56, 3, 0, u32(shstrtab_offset), u32(linked_shstrtab.size()), 0, 0, 1, 0},
    };
    for (std::size_t i = 0; i < linked_section_count; ++i) {
        write_section_header(file, table_offset, i, headers[i]);
    }
    return file;
}

} // namespace link_core
