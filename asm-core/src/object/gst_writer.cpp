/*
 * Serialises an assembled object as a GST byte stream, in one of four flavors that differ in
 * section ids, name case, the position of the XDEFs and the form of bss. The steps depend on each
 * other: external names get their positive ids first, sections their negative ids next, and
 * exports are collected after that because they copy the section ids. The header with its DEFINEs
 * follows, then the section bodies, in which literal bytes alternate with XREF directives, then
 * bss and the closing directive. The steps share the output stream and the id tables of one
 * GstWriter. A failure comes back as a text, which the public function wraps in an
 * ObjectWriteError, and the bytes written so far are discarded.
 */
#include "asm-core/src/object/gst_writer.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/object/object_writer_support.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

// Starts every directive. A data byte of the same value is written twice, which is how it is told
// apart from a directive.
constexpr std::uint8_t gst_escape = 0xFB;

constexpr std::uint8_t directive_source = 0x01;
constexpr std::uint8_t directive_comment = 0x02;
constexpr std::uint8_t directive_org = 0x03;
constexpr std::uint8_t directive_section = 0x04;
constexpr std::uint8_t directive_reserve = 0x05;
constexpr std::uint8_t directive_xdef = 0x06;
constexpr std::uint8_t directive_xref = 0x07;
constexpr std::uint8_t directive_define = 0x10;
constexpr std::uint8_t directive_end = 0x13;

// The ASCII characters + and -. They stand before a target id in an XREF and say whether that id's
// address is added or subtracted.
constexpr std::uint8_t xref_plus = 0x2B;
constexpr std::uint8_t xref_minus = 0x2D;
// Size code of the GstLink form: a word relative to the section being written.
constexpr std::uint8_t xref_link = 0x0A;

// The section id of an XDEF whose value is a constant, not an address.
constexpr std::int16_t gst_absolute_id = 0;

// The length of a name is stored in a single byte.
constexpr std::size_t max_name_length = 255;
// External names take the positive ids; above this they would read as sections.
constexpr std::size_t max_external_names = 32767;

// Both name tables are indexed by builtin_index, so their order has to follow it.
constexpr std::string_view kind_names[builtin_section_count] = {"text", "data", "bss"};
constexpr std::string_view kind_names_upper[builtin_section_count] = {"TEXT", "DATA", "BSS"};

// The XREF size code of each relocation kind; 0 for the kinds that have none
// of their own (GstLink is written in its own form, Sub16 is refused).
constexpr std::uint8_t xref_size_codes[] = {0x54, 0x52, 0x51, 0x2C, 0x2A, 0x29, 0, 0};
// The table is indexed by the RelocKind value. These checks stop the build if the size no longer
// ends at Sub16 or if the codes at Abs32 or Pc8 have shifted.
static_assert(std::size(xref_size_codes) == static_cast<std::size_t>(RelocKind::Sub16) + 1);
static_assert(xref_size_codes[static_cast<std::size_t>(RelocKind::Abs32)] == 0x54);
static_assert(xref_size_codes[static_cast<std::size_t>(RelocKind::Pc8)] == 0x29);

// Changes the string in place and folds ASCII letters only.
void fold_ascii_upper(std::string& name) {
    for (char& c : name) {
        c = to_ascii_upper(c);
    }
}

std::string_view gst_section_name(BuiltinSection kind, GstFlavor flavor) {
    const std::size_t at = builtin_index(kind);
    return flavor == GstFlavor::Plain ? kind_names[at] : kind_names_upper[at];
}

std::string name_too_long(std::string_view name) {
    return fmt::format("name '{}' is longer than 255 bytes", name);
}

// The output stream and its length-checked fields.
class GstStream {
public:
    std::vector<std::uint8_t> bytes;

    // Writes the two-byte prefix; the fields of the directive are appended by the caller and are
    // not escaped.
    void directive(std::uint8_t code) {
        bytes.push_back(gst_escape);
        bytes.push_back(code);
    }

