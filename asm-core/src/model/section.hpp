#pragma once

// One section's contents: emitted bytes, a pending reservation that reads as
// zeros until something follows it, the reserved spans, relocations, two
// offset lists, base address, alignment and a sticky overflow flag. Values
// are written big-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/reloc_name.hpp"
#include "asm-core/src/model/sym_section.hpp"

namespace asm_core {

struct Diagnostics;

// No section may grow beyond 256 MiB.
inline constexpr std::uint32_t section_size_limit = 0x10000000;

struct ReservedSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;

    friend bool operator==(const ReservedSpan&, const ReservedSpan&) = default;
};

enum class RelocKind : std::uint8_t {
    Abs32 = 0,
    Abs16 = 1,
    Abs8 = 2,
    Pc32 = 3,
    Pc16 = 4,
    Pc8 = 5,
    GstLink = 6,  // 16-bit link reference only the GST object format carries
    Sub16 = 7,    // subtracted half of a difference; follows its Abs16 at the same offset
};

// Width in bytes of the field a relocation kind patches (0 for Sub16).
std::uint32_t reloc_field_width(RelocKind kind);
// The kind's name as messages show it: "Abs32", "Pc16", "GstLink" ...
std::string_view reloc_kind_name(RelocKind kind);

// Whether a relocated field is the displacement of a relative branch
// (Bcc, BRA, BSR), which the link must be told: it cannot tell such a byte
// from the displacement byte of a (d8,PC,Xn) extension word by looking,
// yet only a branch reads a short displacement of 0 (and, on the 68020 and
// later and ColdFire, of -1) as the announcement of a longer form.
enum class RelocBranch : std::uint8_t {
    None = 0,
    Branch = 1,
    // A branch for a CPU that reads a displacement byte of $FF as the
    // announcement of a 32-bit displacement.
    LongEscape = 2,
};

struct SectionReloc {
    // The symbol the field refers to; absent for a reference made through a
    // section, which `target_section` then names.
    RelocName symbol;
    std::uint32_t span_start = 0;  // source offsets of the expression, for messages
    std::uint32_t span_end = 0;
    std::uint32_t offset = 0;      // section offset of the patched field
    std::int32_t addend = 0;
    RelocKind kind = RelocKind::Abs32;
    RelocBranch branch = RelocBranch::None;  // in the padding after the kind
    std::optional<SymSection> target_section;

    friend bool operator==(const SectionReloc&, const SectionReloc&) = default;
};

struct Section {
    std::vector<std::uint8_t> bytes;
    std::vector<ReservedSpan> reserved;  // in order of reservation
    std::vector<SectionReloc> relocs;
    // Relocations counted in place of records, while the state only counts
    // them (pass 1: the final pass records its own).
    std::size_t counted_relocs = 0;
    std::vector<std::uint32_t> extra_offsets;  // appended only by section_push_offset
    std::vector<std::uint32_t> long_offsets;
    std::uint32_t pending = 0;    // reserved bytes not yet in `bytes`; read as zero
    std::uint32_t base = 0;       // address of offset 0
    std::uint32_t alignment = 0;  // largest alignment requested
    // The bytes pass 1 held when they were given back for the layout (see
    // release_section_bytes): the final pass reserves as many.
    std::uint32_t released_bytes = 0;
    // The relocations pass 1 recorded or counted when its list was given
    // back (see release_section_relocations): the final pass reserves as
    // many.
    std::uint32_t released_relocs = 0;
    bool overflowed = false;      // sticky: an emission would have passed the limit
};

// The section offset: bytes + pending. Read for nearly every statement of
// every pass, so it is defined here where callers can inline it.
inline std::uint32_t section_pc(const Section& section) {
    return static_cast<std::uint32_t>(section.bytes.size()) + section.pending;
}

// Whether n more bytes keep the section within the size limit.
bool section_fits(const Section& section, std::uint64_t n);

// Emissions into one section: the size limit and overflow rule without the
// section state's bookkeeping. An overflowed section takes no further bytes.
void section_emit_word(Section& section, std::uint16_t value);
void section_emit_long(Section& section, std::uint32_t value);
void section_emit_byte(Section& section, std::uint8_t value);

// Materialises the pending zeros, then overwrites 2 or 4 bytes big-endian.
// A field that does not lie wholly inside the bytes is a broken invariant of
// the caller: it is reported as an "internal: " error and nothing is written.
bool section_patch_word(Section& section, std::uint32_t offset, std::uint16_t value,
                        Diagnostics& sink, std::string_view file);
bool section_patch_long(Section& section, std::uint32_t offset, std::uint32_t value,
                        Diagnostics& sink, std::string_view file);

void section_record_long_offset(Section& section);
void section_push_offset(Section& section, std::uint32_t value);

struct ReserveResult {
    bool ok = false;
    std::uint32_t pending = 0;  // the section's pending reservation afterwards
};
// Reserves n bytes as a pending span; refused past the size limit.
ReserveResult section_reserve(Section& section, std::uint32_t n);

void section_push_reloc(Section& section, SectionReloc reloc);
// Appends the pending zeros and sets `pending` to 0.
void section_materialize(Section& section);
// Replaces the bytes, drops the pending reservation and the reserved spans.
void section_replace_bytes(Section& section, std::vector<std::uint8_t> bytes);

// The bytes followed by the pending zeros. Borrows the stored bytes when
// nothing is pending; otherwise `storage` receives the padded copy.
std::span<const std::uint8_t> section_image_bytes(const Section& section,
                                                  std::vector<std::uint8_t>& storage);
// The padded bytes as an owned list.
std::vector<std::uint8_t> section_image_copy(const Section& section);

} // namespace asm_core
