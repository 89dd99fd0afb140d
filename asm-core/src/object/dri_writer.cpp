#include "asm-core/src/object/dri_writer.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

constexpr std::uint16_t dri_magic = 0x601A;
constexpr std::uint32_t dri_header_size = 28;
constexpr std::uint32_t dri_record_size = 14;
constexpr std::size_t dri_name_size = 8;

// Symbol type bits.
constexpr std::uint16_t type_defined = 0x8000;
constexpr std::uint16_t type_equated = 0x4000;
constexpr std::uint16_t type_global = 0x2000;
constexpr std::uint16_t type_external = 0x0800;
constexpr std::uint16_t type_data = 0x0400;
constexpr std::uint16_t type_text = 0x0200;
constexpr std::uint16_t type_bss = 0x0100;
constexpr std::uint16_t type_register_list = 0x0020;

// Relocation words.
constexpr std::uint16_t word_long = 5;         // a relocated longword starts here
constexpr std::uint16_t word_pc_record = 6;    // low bits of a PC-relative word: record << 3 | 6
constexpr std::uint16_t word_instruction = 7;  // first word of an instruction
constexpr std::uint16_t code_absolute = 0;
constexpr std::uint16_t code_external = 4;  // 4 + 8k: external number k
// Record and external numbers share a word with three low bits of code.
constexpr std::uint32_t max_word_number = 0xFFFF >> 3;

struct DriRecord {
    std::string_view name;
    std::uint16_t type = 0;
    std::uint32_t value = 0;
};

// The record list and the external list of one write.
struct DriContext {
    const SymbolTable& table;
    DriStyle style;
    std::vector<DriRecord> records;
    std::unordered_map<std::string_view, std::uint32_t> record_index;
    std::vector<std::string_view> externals;
    std::unordered_map<std::string_view, std::uint32_t> external_index;

    void add_external(std::string_view name) {
        if (external_index.emplace(name, static_cast<std::uint32_t>(externals.size())).second) {
            externals.push_back(name);
        }
    }

    void add_record(std::string_view name, std::uint16_t type, std::uint32_t value) {
        record_index.emplace(name, static_cast<std::uint32_t>(records.size()));
        records.push_back({name, type, value});
    }
};

// Whether the style writes a record for a symbol of this source at all.
bool style_keeps(const DriContext& context, std::string_view name, const Symbol& symbol) {
    const bool imported = symbol.placeholder;
    switch (context.style) {
    case DriStyle::Generic: return symbol.exported || imported;
    case DriStyle::Alcyon: return true;
    case DriStyle::Madmac:
        // Plain equates are left out unless something uses them.
        if (symbol.exported || !symbol.section.is_absolute() || imported ||
            symbol.in_offset_block) {
            return true;
        }
        return is_symbol_referenced(context.table, name) || symbol.register_list;
    }
    return false;
}

std::uint16_t imported_type(DriStyle style, bool common) {
    switch (style) {
    case DriStyle::Generic: return type_defined | type_external;
    case DriStyle::Alcyon:
        return common ? type_defined | type_external : type_defined | type_global | type_external;
    case DriStyle::Madmac:
        return common ? type_defined | type_global | type_external : type_defined | type_external;
    }
    return type_defined | type_external;
}

// Considers one name for the record list in the importing or the
// non-importing pass.
void intern_dri_name(DriContext& context, std::string_view name, bool importing) {
    if (context.record_index.contains(name)) {
        return;
    }
    const bool alcyon = context.style == DriStyle::Alcyon;
    const Symbol* symbol = lookup_symbol(context.table, name);
    if (symbol == nullptr) {
        // A name only relocations use: an external reference.
        if (importing) {
            context.add_external(name);
            context.add_record(name,
                               alcyon ? type_defined | type_global | type_external
                                      : type_defined | type_external,
                               0);
        }
        return;
    }
    if (!style_keeps(context, name, *symbol) || symbol->placeholder != importing) {
        return;
    }
    const std::uint16_t global =
        (context.style == DriStyle::Generic || symbol->exported) ? type_global : 0;
    const std::uint32_t value = static_cast<std::uint32_t>(symbol->value);
    if (symbol->placeholder) {
        const std::optional<std::uint32_t> common = common_size(*symbol);
        context.add_external(name);
        context.add_record(name, imported_type(context.style, common.has_value()),
                           common.value_or(0));
        return;
    }
    // Alcyon leaves its equates local unless the source exports them: an
    // exported equate must stay global, or an object importing it cannot link.
    const std::uint16_t flags = alcyon && !symbol->exported ? 0 : global;
    switch (symbol->section.kind) {
    case SymSectionKind::Absolute:
        if (symbol->register_list) {
            context.add_record(
                name, flags | type_defined | type_equated | type_register_list,
                static_cast<std::uint32_t>(symbol->reversed_mask().value_or(symbol->value)));
        } else if (symbol->in_offset_block) {
            context.add_record(name, flags | type_defined, value);
        } else {
            context.add_record(name, flags | type_defined | type_equated, value);
        }
        return;
    case SymSectionKind::Data:
        context.add_record(name, global | type_defined | type_data, value);
        return;
    case SymSectionKind::Bss:
        context.add_record(name, global | type_defined | type_bss, value);
        return;
    case SymSectionKind::Text:
    case SymSectionKind::Named:
    case SymSectionKind::External:
        context.add_record(name, global | type_defined | type_text, value);
        return;
    }
}