    // A length byte and the text; false when the text is too long for it.
    bool counted(std::string_view text) {
        // Nothing of the text is written when it is too long, but the directive before it is
        // already in the stream. The caller must therefore give up the whole output and not
        // continue after a false.
        if (text.size() > max_name_length) {
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return true;
    }

    std::expected<void, std::string> source(std::string_view name) {
        directive(directive_source);
        if (!counted(name)) {
            return std::unexpected(name_too_long(name));
        }
        return {};
    }

    std::expected<void, std::string> define(std::int16_t id, std::string_view name) {
        directive(directive_define);
        // Ids are stored as 16-bit two's complement, high byte first: -1 becomes FF FF.
        fs::append_be16(bytes, static_cast<std::uint16_t>(id));
        if (!counted(name)) {
            return std::unexpected(name_too_long(name));
        }
        return {};
    }

    void section(std::int16_t id) {
        directive(directive_section);
        fs::append_be16(bytes, static_cast<std::uint16_t>(id));
    }

    void reserve(std::uint32_t count) {
        directive(directive_reserve);
        fs::append_be32(bytes, count);
    }

    // Zeros can be appended directly, since a zero byte never needs escaping.
    void zeros(std::uint64_t count) { bytes.resize(bytes.size() + count, 0); }

    // Zero bytes up to the next multiple of 4 of a section's length.
    void pad_to_4(std::uint64_t length) { zeros((4 - length % 4) % 4); }

    // Section data must pass through here and not be pushed directly. The byte 0xFB comes out as
    // FB FB, so the stream can be longer than the section it describes.
    void literal(std::uint8_t byte) {
        bytes.push_back(byte);
        if (byte == gst_escape) {
            bytes.push_back(gst_escape);
        }
    }
};

// An export ready to be written. The stored view points into the symbol table of the object, which
// must stay alive and unchanged while the writer runs.
struct GstExport {
    std::string name;         // as written
    std::string_view stored;  // as the table holds it
    std::uint32_t value = 0;
    std::int16_t id = 0;
};

// A half-open range of section offsets: end is the first byte after the run.
struct ReservedRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The reserved spans of a section sorted and joined where one starts at the
// end of the one before; empty spans are dropped.
std::vector<ReservedRun> merged_runs(const std::vector<ReservedSpan>& spans) {
    std::vector<ReservedRun> runs;
    runs.reserve(spans.size());
    for (const ReservedSpan& span : spans) {
        if (span.length == 0) {
            continue;
        }
        // Added in 64 bits so that the sum cannot wrap, then clamped: offset 0xFFFFFFF0 with
        // length 0x20 ends at 0xFFFFFFFF, not at 0x10.
        const std::uint64_t end = std::uint64_t{span.offset} + span.length;
        runs.push_back(
            {span.offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu))});
    }
    // Joining compares a run only with the last one kept, so the runs must be in order of their
    // start.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ReservedRun& a, const ReservedRun& b) { return a.start < b.start; });
    std::vector<ReservedRun> merged;
    merged.reserve(runs.size());
    for (const ReservedRun& run : runs) {
        // Spans of 4 bytes at 8, 8 bytes at 0 and 4 bytes at 20 become the runs 0 to 12 and 20 to
        // 24. Runs that overlap or leave a gap stay separate.
        if (!merged.empty() && merged.back().end == run.start) {
            merged.back().end = run.end;
        } else {
            merged.push_back(run);
        }
    }
    return merged;
}

// Writes one object and is then spent: write() adds to the id tables and finally moves the buffer
// out, so a second call would start from leftovers.
class GstWriter {
public:
    // The object and its symbol table are held by reference and must outlive the writer.
    GstWriter(const AssembledObject& object, GstFlavor flavor)
        : object_(object), symbols_(object.symbols), flavor_(flavor) {}

    std::expected<std::vector<std::uint8_t>, std::string>
    write(std::string_view file_name, std::optional<std::string_view> module_name,
          const std::optional<GstExtras>& extras);

private:
    const Section& section_of(BuiltinSection kind) const {
        return object_.builtin(kind);
    }
    bool is_empty(BuiltinSection kind) const { return section_pc(section_of(kind)) == 0; }
    std::int16_t& id_of(BuiltinSection kind) { return ids_[builtin_index(kind)]; }
    std::int16_t id_of(BuiltinSection kind) const { return ids_[builtin_index(kind)]; }
    bool gst_asm() const { return flavor_ == GstFlavor::GstAsm; }

