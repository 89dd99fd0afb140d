/*
 * Serialises an assembled object into a single hunk unit held in a byte vector. The section images
 * are copied first, because each accepted relocation has its addend stored into the copy while its
 * offset is filed under the common symbol it names. Only when all relocations have been filed are
 * the commons divided between the code and data hunks and the limits checked, and only then is
 * output produced. Both public writers run the same routine and differ in the symbol table they
 * resolve against.
 */
#include "asm-core/src/object/hunk_writer.hpp"

#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "fs/src/big_endian.hpp"
#include "fs/src/path.hpp"

namespace asm_core {

namespace {

constexpr std::string_view hunk_container = "hunk object";
constexpr std::uint32_t hunk_unit = 0x3E7;
constexpr std::uint32_t hunk_name = 0x3E8;
constexpr std::uint32_t hunk_code = 0x3E9;
constexpr std::uint32_t hunk_data = 0x3EA;
constexpr std::uint32_t hunk_bss = 0x3EB;
constexpr std::uint32_t hunk_ext = 0x3EF;
constexpr std::uint32_t hunk_end = 0x3F2;
// HUNK_EXT entry type of a common symbol reference, in the top byte.
constexpr std::uint32_t ext_common = 0x82u << 24;
// A reference entry shares one longword between its type in the top byte and its name length
// below, which leaves 24 bits for the length.
constexpr std::uint32_t max_name_longwords = 0xFFFFFF;

// Rounds up to whole longwords: 0 bytes give 0, 4 give 1 and 5 give 2. The 64-bit arithmetic keeps
// the added 3 from wrapping for sizes close to 2^32.
std::uint64_t longwords(std::uint64_t bytes) {
    return (bytes + 3) / 4;
}

// A name as its length in longwords and its bytes padded to whole longwords.
void append_name(std::vector<std::uint8_t>& out, std::string_view name, std::uint32_t flags) {
    // The flags are ORed into the length, so the length must stay below the flag bits.
    // write_hunk_unit checks this for the commons against max_name_longwords.
    fs::append_be32(out, flags | static_cast<std::uint32_t>(longwords(name.size())));
    out.insert(out.end(), name.begin(), name.end());
    // The outer modulo turns a pad of 4 into 0. "abcde" has length 2 and gets 3 zero bytes, while
    // "abcd" has length 1 and gets none.
    out.resize(out.size() + (4 - name.size() % 4) % 4, 0);
}

// Pads the same way as append_name but writes no length, so the caller has to write the longword
// count first.
void append_padded(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(out.size() + (4 - bytes.size() % 4) % 4, 0);
}

// A common with the places that refer to it, kept apart by section because each hunk lists its own
// references. The name is a view, so the storage behind it must outlive this record.
struct Common {
    std::string_view name;
    std::uint32_t size = 0;
    std::vector<std::uint32_t> text_offsets;
    std::vector<std::uint32_t> data_offsets;
};

// The commons: first those of the discovery order, then the rest by name.
std::vector<Common> collect_commons(const SymbolTable& table) {
    std::vector<Common> commons;
    std::unordered_set<std::string_view> listed;
    // Skips names that the table cannot find or that are not commons. The set lets a name in only
    // once, so the second pass over all names adds just those that the discovery order did not
    // reach.
    auto consider = [&](std::string_view name) {
        const Symbol* symbol = lookup_symbol(table, name);
        if (symbol == nullptr) {
            return;
        }
        if (const std::optional<std::uint32_t> size = common_size(*symbol)) {
            if (listed.insert(name).second) {
                commons.push_back({name, *size, {}, {}});
            }
        }
    };
    for (const std::uint32_t reference : table.order) {
        consider(table.symbols.record(reference).name());
    }
    // Sorting gives the remaining commons a fixed order, so the output does not depend on how the
    // symbol map iterates.
    for (std::string_view name : sorted_symbol_names(table)) {
        consider(name);
    }
    return commons;
}

// HUNK_EXT over one section's references to the given commons.
void append_ext_block(std::vector<std::uint8_t>& out, const std::vector<const Common*>& commons,
                      bool data) {
    fs::append_be32(out, hunk_ext);
    for (const Common* common : commons) {
        const std::vector<std::uint32_t>& offsets =
            data ? common->data_offsets : common->text_offsets;
        append_name(out, common->name, ext_common);
        fs::append_be32(out, static_cast<std::uint32_t>(longwords(common->size)));
        // The count can be zero: an unreferenced common in the code hunk is written with its name
        // and size and no offsets after them.
        fs::append_be32(out, static_cast<std::uint32_t>(offsets.size()));
        for (std::uint32_t offset : offsets) {
            fs::append_be32(out, offset);
        }
    }
    // A zero longword closes the list. It cannot be mistaken for an entry, since each entry's
    // first longword has its type in the top byte.
    fs::append_be32(out, 0);
}

void append_hunk_name(std::vector<std::uint8_t>& out, std::string_view name) {
    fs::append_be32(out, hunk_name);
    append_name(out, name, 0);
}

// A code or data hunk: its name, its bytes and the references to commons.
void append_content_hunk(std::vector<std::uint8_t>& out, std::string_view name, std::uint32_t id,
                         std::span<const std::uint8_t> bytes,
                         const std::vector<const Common*>& commons, bool data) {
    append_hunk_name(out, name);
    fs::append_be32(out, id);
    fs::append_be32(out, static_cast<std::uint32_t>(longwords(bytes.size())));
    append_padded(out, bytes);
    // Without commons the block is left out altogether, rather than written as a header with only
    // its terminator.
    if (!commons.empty()) {
        append_ext_block(out, commons, data);
    }
    fs::append_be32(out, hunk_end);
}

} // namespace

std::string hunk_unit_name(std::string_view source_path, Dialect dialect) {
    if (dialect == Dialect::Lattice) {
        return "IN";
    }
    // A path without a file name gives an empty unit name, and so does a file name that begins
    // with a dot, because the cut is made at the first one.
    std::string name = fs::file_name(source_path).value_or(std::string());
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    return name;
}

namespace {

// The unit of an object whose relocations are resolved against `symbols`.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_hunk_unit(const AssembledObject& object, const SymbolTable& symbols,
                std::string_view unit_name) {
    // These are copies because the relocation loop below writes addends into them; the object
    // itself is const.
    std::vector<std::uint8_t> text = section_image_copy(object.text);
    std::vector<std::uint8_t> data = section_image_copy(object.data);
    const std::uint32_t bss_size = section_pc(object.bss);

    std::vector<Common> commons = collect_commons(symbols);
    std::unordered_map<std::string_view, Common*> common_by_name;
    for (Common& common : commons) {
        // The map points into the elements of `commons`, so that vector must not grow or be
        // reordered from here on.
        common_by_name.emplace(common.name, &common);
    }
    // A common reference is the only relocation the unit can carry: the
    // loader adds the common's address to what the field holds.
    for (bool in_data : {false, true}) {
        const Section& section = in_data ? object.data : object.text;
        std::vector<std::uint8_t>& image = in_data ? data : text;
        for (const SectionReloc& reloc : section.relocs) {
            const std::optional<std::string_view> name = reloc_target_name(reloc);
            // A relocation against a section has no name and therefore lands on end(), the same as
            // a name that is not a common. Both are refused below.
            auto common = name.has_value() ? common_by_name.find(*name) : common_by_name.end();
            if (reloc.kind != RelocKind::Abs32 || common == common_by_name.end()) {
                return object_write_failure(
                    hunk_container,
                    unrepresentable_reloc_message(reloc.kind, in_data, reloc.offset));
            }
            // This must come before the store, which writes four bytes through a raw pointer and
            // has no bounds check of its own.
            if (!reloc_field_inside(reloc, static_cast<std::uint32_t>(image.size()))) {
                return object_write_failure(
                    hunk_container,
                    reloc_outside_section_message(reloc.kind, in_data, reloc.offset));
            }
            fs::store_be32(image.data() + reloc.offset, static_cast<std::uint32_t>(reloc.addend));
            (in_data ? common->second->data_offsets : common->second->text_offsets)
                .push_back(reloc.offset);
        }
    }
    std::vector<const Common*> code_commons;
    std::vector<const Common*> data_commons;
    for (const Common& common : commons) {
        // A common used only by data goes to the data hunk, and one used by both sections goes to
        // both. One that nothing refers to goes to the code hunk, so that its declaration is still
        // written.
        if (!common.text_offsets.empty() || common.data_offsets.empty()) {
            code_commons.push_back(&common);
        }
        if (!common.data_offsets.empty()) {
            data_commons.push_back(&common);
        }
        if (longwords(common.name.size()) > max_name_longwords) {
            return object_write_failure(hunk_container, "hunk common symbol name too long");
        }
        if (common.text_offsets.size() > 0xFFFFFFFFu || common.data_offsets.size() > 0xFFFFFFFFu) {
            return object_write_failure(hunk_container, "too many hunk common references");
        }
    }
    // Lengths are written as 32-bit longword counts, so they are compared in 64 bits before the
    // casts further down narrow them.
    if (longwords(text.size()) > 0xFFFFFFFFu || longwords(data.size()) > 0xFFFFFFFFu) {
        return object_write_failure(hunk_container, "hunk section too large");
    }

    std::vector<std::uint8_t> out;
    // Only a growth hint; names and reference blocks may push the vector beyond it.
    out.reserve(64 + text.size() + data.size());
    fs::append_be32(out, hunk_unit);
    append_name(out, unit_name, 0);
    // A unit has at least one hunk: an empty source gets an empty code hunk.
    if (!text.empty() || !code_commons.empty() || (data.empty() && bss_size == 0)) {
        append_content_hunk(out, "TEXT", hunk_code, text, code_commons, false);
    }
    if (!data.empty() || !data_commons.empty()) {
        append_content_hunk(out, "DATA", hunk_data, data, data_commons, true);
    }
    // A bss hunk carries a size and no bytes. The size is rounded up to longwords, so 5 reserved
    // bytes are written as 2.
    if (bss_size != 0) {
        append_hunk_name(out, "UDATA");
        fs::append_be32(out, hunk_bss);
        fs::append_be32(out, static_cast<std::uint32_t>(longwords(bss_size)));
        fs::append_be32(out, hunk_end);
    }
    return out;
}

} // namespace

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_hunk_object(const AssembledObject& object, std::string_view unit_name) {
    return write_hunk_unit(object, object.symbols, unit_name);
}

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_hunk_object_without_symbols(const AssembledObject& object, std::string_view unit_name) {
    // With an empty table collect_commons finds nothing, so each relocation lookup fails and the
    // first relocation ends the write with an error.
    const SymbolTable none;
    return write_hunk_unit(object, none, unit_name);
}

} // namespace asm_core
