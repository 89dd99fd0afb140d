#include "asm-core/src/object/elf_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

constexpr std::uint32_t elf_header_size = 52;
constexpr std::uint32_t elf_section_header_size = 40;
constexpr std::uint32_t elf_symbol_size = 16;
constexpr std::uint32_t elf_rela_size = 12;

constexpr std::uint32_t sht_progbits = 1;
constexpr std::uint32_t sht_symtab = 2;
constexpr std::uint32_t sht_strtab = 3;
constexpr std::uint32_t sht_rela = 4;
constexpr std::uint32_t sht_nobits = 8;

constexpr std::uint16_t shn_undef = 0;
constexpr std::uint16_t shn_abs = 0xFFF1;
constexpr std::uint16_t shn_common = 0xFFF2;

constexpr std::uint8_t stb_local = 0;
constexpr std::uint8_t stb_global = 1;
constexpr std::uint8_t stb_weak = 2;
constexpr std::uint8_t stt_notype = 0;
constexpr std::uint8_t stt_object = 1;
constexpr std::uint8_t stt_section = 3;
constexpr std::uint8_t stv_hidden = 2;

struct ElfSectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 0;
    std::uint32_t entsize = 0;
};

struct ElfSymbol {
    std::uint32_t name = 0;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t info = 0;
    std::uint8_t other = 0;
    std::uint16_t shndx = 0;
};

// ELF relocation type of each assembler relocation kind, indexed by the kind.
// A GST link reference has no ELF form; the SUB16 half of a symbol
// difference uses a type of this system's own that the linker pairs with the
// R_68K_16 at the same offset.
constexpr std::uint8_t elf_reloc_types[] = {1, 2, 3, 4, 5, 6, 0, 0x80};
static_assert(sizeof(elf_reloc_types) == static_cast<std::size_t>(RelocKind::Sub16) + 1);
static_assert(elf_reloc_types[static_cast<std::size_t>(RelocKind::Abs32)] == 1);
static_assert(elf_reloc_types[static_cast<std::size_t>(RelocKind::Pc8)] == 6);
static_assert(elf_reloc_types[static_cast<std::size_t>(RelocKind::GstLink)] == 0);

// A section's alignment as written: at least 2, otherwise the next power of
// two (the largest 32-bit one for anything above it).
std::uint32_t written_alignment(std::uint32_t alignment) {
    if (alignment < 3) {
        return 2;
    }
    if (alignment > 0x80000000u) {
        return 0x80000000u;
    }
    return std::bit_ceil(alignment);
}

std::uint32_t size32(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

void pad_to_4(std::vector<std::uint8_t>& out) {
    out.resize((out.size() + 3) & ~static_cast<std::size_t>(3), 0);
}

void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_section_image(std::vector<std::uint8_t>& out, const Section& section) {
    append_bytes(out, section.bytes);
    out.resize(out.size() + section.pending, 0);
}

// Every relocation list whose relocations may name symbols. Bss relocations
// are never written, but the names they use still count as used.
std::vector<const std::vector<SectionReloc>*> all_reloc_lists(const AssembledObject& object) {
    std::vector<const std::vector<SectionReloc>*> lists{
        &object.text.relocs, &object.data.relocs, &object.bss.relocs};
    for (const NamedSection& named : object.named_sections) {
        lists.push_back(&named.section.relocs);
    }
    return lists;
}

struct NamedSymbol {
    std::string_view name;
    const Symbol* symbol;
};

// A name's place in the sort: its leading bytes as one number, and where
// the name stands in the list being sorted. Sixteen bytes that compare
// without reading the texts, which are read only where the leading bytes
// tie.
struct NameSortKey {
    std::uint64_t prefix;
    std::size_t at;
};

// Below this many names a comparison sort is as quick as the radix passes.
constexpr std::size_t radix_sort_threshold = 64;

// Sorts the keys by prefix alone, one stable counting pass per byte of the
// prefix, lowest first; a byte that all keys share (the zeros that pad a
// short name, a common first letter) takes no pass.
void radix_sort_by_prefix(std::vector<NameSortKey>& keys) {
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const NameSortKey& key : keys) {
        for (std::size_t byte = 0; byte < 8; ++byte) {
            ++counts[byte][(key.prefix >> (8 * byte)) & 0xFF];
        }
    }
    std::vector<NameSortKey> other(keys.size());
    for (std::size_t byte = 0; byte < 8; ++byte) {
        std::array<std::uint32_t, 256>& count = counts[byte];
        const std::size_t shift = 8 * byte;
        if (count[(keys.front().prefix >> shift) & 0xFF] == keys.size()) {
            continue;
        }
        std::uint32_t next = 0;
        for (std::uint32_t& slot : count) {
            const std::uint32_t here = slot;
            slot = next;
            next += here;
        }
        for (const NameSortKey& key : keys) {
            other[count[(key.prefix >> shift) & 0xFF]++] = key;
        }
        keys.swap(other);
    }
}