    std::expected<void, std::string> collect_external_names();
    void assign_section_ids();
    std::expected<void, std::string> collect_exportable_symbols();
    std::expected<void, std::string> write_header(std::string_view file_name,
                                                  std::optional<std::string_view> module_name,
                                                  const std::optional<GstExtras>& extras);
    std::expected<void, std::string> write_xdef(const GstExport& symbol);
    std::expected<void, std::string> write_xdefs(std::optional<std::int16_t> only_id);
    std::expected<void, std::string> write_body(BuiltinSection kind);
    std::expected<void, std::string> write_bss_reservation();
    std::int16_t target_id(const SectionReloc& reloc) const;
    void emit_range(std::span<const std::uint8_t> image, std::uint32_t& position, std::uint32_t end,
                    const std::vector<ReservedRun>& runs, std::size_t& cursor);

    const AssembledObject& object_;
    const SymbolTable& symbols_;
    GstFlavor flavor_;
    GstStream out_;
    // Plain and Devpac use these ids as they are. The other two flavors number their non-empty
    // sections anew in assign_section_ids.
    std::array<std::int16_t, builtin_section_count> ids_{-1, -2, -3};  // by builtin_index
    std::optional<std::int16_t> offset_id_;  // Metacomco's OFFSET section
    std::uint32_t offset_counter_ = 0;
    std::vector<BuiltinSection> chunks_;            // GstAsm: the kinds written, in id order
    NameMap<std::int16_t> external_ids_;            // by name as written
    // These views point at the keys inside external_ids_, so entries must not be erased or the map
    // replaced while the list is in use.
    std::vector<std::string_view> external_names_;  // keys of external_ids_, in id order
    std::vector<GstExport> exportable_;
};

// Numbers the names that text and data relocations refer to, in order of first use, starting at 1.
// A name used again keeps its first id. The relocations are walked in stored order here, not
// sorted by offset as in write_body.
std::expected<void, std::string> GstWriter::collect_external_names() {
    std::string key;
    for (const Section* section : {&object_.text, &object_.data}) {
        for (const SectionReloc& reloc : section->relocs) {
            const std::optional<std::string_view> name = reloc_target_name(reloc);
            if (!name.has_value()) {
                continue;
            }
            key.assign(*name);
            if (gst_asm()) {
                fold_ascii_upper(key);  // names that differ only in case are one name
            }
            if (external_ids_.find(key) != external_ids_.end()) {
                continue;
            }
            // The next id would be 32768, which does not fit a signed 16-bit id and would turn
            // negative. The test comes after the lookup, so names already known still pass at the
            // limit.
            if (external_names_.size() == max_external_names) {
                return std::unexpected(std::string("more than 32767 external names"));
            }
            // The id is the position in external_names_ plus one, and write_header derives it
            // again from the index; the two must agree.
            const auto id = static_cast<std::int16_t>(external_names_.size() + 1);
            external_names_.push_back(external_ids_.emplace(key, id).first->first);
        }
    }
    return {};
}

void GstWriter::assign_section_ids() {
    // Ids run downwards without gaps over what is present, with the OFFSET area first. With an
    // OFFSET area and all three sections in use, OFFSET is -1, text -2, data -3 and bss -4.
    if (flavor_ == GstFlavor::Metacomco) {
        std::int16_t next = -1;
        offset_counter_ = object_.offset_counter;
        if (offset_counter_ != 0) {
            offset_id_ = next--;
        }
        for (const BuiltinSection kind : builtin_sections) {
            if (!is_empty(kind)) {
                id_of(kind) = next--;
            }
        }
        return;
    }
    if (!gst_asm()) {
        return;
    }
    // Ids in the order the source selected the sections; a section with
    // content that no directive selected follows them, so it is not lost.
    std::int16_t next = -1;
    std::array<bool, builtin_section_count> seen{};
    // Takes a section once and only if it has content. For the selectors data, text, data this
    // gives data -1 and text -2, and the repeated data changes nothing.
    auto take = [&](BuiltinSection kind) {
        const std::size_t at = builtin_index(kind);
        if (!seen[at] && !is_empty(kind)) {
            seen[at] = true;
            id_of(kind) = next--;
            chunks_.push_back(kind);
        }
    };
    for (const BuiltinSection kind : object_.section_selectors) {
        take(kind);
    }
    for (const BuiltinSection kind : builtin_sections) {
        take(kind);
    }
}

