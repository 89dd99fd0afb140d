/*
 * Decodes a DRI object in one pass over its header, then its symbol records, then its relocation
 * words. The symbol pass also builds tables that lead from a record number, or from a number among
 * the externals, to an index in the object's symbol list. The relocation pass depends on those
 * tables and on the three section symbols that stand first in that list, so the order of the
 * passes is fixed. Section bodies are views into the input, whose bytes must outlive the object.
 */
#include "link-core/src/dri_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/foreign_object_support.hpp"

namespace link_core {

namespace {

constexpr std::uint64_t dri_header_size = 28;
constexpr std::uint64_t dri_record_size = 14;
constexpr std::uint16_t dri_long_name = 0x0048;
constexpr std::uint16_t dri_external = 0x0800;
constexpr std::uint16_t dri_bss = 0x0100;
constexpr std::uint16_t dri_text = 0x0200;
constexpr std::uint16_t dri_data = 0x0400;
constexpr std::uint16_t dri_global = 0x2000;
constexpr std::uint16_t dri_equated = 0x4000;
constexpr std::uint16_t dri_reloc_long = 0x0005;
constexpr std::uint16_t dri_reloc_pc_mask = 0x0007;
constexpr std::uint16_t dri_reloc_pc = 0x0006;
constexpr std::uint32_t no_record = 0xFFFFFFFF;

LinkReloc make_reloc(RelocType kind, std::uint16_t section, std::uint32_t offset,
                     std::uint32_t symbol, std::int64_t addend) {
    LinkReloc reloc;
    reloc.kind = kind;
    reloc.raw_type = static_cast<std::uint8_t>(kind);
    reloc.section = section;
    reloc.offset = offset;
    reloc.symbol = symbol;
    // The addend is cut to its low 32 bits through the unsigned type, so a 64-bit 0xFFFFFFFC
    // becomes -4.
    reloc.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend));
    return reloc;
}

// One reader serves one object: read() sets the sizes and offsets that the two other steps use
// without checking them against the file again.
class DriReader : ForeignReader {
public:
    DriReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : ForeignReader(bytes, name, diagnostics) {}

    std::optional<LinkObject> read();

private:
    bool read_symbols(LinkObject& object);
    bool read_relocations(LinkObject& object);

    std::uint64_t text_size_ = 0;
    std::uint64_t data_size_ = 0;
    std::uint64_t symbols_at_ = 0;
    std::uint64_t record_count_ = 0;
    std::uint64_t relocs_at_ = 0;
    // The symbol index of each record, no_record for continuation records.
    std::vector<std::uint32_t> record_symbol_;
    // Whether each record is an external reference.
    std::vector<bool> record_external_;
    // Symbol indices of the external records alone, in file order, for relocations that count
    // externals and not records.
    std::vector<std::uint32_t> externals_;
};