// Sorts `entries` by name. The names are all different: no order among
// equals for a stable sort to keep.
void sort_by_name(std::vector<NamedSymbol>& entries) {
    std::vector<NameSortKey> keys;
    keys.reserve(entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        keys.push_back({name_order_prefix(entries[at].name), at});
    }
    const auto before = [&entries](const NameSortKey& a, const NameSortKey& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        return entries[a.at].name < entries[b.at].name;
    };
    if (keys.size() < radix_sort_threshold) {
        std::sort(keys.begin(), keys.end(), before);
    } else {
        // The prefixes in order, then each run of tied prefixes by the
        // whole name: the order the comparison sort gives.
        radix_sort_by_prefix(keys);
        for (std::size_t first = 0; first < keys.size();) {
            std::size_t last = first + 1;
            while (last < keys.size() && keys[last].prefix == keys[first].prefix) {
                ++last;
            }
            if (last - first > 1) {
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first),
                          keys.begin() + static_cast<std::ptrdiff_t>(last), before);
            }
            first = last;
        }
    }
    // The entries are put in the keys' order in place, a cycle of the
    // permutation at a time, rather than copied into a second list: a
    // source's symbols make this list one of the largest the output holds.
    // A key whose entry is in place points at itself.
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].at == start) {
            continue;
        }
        const NamedSymbol first = entries[start];
        std::size_t here = start;
        while (keys[here].at != start) {
            const std::size_t from = keys[here].at;
            entries[here] = entries[from];
            keys[here].at = here;
            here = from;
        }
        entries[here] = first;
        keys[here].at = here;
    }
}

// The table's symbols split into the not-exported and the exported list, each
// in the order they are written.
struct SymbolLists {
    std::vector<NamedSymbol> local;
    std::vector<NamedSymbol> exported;
};

SymbolLists ordered_symbols(const SymbolTable& table, bool sym_order_discovery) {
    SymbolLists lists;
    auto place = [&lists](NamedSymbol entry) {
        (entry.symbol->exported ? lists.exported : lists.local).push_back(entry);
    };
    if (!sym_order_discovery) {
        // Each list reserved once for what it takes, rather than grown by
        // copying itself into fresh memory.
        std::size_t exported = 0;
        for (const auto& [name, symbol] : table.symbols) {
            exported += symbol.exported ? 1 : 0;
        }
        lists.local.reserve(table.symbols.size() - exported);
        lists.exported.reserve(exported);
        for (const auto& [name, symbol] : table.symbols) {
            place({name, &symbol});
        }
        sort_by_name(lists.local);
        sort_by_name(lists.exported);
        return lists;
    }
    std::unordered_set<std::string_view> listed;
    listed.reserve(table.order.size());
    for (const std::uint32_t reference : table.order) {
        const auto& record = table.symbols.record(reference);
        if (!record.present || !listed.insert(record.name()).second) {
            continue;
        }
        place({record.name(), &record.value});
    }
    // Entries that never entered the discovery order follow by name, so that
    // no hash order reaches the file.
    std::vector<NamedSymbol> rest;
    for (const auto& [name, symbol] : table.symbols) {
        if (!listed.contains(name)) {
            rest.push_back({name, &symbol});
        }
    }
    sort_by_name(rest);
    for (const NamedSymbol& entry : rest) {
        place(entry);
    }
    return lists;
}