// Must run after assign_section_ids, since each entry copies the id its section has at that
// moment.
std::expected<void, std::string> GstWriter::collect_exportable_symbols() {
    for (const auto& [name, symbol] : symbols_.symbols) {
        if (!symbol.exported || symbol.placeholder) {
            continue;
        }
        std::int16_t id = id_of(BuiltinSection::Text);
        switch (symbol.section.kind) {
        // The value of an absolute symbol is a plain number, so it gets id 0, which no section
        // uses.
        case SymSectionKind::Absolute: id = gst_absolute_id; break;
        case SymSectionKind::Data: id = id_of(BuiltinSection::Data); break;
        case SymSectionKind::Bss: id = id_of(BuiltinSection::Bss); break;
        case SymSectionKind::External:
            // An alias of an import: GST has no form for it, and a constant
            // would carry the wrong value.
            return std::unexpected(
                fmt::format("exported symbol '{}' is defined by an external name", name));
        default: break;
        }
        // Keeps the name twice: an own copy that may be folded to upper case, and a view of the
        // original that breaks ties in the sort. A negative value keeps its bits, so -2 is written
        // as FF FF FF FE.
        GstExport& entry = exportable_.emplace_back(
            GstExport{std::string(name), name, static_cast<std::uint32_t>(symbol.value), id});
        if (gst_asm()) {
            fold_ascii_upper(entry.name);
        }
    }
    // By written name; names equal after upper-casing keep their stored order.
    std::sort(exportable_.begin(), exportable_.end(), [](const GstExport& a, const GstExport& b) {
        // std::sort does not keep the order of equal elements, so without the second comparison
        // the order of names that differ only in case would not be fixed.
        return a.name != b.name ? a.name < b.name : a.stored < b.stored;
    });
    return {};
}

// An XDEF is the counted name, the value in four bytes and the section id in two. The name A with
// value 0x10 in section -1 gives FB 06 01 41 00 00 00 10 FF FF.
std::expected<void, std::string> GstWriter::write_xdef(const GstExport& symbol) {
    out_.directive(directive_xdef);
    if (!out_.counted(symbol.name)) {
        return std::unexpected(name_too_long(symbol.name));
    }
    fs::append_be32(out_.bytes, symbol.value);
    fs::append_be16(out_.bytes, static_cast<std::uint16_t>(symbol.id));
    return {};
}

// Without an id it writes all exports; with one, only those of that section, or the constants for
// id 0. The sorted order holds in both cases.
std::expected<void, std::string> GstWriter::write_xdefs(std::optional<std::int16_t> only_id) {
    for (const GstExport& symbol : exportable_) {
        if (only_id.has_value() && symbol.id != *only_id) {
            continue;
        }
        if (auto written = write_xdef(symbol); !written) {
            return written;
        }
    }
    return {};
}