// The parts follow each other without gaps: header, text, data, symbols, relocations. With 8 bytes
// of text, 4 of data and 28 of symbols, the symbols start at 40, there are two records, the
// relocation words start at 68 and the file needs 80 bytes. A failed size check reports an error
// and ends the read before any part behind the header is touched.
std::optional<LinkObject> DriReader::read() {
    if (bytes_.size() < dri_header_size) {
        fail("DRI file too short");
        return std::nullopt;
    }
    const std::uint16_t magic = fs::load_be16(bytes_.data());
    if (magic != 0x601A) {
        fail(fmt::format("not a DRI object (magic {:#06x})", magic));
        return std::nullopt;
    }
    text_size_ = fs::load_be32(bytes_.data() + 2);
    data_size_ = fs::load_be32(bytes_.data() + 6);
    const std::uint32_t bss_size = fs::load_be32(bytes_.data() + 10);
    const std::uint64_t symbol_size = fs::load_be32(bytes_.data() + 14);
    const bool absolute = fs::load_be16(bytes_.data() + 26) != 0;
    const std::uint64_t need = dri_header_size + text_size_ + data_size_ + symbol_size;
    if (bytes_.size() < need) {
        fail(fmt::format("DRI sections exceed file size (need {}, have {})", need, bytes_.size()));
        return std::nullopt;
    }
    // A nonzero word at offset 26 means that no relocation table follows, so its size is then not
    // demanded either.
    const bool has_relocs = text_size_ + data_size_ != 0 && !absolute;
    if (has_relocs && bytes_.size() < need + text_size_ + data_size_) {
        fail(fmt::format("DRI reloc table out of bounds (need {}, have {})",
                         need + text_size_ + data_size_, bytes_.size()));
        return std::nullopt;
    }
    if (symbol_size % dri_record_size != 0) {
        push_link_warning(diagnostics_, name_,
                          fmt::format("DRI sym_size {} not a multiple of 14; truncated",
                                      symbol_size));
    }
    symbols_at_ = dri_header_size + text_size_ + data_size_;
    record_count_ = symbol_size / dri_record_size;
    // Counted from the full symbol size, including a partial last record that record_count_ leaves
    // out; otherwise each relocation word would be read from the wrong place.
    relocs_at_ = need;

    // The object starts with symbols 0, 1 and 2 for text, data and bss, so the first symbol record
    // becomes symbol 3.
    LinkObject object = make_three_section_object(
        bytes_.subspan(dri_header_size, text_size_),
        bytes_.subspan(dri_header_size + text_size_, data_size_), bss_size,
        static_cast<std::uint32_t>(dri_header_size), name_);
    if (!read_symbols(object)) {
        return std::nullopt;
    }
    if (has_relocs && !read_relocations(object)) {
        return std::nullopt;
    }
    return object;
}

bool DriReader::read_symbols(LinkObject& object) {
    record_symbol_.assign(record_count_, no_record);
    record_external_.assign(record_count_, false);
    auto record = [&](std::uint64_t index) {
        return bytes_.subspan(symbols_at_ + index * dri_record_size, dri_record_size);
    };
    std::uint64_t index = 0;
    while (index < record_count_) {
        const ByteView bytes = record(index);
        const std::uint16_t type = fs::load_be16(bytes.data() + 8);
        const std::uint32_t value = fs::load_be32(bytes.data() + 10);
        LinkSymbol symbol;
        // The name field is eight bytes and needs no zero when full. A long name keeps just these
        // eight, since its continuation records are passed over below.
        symbol.name = zero_terminated_name(bytes.first(8));
        if ((type & dri_external) != 0) {
            symbol.binding = SymbolBinding::Global;
            externals_.push_back(static_cast<std::uint32_t>(object.symbols.size()));
            record_external_[index] = true;
        } else {
            symbol.value = value;
            symbol.binding =
                (type & dri_global) != 0 ? SymbolBinding::Global : SymbolBinding::Local;
            if ((type & (dri_bss | dri_text | dri_data)) != 0) {
                symbol.kind = LinkSymbolKind::Section;
                // When several section bits are set, bss wins over data and data over text.
                symbol.section = (type & dri_bss) != 0 ? 2 : (type & dri_data) != 0 ? 1 : 0;
            } else {
                symbol.kind = (type & dri_equated) != 0 ? LinkSymbolKind::Absolute
                                                        : LinkSymbolKind::AbsoluteData;
            }
        }
        // Record numbers and symbol indices drift apart: three section symbols come first, and
        // continuation records take a number but add no symbol. Relocations must therefore go
        // through this table.
        record_symbol_[index] = static_cast<std::uint32_t>(object.symbols.size());
        object.symbols.push_back(symbol);
        ++index;
        // Either of the two bits in the mask is enough to start a continuation run.
        if ((type & dri_long_name) == 0) {
            continue;
        }
        // A long name continues in the records after this one: a record
        // whose type byte has its top bit set is a symbol again, and a run
        // ends after a record that holds a zero byte.
        while (index < record_count_) {
            const ByteView next = record(index);
            if ((next[8] & 0x80) != 0) {
                break;
            }
            ++index;
            if (std::find(next.begin(), next.end(), std::uint8_t{0}) != next.end()) {
                break;
            }
        }
    }
    return true;
}