// A name the assembler gives a local label of a scope ("main .Lloop"), or a
// compiler-local ".L" label.
bool is_dot_l_local(std::string_view name) {
    return name.starts_with(".L") || name.find(" .L") != std::string_view::npos;
}

ElfSymbol symbol_entry(const Symbol& symbol, std::optional<std::uint32_t> size_hint,
                       std::uint32_t name_offset) {
    // A symbol without a definition in this assembly (declared, common or
    // carried over) is what the object calls imported.
    const bool imported = symbol.placeholder;
    ElfSymbol entry;
    entry.name = name_offset;
    const std::uint8_t binding = symbol.weak ? stb_weak : symbol.exported ? stb_global : stb_local;
    if (imported && symbol.has_size) {
        // A common symbol: its value is its alignment.
        entry.value = symbol.value == 0 ? 1u : static_cast<std::uint32_t>(symbol.value);
        entry.size = symbol.size_bits;
        entry.info = static_cast<std::uint8_t>((binding << 4) | stt_object);
        entry.shndx = shn_common;
        return entry;
    }
    switch (symbol.section.kind) {
    case SymSectionKind::Absolute:
        entry.shndx = (imported && symbol.exported) ? shn_undef : shn_abs;
        break;
    case SymSectionKind::External: entry.shndx = shn_undef; break;
    case SymSectionKind::Text: entry.shndx = 1; break;
    case SymSectionKind::Data: entry.shndx = 2; break;
    case SymSectionKind::Bss: entry.shndx = 3; break;
    case SymSectionKind::Named:
        entry.shndx = static_cast<std::uint16_t>(4u + symbol.section.index);
        break;
    }
    std::uint8_t type = stt_notype;
    if (symbol.has_sym_type) {
        type = symbol.sym_type_bits;
    } else if (symbol.in_offset_block && !imported) {
        type = stt_object;
    }
    entry.info = static_cast<std::uint8_t>((binding << 4) | (type & 0x0F));
    entry.size = symbol.size().value_or(size_hint.value_or(0));
    entry.value = static_cast<std::uint32_t>(symbol.value);
    entry.other = symbol.hidden ? stv_hidden : 0;
    return entry;
}

// The entries in one stretch of the file, sized once and filled in place.
void append_symbols(std::vector<std::uint8_t>& out, std::span<const ElfSymbol> symbols) {
    const std::size_t start = out.size();
    out.resize(start + symbols.size() * elf_symbol_size);
    std::uint8_t* at = out.data() + start;
    for (const ElfSymbol& symbol : symbols) {
        fs::store_be32(at, symbol.name);
        fs::store_be32(at + 4, symbol.value);
        fs::store_be32(at + 8, symbol.size);
        at[12] = symbol.info;
        at[13] = symbol.other;
        fs::store_be16(at + 14, symbol.shndx);
        at += elf_symbol_size;
    }
}

void append_section_header(std::vector<std::uint8_t>& out, const ElfSectionHeader& header) {
    fs::append_be32(out, header.name);
    fs::append_be32(out, header.type);
    fs::append_be32(out, header.flags);
    fs::append_be32(out, 0);  // sh_addr
    fs::append_be32(out, header.offset);
    fs::append_be32(out, header.size);
    fs::append_be32(out, header.link);
    fs::append_be32(out, header.info);
    fs::append_be32(out, header.addralign);
    fs::append_be32(out, header.entsize);
}

// The symbol table of the object: entries, their names and the index under
// which each name that relocations use was written.
class SymtabBuilder {
public:
    SymtabBuilder() { strtab_.push_back(0); push_strtab_name(strtab_, {}); }

    // Entry 0 of every symbol table: all fields zero.
    void add_null_symbol() { entries_.push_back(ElfSymbol{}); }

    void add_section_symbol(std::uint16_t shndx) {
        ElfSymbol entry;
        entry.info = stt_section;
        entry.shndx = shndx;
        entries_.push_back(entry);
    }