std::expected<void, std::string>
GstWriter::write_header(std::string_view file_name, std::optional<std::string_view> module_name,
                        const std::optional<GstExtras>& extras) {
    // Plain and Metacomco name the source after the file even if a module name was given. GstAsm
    // prefers the module name, and Devpac falls back to a fixed name instead of the file.
    std::string_view source = file_name;
    if (gst_asm()) {
        source = module_name.value_or(file_name);
    } else if (flavor_ == GstFlavor::Devpac) {
        source = module_name.value_or("ANON_MODULE");
    }
    if (auto written = out_.source(source); !written) {
        return written;
    }
    // The DEFINEs come before any section or XREF, so a reader knows the name of an id before the
    // id is used.
    if (offset_id_.has_value()) {
        if (auto written = out_.define(*offset_id_, "OFFSET"); !written) {
            return written;
        }
    }
    // An empty section gets no DEFINE.
    for (const BuiltinSection kind : builtin_sections) {
        if (!is_empty(kind)) {
            if (auto written = out_.define(id_of(kind), gst_section_name(kind, flavor_));
                !written) {
                return written;
            }
        }
    }
    for (std::size_t i = 0; i < external_names_.size(); ++i) {
        if (auto written = out_.define(static_cast<std::int16_t>(i + 1), external_names_[i]);
            !written) {
            return written;
        }
    }
    // These two flavors list their exports ahead of all section data; Plain and Devpac write
    // theirs later, from write() and the section writers.
    if (gst_asm() || flavor_ == GstFlavor::Metacomco) {
        if (auto written = write_xdefs(std::nullopt); !written) {
            return written;
        }
    }
    // Other flavors ignore the extras without an error.
    if (gst_asm() && extras.has_value()) {
        if (extras->org_origin.has_value()) {
            out_.directive(directive_org);
            fs::append_be32(out_.bytes, *extras->org_origin);
        }
        if (extras->source_comment.has_value()) {
            std::string comment(*extras->source_comment);
            // The comment is written with a space at its end, added only if missing. The space
            // counts towards the limit: 255 bytes that do not end in a space become 256 and are
            // refused.
            if (comment.empty() || comment.back() != ' ') {
                comment.push_back(' ');
            }
            out_.directive(directive_comment);
            if (!out_.counted(comment)) {
                return std::unexpected(std::string("comment is longer than 255 bytes"));
            }
        }
    }
    if (offset_id_.has_value()) {
        // The OFFSET area is written as zeros; a counter beyond what any
        // section may hold would only make a huge, useless object.
        const std::uint64_t length = (std::uint64_t{offset_counter_} + 3) & ~std::uint64_t{3};
        // The length is the counter rounded up to a multiple of 4, so 5 gives 8. It is computed in
        // 64 bits because rounding a counter near the 32-bit maximum would otherwise wrap to 0 and
        // pass this check.
        if (length > section_size_limit) {
            return std::unexpected(fmt::format(
                "OFFSET area of {} bytes is larger than a section may be", offset_counter_));
        }
        out_.section(*offset_id_);
        out_.zeros(length);
    }
    return {};
}

// Gives the id written after the plus sign of an XREF. A name takes precedence over a section, and
// a relocation with neither refers to text.
std::int16_t GstWriter::target_id(const SectionReloc& reloc) const {
    if (const auto name = reloc_target_name(reloc)) {
        // In GstAsm the keys were folded to upper case when they were collected, so the lookup
        // must ignore case as well.
        auto it = gst_asm() ? find_upper_name(external_ids_, *name) : external_ids_.find(*name);
        return it == external_ids_.end() ? 1 : it->second;
    }
    if (reloc.target_section.has_value()) {
        switch (reloc.target_section->kind) {
        case SymSectionKind::Data: return id_of(BuiltinSection::Data);
        case SymSectionKind::Bss: return id_of(BuiltinSection::Bss);
        case SymSectionKind::External: return 0;
        default: break;
        }
    }
    return id_of(BuiltinSection::Text);
}

// Writes the image bytes from `position` up to `end`; in GstAsm a reserved
// run that starts on the way and ends by `end` becomes one RESERVE.
void GstWriter::emit_range(std::span<const std::uint8_t> image, std::uint32_t& position,
                           std::uint32_t end, const std::vector<ReservedRun>& runs,
                           std::size_t& cursor) {
    // Take a run from 4 to 12 and a position of 2. With an end of 16 this writes two literals, a
    // RESERVE of 8 and four literals. With an end of 10 the run does not fit before the next
    // field, and its bytes are written as literals.
    while (position < end) {
        // The position only grows during a body, so the cursor never has to go back, and the
        // caller keeps it between calls. A run already entered is passed byte by byte until its
        // end.
        while (cursor < runs.size() && runs[cursor].end <= position) {
            ++cursor;
        }
        if (cursor < runs.size() && runs[cursor].start == position && runs[cursor].end <= end) {
            out_.reserve(runs[cursor].end - position);
            position = runs[cursor].end;
            continue;
        }
        out_.literal(image[position]);
        ++position;
    }
}