bool DriReader::read_relocations(LinkObject& object) {
    const std::uint64_t words = (text_size_ + data_size_) / 2;
    auto word_at = [&](std::uint64_t index) {
        return fs::load_be16(bytes_.data() + relocs_at_ + 2 * index);
    };
    std::uint64_t index = 0;
    while (index < words) {
        const std::uint16_t word = word_at(index);
        const std::uint64_t position = 2 * index;
        const bool in_text = position < text_size_;
        const std::uint16_t section = in_text ? 0 : 1;
        // The words cover text and data as one range. With 8 bytes of text, word 5 stands for
        // position 10, which is offset 2 in data.
        const auto offset = static_cast<std::uint32_t>(in_text ? position : position - text_size_);
        const LinkSection& patched = object.sections[section];
        // The low three bits give the kind and the rest the record number: 0x0026 has 6 in its low
        // bits and names record 4. A continuation record is refused, as it has no symbol to refer
        // to.
        if ((word & dri_reloc_pc_mask) == dri_reloc_pc) {
            const std::uint64_t record = word >> 3;
            if (record >= record_count_ || record_symbol_[record] == no_record) {
                fail("DRI PC-relative relocation references invalid symbol record");
                return false;
            }
            if (std::uint64_t{offset} + 2 > patched.size) {
                fail("DRI PC-relative field crosses section boundary");
                return false;
            }
            // The signed 16-bit value already stored in the field becomes the addend.
            const auto field = static_cast<std::int16_t>(fs::load_be16(patched.data.data() + offset));
            object.relocs.push_back(
                make_reloc(RelocType::Pc16, section, offset, record_symbol_[record], field));
            ++index;
            continue;
        }
        if (word != dri_reloc_long) {
            ++index;
            continue;
        }
        // A longword takes two relocation words, the marker and then this code, so both are
        // consumed together. A marker in the very last word has no partner and counts as code 0.
        const std::uint16_t code = index + 1 < words ? word_at(index + 1) : 0;
        index += 2;
        if (code == 0) {
            // An absolute longword: its value is no address.
            continue;
        }
        if (code < 4) {
            const std::uint32_t stored = std::uint64_t{offset} + 4 <= patched.size
                                             ? fs::load_be32(patched.data.data() + offset)
                                             : 0;
            // Codes 1 to 3 are treated alike, as the stored address alone decides the section.
            // With 0x100 bytes of text and 0x40 of data, 0x120 becomes the data symbol plus 0x20.
            const SectionTarget target = section_by_range(stored, text_size_, data_size_);
            object.relocs.push_back(
                make_reloc(RelocType::Abs32, section, offset, target.symbol, target.addend));
            continue;
        }
        // Some writers number an external by its record in the symbol table,
        // others by its place among the external records alone. Writers
        // that count externals put them first, where both numbers agree, so
        // an external record at the number is the symbol either way.
        const std::uint32_t external = (code - 4u) / 8u;
        std::uint32_t symbol = 0;
        // Code 4 gives number 0 and code 12 gives number 1. If record 0 is a local definition and
        // record 1 the sole external, both lead to record 1: number 1 directly, number 0 through
        // externals_.
        if (external < record_count_ && record_external_[external]) {
            symbol = record_symbol_[external];
        } else if (external < externals_.size()) {
            symbol = externals_[external];
        } else {
            fail(fmt::format("DRI relocation references invalid external {}", external));
            return false;
        }
        object.relocs.push_back(make_reloc(RelocType::Abs32, section, offset, symbol, 0));
    }
    return true;
}

} // namespace

std::optional<LinkObject> read_dri_object(ByteView bytes, std::string_view name,
                                          LinkDiagnostics& diagnostics) {
    return DriReader(bytes, name, diagnostics).read();
}

} // namespace link_core