    void reserve(std::size_t symbols, std::size_t relocated_names) {
        entries_.reserve(entries_.size() + symbols);
        index_.reserve(index_.size() + relocated_names);
    }

    // Only a name that a relocation uses is looked up again (`relocated`):
    // only such names are indexed.
    void add_symbol(std::string_view name, const Symbol& symbol,
                    std::optional<std::uint32_t> size_hint, bool relocated) {
        if (relocated) {
            index_.emplace(name, count());
        }
        entries_.push_back(symbol_entry(symbol, size_hint, push_strtab_name(strtab_, name)));
    }

    void add_undefined(std::string_view name) {
        index_.emplace(name, count());
        ElfSymbol entry;
        entry.name = push_strtab_name(strtab_, name);
        entry.info = static_cast<std::uint8_t>((stb_global << 4) | stt_notype);
        entries_.push_back(entry);
    }

    bool has(std::string_view name) const { return index_.contains(name); }

    std::uint32_t index_of(std::string_view name) const {
        auto it = index_.find(name);
        return it == index_.end() ? 0 : it->second;
    }

    std::uint32_t count() const { return static_cast<std::uint32_t>(entries_.size()); }
    const std::vector<ElfSymbol>& entries() const { return entries_; }
    const std::vector<std::uint8_t>& strtab() const { return strtab_; }

private:
    std::vector<ElfSymbol> entries_;
    std::vector<std::uint8_t> strtab_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

std::uint32_t reloc_symbol_index(const SectionReloc& reloc, const SymtabBuilder& symtab,
                                 std::size_t named_count) {
    if (!reloc.symbol.view().empty()) {
        return symtab.index_of(*reloc.symbol);
    }
    if (!reloc.target_section.has_value()) {
        return 0;
    }
    const SymSection target = *reloc.target_section;
    switch (target.kind) {
    case SymSectionKind::Text: return 1;
    case SymSectionKind::Data: return 2;
    case SymSectionKind::Bss: return 3;
    case SymSectionKind::Named:
        return target.index < named_count ? 4u + target.index : 0u;
    default: return 0;
    }
}

void append_relocs(std::vector<std::uint8_t>& out, const std::vector<SectionReloc>& relocs,
                   const SymtabBuilder& symtab, std::size_t named_count) {
    for (const SectionReloc& reloc : relocs) {
        const std::uint32_t index = reloc_symbol_index(reloc, symtab, named_count);
        fs::append_be32(out, reloc.offset);
        fs::append_be32(out, (index << 8) | elf_reloc_types[static_cast<std::size_t>(reloc.kind)]);
        fs::append_be32(out, static_cast<std::uint32_t>(reloc.addend));
    }
}

// The size of the file at most (each part padded by 3 at most): the
// buffer is reserved once and appended to.
std::size_t elf_file_size_bound(const AssembledObject& object, std::size_t symbols,
                                std::size_t strtab, std::size_t shstrtab, std::size_t headers) {
    std::size_t size = elf_header_size;
    std::size_t relocs = 0;
    auto add_section = [&size, &relocs](const Section& section, bool nobits) {
        if (!nobits) {
            size += section.bytes.size() + section.pending + 3;
        }
        relocs += section.relocs.size();
    };
    add_section(object.text, false);
    add_section(object.data, false);
    for (const NamedSection& named : object.named_sections) {
        add_section(named.section, named.nobits);
    }
    return size + relocs * elf_rela_size + symbols * elf_symbol_size + strtab + 3 + shstrtab +
           3 + headers * elf_section_header_size;
}

std::string_view without_leading_dots(std::string_view name) {
    const std::size_t first = name.find_first_not_of('.');
    return first == std::string_view::npos ? std::string_view{} : name.substr(first);
}

} // namespace

std::uint32_t push_strtab_name(std::vector<std::uint8_t>& table, std::string_view name) {
    const std::uint32_t offset = size32(table);
    // Only the escape mark, whose UTF-8 form starts with 0xEE, encodes as
    // anything but itself: a name without that byte is written as it is.
    if (name.find('\xEE') == std::string_view::npos) {
        table.insert(table.end(), name.begin(), name.end());
    } else {
        atari_text::EncodedBytes encoded = atari_text::encode_atari_text(name);
        append_bytes(table, encoded.bytes());
    }
    table.push_back(0);
    return offset;
}