// Writes one section as its SECTION directive followed by literals and XREFs in rising offset
// order. Both id tables must be final by now, since the ids go straight into the stream.
std::expected<void, std::string> GstWriter::write_body(BuiltinSection kind) {
    const Section& section = section_of(kind);
    const std::int16_t id = id_of(kind);
    out_.section(id);
    // Devpac places the exports of a section directly after its SECTION directive, before the
    // first data byte.
    if (flavor_ == GstFlavor::Devpac) {
        if (auto written = write_xdefs(id); !written) {
            return written;
        }
    }
    std::vector<std::uint8_t> storage;
    const std::span<const std::uint8_t> image = section_image_bytes(section, storage);
    const std::uint32_t size = static_cast<std::uint32_t>(image.size());

    // Pointers are sorted and not the relocations themselves, because the object is const and the
    // structures need not be copied.
    std::vector<const SectionReloc*> relocs;
    relocs.reserve(section.relocs.size());
    for (const SectionReloc& reloc : section.relocs) {
        relocs.push_back(&reloc);
    }
    std::stable_sort(
        relocs.begin(), relocs.end(),
        [](const SectionReloc* a, const SectionReloc* b) { return a->offset < b->offset; });
    const std::vector<ReservedRun> runs =
        gst_asm() ? merged_runs(section.reserved) : std::vector<ReservedRun>{};

    std::uint32_t position = 0;
    std::size_t cursor = 0;
    for (const SectionReloc* reloc : relocs) {
        // All kinds without a form in this flavor are refused before anything is written for them;
        // the size code table holds only 0 for Sub16 and GstLink.
        if (reloc->kind == RelocKind::Sub16) {
            return std::unexpected(std::string(gst_asm()
                                                   ? "unsupported relocation type in GST ASM emit"
                                                   : "GstLink relocation requires GST ASM (-LINK) "
                                                     "output; use --dialect=gstasm"));
        }
        if (reloc->kind == RelocKind::GstLink && !gst_asm()) {
            return std::unexpected(std::string(
                "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm"));
        }
        // The reader puts zero bytes in place of each field, so fields must
        // not overlap and must lie inside the section.
        if (reloc->offset < position || !reloc_field_inside(*reloc, size)) {
            return std::unexpected(reloc_outside_section_message(
                reloc->kind, kind == BuiltinSection::Data, reloc->offset));
        }
        // Brings the stream up to the start of the field. Two relocations at neighbouring fields
        // leave nothing to write here.
        emit_range(image, position, reloc->offset, runs, cursor);
        out_.directive(directive_xref);
        // The addend goes before the size code. An Abs32 against external id 1 with addend 0 reads
        // FB 07 00 00 00 00 54 2B 00 01 FB.
        fs::append_be32(out_.bytes, static_cast<std::uint32_t>(reloc->addend));
        // This form carries two ids: the section being written is subtracted and the target is
        // added, which makes the word relative to this section.
        if (reloc->kind == RelocKind::GstLink) {
            out_.bytes.push_back(xref_link);
            out_.bytes.push_back(xref_minus);
            fs::append_be16(out_.bytes, static_cast<std::uint16_t>(id));
        } else {
            out_.bytes.push_back(xref_size_codes[static_cast<std::size_t>(reloc->kind)]);
        }
        out_.bytes.push_back(xref_plus);
        fs::append_be16(out_.bytes, static_cast<std::uint16_t>(target_id(*reloc)));
        // A single escape byte closes the list of ids. It is pushed directly, because literal()
        // would double it.
        out_.bytes.push_back(gst_escape);
        // Steps over the field, so the image bytes under it are not written; the XREF stands in
        // for them.
        position = reloc->offset + reloc_field_width(reloc->kind);
    }
    // The bytes after the last relocation, or the whole section if it has none.
    emit_range(image, position, size, runs, cursor);
    if (flavor_ == GstFlavor::Metacomco) {
        // Padding follows the section's size and not the stream's length, which also counts
        // directives and doubled escapes. A section of 10 bytes gets 2 zeros, one of 8 gets none.
        out_.pad_to_4(size);
    }
    return {};
}

