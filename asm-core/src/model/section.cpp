/*
 * Builds up a section's bytes, reservations and relocations. Reserving space only raises a pending
 * count; the zeros are written out when a byte is emitted or a field is patched, so a section that
 * ends in reserved space need not store it. Emission and reservation both check the size limit
 * first, but only a failed emission sets the sticky overflow flag. Patches overwrite bytes already
 * laid down and never lengthen the section.
 */
#include "asm-core/src/model/section.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// A pass keeps one relocation per reference.
static_assert(sizeof(SectionReloc) <= 40);

namespace {

// Once one value fails to fit, every later one is dropped too, even a smaller one that would fit,
// so no bytes follow a gap. The value is written whole or not at all. With Width 2, 0x1234 is
// shifted by 8 and then 0, giving 0x12, 0x34.
template <std::size_t Width>
void emit_big_endian(Section& section, std::uint32_t value) {
    if (section.overflowed) {
        return;
    }
    if (!section_fits(section, Width)) {
        section.overflowed = true;
        return;
    }
    // Pending zeros lie before the new value, so they must become real bytes first.
    section_materialize(section);
    for (std::size_t i = 0; i < Width; ++i) {
        section.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (Width - 1 - i))));
    }
}

template <std::size_t Width>
bool patch_big_endian(Section& section, std::uint32_t offset, std::uint32_t value,
                      Diagnostics& sink, std::string_view file) {
    // Done before the range check, so that a field inside the reserved tail can be patched.
    section_materialize(section);
    // The sum is taken in 64 bits; in 32 bits an offset near the top would wrap and pass the
    // check.
    if (static_cast<std::uint64_t>(offset) + Width > section.bytes.size()) {
        report(sink, ReportLevel::Error, WarningCategory::Internal, {file, 0, 0},
               fmt::format("internal: {}-byte patch at section offset {} lies "
                           "outside the section's {} bytes",
                           Width, offset, section.bytes.size()));
        return false;
    }
    for (std::size_t i = 0; i < Width; ++i) {
        section.bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * (Width - 1 - i)));
    }
    return true;
}

} // namespace

std::uint32_t reloc_field_width(RelocKind kind) {
    switch (kind) {
    case RelocKind::Abs32:
    case RelocKind::Pc32: return 4;
    case RelocKind::Abs16:
    case RelocKind::Pc16:
    case RelocKind::GstLink: return 2;
    case RelocKind::Abs8:
    case RelocKind::Pc8: return 1;
    case RelocKind::Sub16: return 0;
    }
    return 0;
}

std::string_view reloc_kind_name(RelocKind kind) {
    switch (kind) {
    case RelocKind::Abs32: return "Abs32";
    case RelocKind::Abs16: return "Abs16";
    case RelocKind::Abs8: return "Abs8";
    case RelocKind::Pc32: return "Pc32";
    case RelocKind::Pc16: return "Pc16";
    case RelocKind::Pc8: return "Pc8";
    case RelocKind::GstLink: return "GstLink";
    case RelocKind::Sub16: return "Sub16";
    }
    return "unknown";
}

bool section_fits(const Section& section, std::uint64_t n) {
    // Reaching the limit exactly is allowed.
    return static_cast<std::uint64_t>(section_pc(section)) + n <= section_size_limit;
}

void section_emit_word(Section& section, std::uint16_t value) {
    emit_big_endian<2>(section, value);
}

void section_emit_long(Section& section, std::uint32_t value) {
    emit_big_endian<4>(section, value);
}

void section_emit_byte(Section& section, std::uint8_t value) {
    emit_big_endian<1>(section, value);
}

bool section_patch_word(Section& section, std::uint32_t offset, std::uint16_t value,
                        Diagnostics& sink, std::string_view file) {
    return patch_big_endian<2>(section, offset, value, sink, file);
}

bool section_patch_long(Section& section, std::uint32_t offset, std::uint32_t value,
                        Diagnostics& sink, std::string_view file) {
    return patch_big_endian<4>(section, offset, value, sink, file);
}

void section_record_long_offset(Section& section) {
    // The offset counts pending zeros, so it is where the next emitted byte will land.
    section.long_offsets.push_back(section_pc(section));
}

void section_push_offset(Section& section, std::uint32_t value) {
    section.extra_offsets.push_back(value);
}

ReserveResult section_reserve(Section& section, std::uint32_t n) {
    if (!section_fits(section, n)) {
        // A refusal changes nothing in the section and leaves the overflow flag alone; the caller
        // has to act on the result.
        return {false, section.pending};
    }
    if (n != 0) {
        // Recorded before pending grows, so the span starts at the old end. With 4 bytes stored
        // and 2 pending, reserving 6 records offset 6, length 6, and pending becomes 8.
        section.reserved.push_back({section_pc(section), n});
    }
    section.pending += n;
    return {true, section.pending};
}

void section_push_reloc(Section& section, SectionReloc reloc) {
    // Grown four-fold rather than doubled: every growth copies the list into
    // fresh memory, and a pass may record a relocation per instruction. Room
    // never written costs no memory.
    std::vector<SectionReloc>& relocs = section.relocs;
    // Capacity goes from 0 to 16, then 64, then 256.
    if (relocs.size() == relocs.capacity()) {
        relocs.reserve(std::max<std::size_t>(16, relocs.capacity() * 4));
    }
    relocs.push_back(std::move(reloc));
}

void section_materialize(Section& section) {
    if (section.pending != 0) {
        // Moves the zeros from the count into the bytes, so the section offset stays the same.
        section.bytes.resize(section.bytes.size() + section.pending, 0);
        section.pending = 0;
    }
}

// Relocations, offset lists and the overflow flag are kept, so their offsets must still suit the
// new bytes.
void section_replace_bytes(Section& section, std::vector<std::uint8_t> bytes) {
    section.bytes = std::move(bytes);
    section.pending = 0;
    section.reserved.clear();
}

// The result points into the section or into storage, so it is valid only while that vector lives
// and is not changed.
std::span<const std::uint8_t> section_image_bytes(const Section& section,
                                                  std::vector<std::uint8_t>& storage) {
    if (section.pending == 0) {
        return section.bytes;
    }
    storage = section_image_copy(section);
    return storage;
}

std::vector<std::uint8_t> section_image_copy(const Section& section) {
    std::vector<std::uint8_t> image;
    image.reserve(section.bytes.size() + section.pending);
    image.assign(section.bytes.begin(), section.bytes.end());
    image.resize(image.size() + section.pending, 0);
    return image;
}

} // namespace asm_core