std::vector<std::uint8_t> write_elf_object(const AssembledObject& object,
                                           bool sym_order_discovery, bool drop_dot_l_locals) {
    const SymbolTable& symbols = object.symbols;
    const std::span<const NamedSection> named = object.named_sections;
    const std::uint32_t n = static_cast<std::uint32_t>(named.size());

    // Section names and their offsets in .shstrtab.
    std::vector<std::uint8_t> shstrtab{0};
    push_strtab_name(shstrtab, {});
    const std::uint32_t name_text = push_strtab_name(shstrtab, ".text");
    const std::uint32_t name_data = push_strtab_name(shstrtab, ".data");
    const std::uint32_t name_bss = push_strtab_name(shstrtab, ".bss");
    std::vector<std::uint32_t> named_names;
    named_names.reserve(n);
    for (const NamedSection& section : named) {
        named_names.push_back(push_strtab_name(shstrtab, section.name));
    }
    const std::uint32_t name_rela_text = push_strtab_name(shstrtab, ".rela.text");
    const std::uint32_t name_rela_data = push_strtab_name(shstrtab, ".rela.data");
    std::vector<std::uint32_t> named_rela_names;
    named_rela_names.reserve(n);
    std::string rela_name;
    for (const NamedSection& section : named) {
        rela_name.assign(".rela.");
        rela_name.append(without_leading_dots(section.name));
        named_rela_names.push_back(push_strtab_name(shstrtab, rela_name));
    }
    const std::uint32_t name_symtab = push_strtab_name(shstrtab, ".symtab");
    const std::uint32_t name_strtab = push_strtab_name(shstrtab, ".strtab");
    const std::uint32_t name_shstrtab = push_strtab_name(shstrtab, ".shstrtab");

    // The symbol table: null entry, section symbols, then the symbols.
    SymtabBuilder symtab;
    symtab.add_null_symbol();
    for (std::uint16_t shndx = 1; shndx <= 3; ++shndx) {
        symtab.add_section_symbol(shndx);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        symtab.add_section_symbol(static_cast<std::uint16_t>(4 + i));
    }

    std::unordered_set<std::string_view> relocated_names;
    for (const auto* relocs : all_reloc_lists(object)) {
        for (const SectionReloc& reloc : *relocs) {
            if (!reloc.symbol.view().empty()) {
                relocated_names.insert(*reloc.symbol);
            }
        }
    }

    const auto is_relocated = [&relocated_names](std::string_view name) {
        return !relocated_names.empty() && relocated_names.contains(name);
    };

    SymbolLists lists = ordered_symbols(symbols, sym_order_discovery);
    symtab.reserve(lists.local.size() + lists.exported.size(), relocated_names.size());
    for (const NamedSymbol& entry : lists.local) {
        if (drop_dot_l_locals && is_dot_l_local(entry.name)) {
            continue;
        }
        symtab.add_symbol(entry.name, *entry.symbol,
                          symbol_size_hint(symbols, entry.name, *entry.symbol),
                          is_relocated(entry.name));
    }
    const std::uint32_t first_global = symtab.count();
    for (const NamedSymbol& entry : lists.exported) {
        const Symbol& symbol = *entry.symbol;
        // An undefined declaration that this assembly never uses is left out
        // unless a relocation needs it.
        const bool relocated = is_relocated(entry.name);
        const bool unused_import =
            symbol.placeholder && !symbol.has_size && !symbol.referenced && !relocated;
        if (unused_import) {
            continue;
        }
        symtab.add_symbol(entry.name, symbol, symbol_size_hint(symbols, entry.name, symbol),
                          relocated);
    }
    std::vector<std::string_view> undefined_names;
    for (std::string_view name : relocated_names) {
        if (!symtab.has(name)) {
            undefined_names.push_back(name);
        }
    }
    std::sort(undefined_names.begin(), undefined_names.end());
    for (std::string_view name : undefined_names) {
        symtab.add_undefined(name);
    }

    // The file: header space, contents, relocations, symbols, string tables.
    std::vector<ElfSectionHeader> headers(9 + 2 * static_cast<std::size_t>(n));
    std::vector<std::uint8_t> out;
    out.reserve(elf_file_size_bound(object, symtab.count(), symtab.strtab().size(),
                                    shstrtab.size(), headers.size()));
    out.resize(elf_header_size, 0);

    headers[1] = {name_text, sht_progbits, 6, size32(out), section_pc(object.text), 0, 0,
                  written_alignment(object.text.alignment), 0};
    append_section_image(out, object.text);
    pad_to_4(out);
    headers[2] = {name_data, sht_progbits, 3, size32(out), section_pc(object.data), 0, 0,
                  written_alignment(object.data.alignment), 0};
    append_section_image(out, object.data);
    pad_to_4(out);
    headers[3] = {name_bss, sht_nobits, 3, 0, section_pc(object.bss), 0, 0,
                  written_alignment(object.bss.alignment), 0};
    for (std::uint32_t i = 0; i < n; ++i) {
        const NamedSection& section = named[i];
        headers[4 + i] = {named_names[i],
                          section.nobits ? sht_nobits : sht_progbits,
                          section.flags,
                          size32(out),
                          section_pc(section.section),
                          0,
                          0,
                          written_alignment(section.section.alignment),
                          section.entsize};
        if (!section.nobits) {
            append_section_image(out, section.section);
            pad_to_4(out);
        }
    }

    const std::uint32_t symtab_index = 6 + 2 * n;
    auto rela_header = [&](std::uint32_t name, std::uint32_t info,
                           const std::vector<SectionReloc>& relocs) {
        ElfSectionHeader header{name, sht_rela, 0, size32(out), 0, symtab_index, info, 4,
                                elf_rela_size};
        append_relocs(out, relocs, symtab, n);
        header.size = size32(out) - header.offset;
        return header;
    };
    headers[4 + n] = rela_header(name_rela_text, 1, object.text.relocs);
    headers[5 + n] = rela_header(name_rela_data, 2, object.data.relocs);
    for (std::uint32_t i = 0; i < n; ++i) {
        headers[6 + n + i] = rela_header(named_rela_names[i], 4 + i, named[i].section.relocs);
    }

    headers[symtab_index] = {name_symtab,   sht_symtab,   0, size32(out),
                             symtab.count() * elf_symbol_size, symtab_index + 1, first_global,
                             4, elf_symbol_size};
    append_symbols(out, symtab.entries());
    headers[symtab_index + 1] = {name_strtab, sht_strtab, 0, size32(out), size32(symtab.strtab()),
                                 0, 0, 1, 0};
    append_bytes(out, symtab.strtab());
    pad_to_4(out);
    headers[symtab_index + 2] = {name_shstrtab, sht_strtab, 0, size32(out), size32(shstrtab),
                                 0, 0, 1, 0};
    append_bytes(out, shstrtab);
    pad_to_4(out);

    const std::uint32_t shoff = size32(out);
    out.reserve(out.size() + headers.size() * elf_section_header_size);
    for (const ElfSectionHeader& header : headers) {
        append_section_header(out, header);
    }

    std::uint8_t* h = out.data();
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = 1;  // 32-bit
    h[5] = 2;  // big-endian
    h[6] = 1;  // version
    fs::store_be16(h + 16, 1);  // ET_REL
    fs::store_be16(h + 18, 4);  // EM_68K
    fs::store_be32(h + 20, 1);
    fs::store_be32(h + 32, shoff);
    fs::store_be16(h + 40, elf_header_size);
    fs::store_be16(h + 42, 32);  // program header entry size, though there are none
    fs::store_be16(h + 46, elf_section_header_size);
    fs::store_be16(h + 48, static_cast<std::uint16_t>(headers.size()));
    fs::store_be16(h + 50, static_cast<std::uint16_t>(symtab_index + 2));
    return out;
}

} // namespace asm_core