// The names considered for records: the discovery order, then the rest of the
// table by name, then the names that only relocations of text and data use.
std::vector<std::string_view> dri_name_list(const AssembledObject& object) {
    const SymbolTable& table = object.symbols;
    std::vector<std::string_view> names;
    std::unordered_set<std::string_view> listed;
    for (const std::uint32_t reference : table.order) {
        const auto& record = table.symbols.record(reference);
        if (record.present && listed.insert(record.name()).second) {
            names.push_back(record.name());
        }
    }
    for (std::string_view name : sorted_symbol_names(table)) {
        if (listed.insert(name).second) {
            names.push_back(name);
        }
    }
    for (const Section* section : {&object.text, &object.data}) {
        for (const SectionReloc& reloc : section->relocs) {
            const std::optional<std::string_view> name = reloc_target_name(reloc);
            if (name.has_value() && listed.insert(*name).second) {
                names.push_back(*name);
            }
        }
    }
    return names;
}

std::string_view written_name(std::string_view name, DriStyle style) {
    if (style == DriStyle::Madmac) {
        // A scoped local label ("main .loop") keeps only the part after the scope.
        const std::size_t space = name.find(' ');
        if (space != std::string_view::npos) {
            name.remove_prefix(space + 1);
        }
    }
    return name.substr(0, std::min(name.size(), dri_name_size));
}

constexpr std::string_view dri_container = "DRI object";

// A relocation the relocation words cannot express.
std::unexpected<ObjectWriteError> no_encoding(RelocKind kind) {
    return object_write_failure(
        dri_container, fmt::format("relocation {} has no DRI encoding", reloc_kind_name(kind)));
}

// A longword whose second relocation word would be past the table; `offset`
// counts bytes from the start of text.
std::unexpected<ObjectWriteError> outside_table(std::uint64_t offset) {
    return object_write_failure(
        dri_container,
        fmt::format("relocated longword at byte offset {} does not fit the relocation table",
                    static_cast<std::uint32_t>(offset)));
}

// One of the two sections being written: its image, where its words start
// and where its bytes start in the object.
struct DriSection {
    const Section& section;
    std::vector<std::uint8_t>& image;
    std::uint32_t first_word;
    std::uint32_t file_offset;
    bool in_data;
};

// Where a longword relocated against a section points, counted from the start
// of text: the linker reads these values as addresses in this object's own
// text, data, bss layout.
std::optional<std::uint32_t> section_start(SymSection target, std::uint32_t text_size,
                                           std::uint32_t data_size) {
    switch (target.kind) {
    case SymSectionKind::Text: return 0;
    case SymSectionKind::Data: return text_size;
    case SymSectionKind::Bss: return text_size + data_size;
    default: return std::nullopt;  // not part of the object
    }
}

// Sets the relocation words of one section and patches its image.
std::expected<void, ObjectWriteError> encode_relocations(const DriContext& context,
                                                         const DriSection& part,
                                                         std::vector<std::uint16_t>& words,
                                                         std::uint32_t text_size,
                                                         std::uint32_t data_size) {
    const std::uint64_t word_count = words.size();
    const std::uint32_t image_size = static_cast<std::uint32_t>(part.image.size());
    for (const SectionReloc& reloc : part.section.relocs) {
        const std::uint64_t word = part.first_word + reloc.offset / 2;
        const std::optional<std::string_view> name = reloc_target_name(reloc);
        if (reloc.kind != RelocKind::Abs32 && reloc.kind != RelocKind::Pc16) {
            return no_encoding(reloc.kind);
        }
        if (!reloc_field_inside(reloc, image_size)) {
            return object_write_failure(
                dri_container,
                reloc_outside_section_message(reloc.kind, part.in_data, reloc.offset));
        }
        if (reloc.kind == RelocKind::Pc16) {
            // A PC-relative word names the record of its symbol; the addend
            // stays in the field.
            if (!name.has_value()) {
                return no_encoding(reloc.kind);
            }
            auto record = context.record_index.find(*name);
            if (record == context.record_index.end() || record->second > max_word_number) {
                return no_encoding(reloc.kind);
            }
            fs::store_be16(part.image.data() + reloc.offset,
                           static_cast<std::uint16_t>(reloc.addend));
            words[word] = static_cast<std::uint16_t>((record->second << 3) | word_pc_record);
            continue;
        }
        if (word + 1 >= word_count) {
            return outside_table(std::uint64_t{part.file_offset} + reloc.offset);
        }
        std::uint32_t value = static_cast<std::uint32_t>(reloc.addend);
        std::uint16_t code = 0;
        if (!name.has_value()) {
            const std::optional<std::uint32_t> start =
                reloc.target_section.has_value()
                    ? section_start(*reloc.target_section, text_size, data_size)
                    : std::nullopt;
            if (!start.has_value()) {
                return no_encoding(reloc.kind);
            }
            value += *start;
            code = context.style == DriStyle::Generic ? 1 : 2;
        } else if (context.style == DriStyle::Madmac) {
            auto record = context.record_index.find(*name);
            if (record == context.record_index.end() || record->second > max_word_number) {
                return no_encoding(reloc.kind);
            }
            code = static_cast<std::uint16_t>(code_external + 8 * record->second);
        } else {
            // Only names with an external record can be referred to by
            // number; a symbol defined here has none.
            auto external = context.external_index.find(*name);
            if (external == context.external_index.end() || external->second > max_word_number) {
                return no_encoding(reloc.kind);
            }
            code = static_cast<std::uint16_t>(code_external + 8 * external->second);
        }
        fs::store_be32(part.image.data() + reloc.offset, value);
        words[word] = word_long;
        words[word + 1] = code;
    }
    return {};
}