// Plain and Devpac keep the bss size as one reservation after the data.
std::expected<void, std::string> GstWriter::write_bss_reservation() {
    out_.section(id_of(BuiltinSection::Bss));
    if (flavor_ == GstFlavor::Devpac) {
        if (auto written = write_xdefs(id_of(BuiltinSection::Bss)); !written) {
            return written;
        }
    }
    // One directive holds the whole size, so bss takes up no data bytes in the stream.
    out_.reserve(section_pc(object_.bss));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string>
GstWriter::write(std::string_view file_name, std::optional<std::string_view> module_name,
                 const std::optional<GstExtras>& extras) {
    if (auto collected = collect_external_names(); !collected) {
        return std::unexpected(collected.error());
    }
    // Has to stand between the two collecting steps: exports need the final section ids.
    assign_section_ids();
    if (auto collected = collect_exportable_symbols(); !collected) {
        return std::unexpected(collected.error());
    }
    if (auto written = write_header(file_name, module_name, extras); !written) {
        return std::unexpected(written.error());
    }
    std::vector<BuiltinSection> bodies;
    if (gst_asm()) {
        // This list can include bss, which then goes through write_body like the others, in the
        // order of the ids.
        bodies = chunks_;
    } else {
        // Text and data only: the bss follows as one reservation.
        for (const BuiltinSection kind : {BuiltinSection::Text, BuiltinSection::Data}) {
            if (!is_empty(kind)) {
                bodies.push_back(kind);
            }
        }
    }
    for (const BuiltinSection kind : bodies) {
        if (auto written = write_body(kind); !written) {
            return std::unexpected(written.error());
        }
    }
    const std::uint32_t bss_size = section_pc(object_.bss);
    // The other flavors handle bss elsewhere: GstAsm among the bodies above, Metacomco in the
    // switch below.
    if (bss_size != 0 && (flavor_ == GstFlavor::Plain || flavor_ == GstFlavor::Devpac)) {
        if (auto written = write_bss_reservation(); !written) {
            return std::unexpected(written.error());
        }
    }
    switch (flavor_) {
    case GstFlavor::Plain:
        // Plain writes all exports together, constants included, after the last section.
        if (auto written = write_xdefs(std::nullopt); !written) {
            return std::unexpected(written.error());
        }
        break;
    case GstFlavor::Devpac:
        // Devpac writes each XDEF in its section; the constants follow the
        // last one.
        if (auto written = write_xdefs(gst_absolute_id); !written) {
            return std::unexpected(written.error());
        }
        break;
    case GstFlavor::Metacomco:
        if (bss_size != 0) {
            // Metacomco stores bss as actual zero bytes, padded like its other sections, so the
            // object grows with the size of bss.
            out_.section(id_of(BuiltinSection::Bss));
            out_.zeros(bss_size);
            out_.pad_to_4(bss_size);
        }
        break;
    case GstFlavor::GstAsm: break;
    }
    out_.directive(directive_end);
    // Moves the buffer out of the writer, which must not be used afterwards.
    return std::move(out_.bytes);
}

} // namespace

// Dialects not listed here get the Plain form.
GstFlavor gst_flavor_for_dialect(Dialect dialect) {
    switch (dialect) {
    case Dialect::Devpac1:
    case Dialect::Devpac2:
    case Dialect::Devpac3: return GstFlavor::Devpac;
    case Dialect::Metacomco: return GstFlavor::Metacomco;
    case Dialect::GstAsm: return GstFlavor::GstAsm;
    default: return GstFlavor::Plain;
    }
}

std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_gst_object(const AssembledObject& object, std::string_view file_name, GstFlavor flavor,
                 std::optional<std::string_view> module_name, std::optional<GstExtras> extras) {
    // The writer lives only for this expression; the result holds its own bytes, so nothing refers
    // back to it.
    auto written = GstWriter(object, flavor).write(file_name, module_name, extras);
    if (!written) {
        return object_write_failure("GST object", std::move(written.error()));
    }
    return std::move(*written);
}

// For callers without a dialect: Plain form, with the file name as the source name and no extras.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_gst_object_default(const AssembledObject& object, std::string_view file_name) {
    return write_gst_object(object, file_name, GstFlavor::Plain, std::nullopt, std::nullopt);
}

} // namespace asm_core