// Alcyon marks every instruction start and every absolute longword of DC.L.
std::expected<void, ObjectWriteError> mark_alcyon_words(const DriSection& text,
                                                        const DriSection& data,
                                                        std::vector<std::uint16_t>& words) {
    const std::uint64_t word_count = words.size();
    for (std::uint32_t offset : text.section.extra_offsets) {
        if (offset / 2 < word_count) {
            words[offset / 2] = word_instruction;
        }
    }
    for (const DriSection* part : {&text, &data}) {
        for (std::uint32_t offset : part->section.long_offsets) {
            const std::uint64_t word = part->first_word + offset / 2;
            if (word + 1 >= word_count) {
                return outside_table(std::uint64_t{part->file_offset} + offset);
            }
            words[word] = word_long;
            words[word + 1] = code_absolute;
        }
    }
    return {};
}

} // namespace

DriStyle dri_style_for_dialect(Dialect dialect) {
    switch (dialect) {
    case Dialect::Madmac: return DriStyle::Madmac;
    case Dialect::Alcyon:
    case Dialect::Sozobon:
    case Dialect::Josy: return DriStyle::Alcyon;
    default: return DriStyle::Generic;
    }
}

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_dri_object(const AssembledObject& object, DriStyle style) {
    const SymbolTable& symbols = object.symbols;
    std::vector<std::uint8_t> text = section_image_copy(object.text);
    std::vector<std::uint8_t> data = section_image_copy(object.data);
    const std::uint32_t text_size = static_cast<std::uint32_t>(text.size());
    const std::uint32_t data_size = static_cast<std::uint32_t>(data.size());

    DriContext context{symbols, style, {}, {}, {}, {}};
    const std::vector<std::string_view> names = dri_name_list(object);
    // Generic and Alcyon put the external references first, so that record k
    // of an external is also its external number k.
    const bool importing_first = style != DriStyle::Madmac;
    for (bool importing : {importing_first, !importing_first}) {
        for (std::string_view name : names) {
            intern_dri_name(context, name, importing);
        }
    }

    std::vector<std::uint16_t> words((std::uint64_t{text_size} + data_size + 1) / 2, 0);
    const DriSection text_part{object.text, text, 0, 0, false};
    const DriSection data_part{object.data, data, text_size / 2, text_size, true};
    if (style == DriStyle::Alcyon) {
        if (auto marked = mark_alcyon_words(text_part, data_part, words); !marked) {
            return std::unexpected(marked.error());
        }
    }
    for (const DriSection* part : {&text_part, &data_part}) {
        if (auto encoded = encode_relocations(context, *part, words, text_size, data_size);
            !encoded) {
            return std::unexpected(encoded.error());
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(dri_header_size + text.size() + data.size() +
                context.records.size() * dri_record_size + words.size() * 2);
    fs::append_be16(out, dri_magic);
    fs::append_be32(out, text_size);
    fs::append_be32(out, data_size);
    fs::append_be32(out, section_pc(object.bss));
    fs::append_be32(out, static_cast<std::uint32_t>(context.records.size() * dri_record_size));
    fs::append_be32(out, 0);
    fs::append_be32(out, 0);
    fs::append_be16(out, 0);  // relocation words follow
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), data.begin(), data.end());
    for (const DriRecord& record : context.records) {
        const std::string_view name = written_name(record.name, style);
        out.insert(out.end(), name.begin(), name.end());
        out.resize(out.size() + (dri_name_size - name.size()), 0);
        fs::append_be16(out, record.type);
        fs::append_be32(out, record.value);
    }
    for (std::uint16_t word : words) {
        fs::append_be16(out, word);
    }
    return out;
}

} // namespace asm_core
