#pragma once

// The section part of the pass state: the current section, the built-in
// text, data and bss sections, up to 252 named sections, the section stack,
// the raw relocation list, the OFFSET-block counter, the ORG origin, the
// relocation-slot capture and the flags that the pass driver, the assembler
// entry and the object writers read. Every byte an assembly produces goes
// through the operations here.

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/model/section.hpp"
#include "host/src/page_mapping.hpp"

namespace asm_core {

inline constexpr std::size_t named_section_limit = 252;

struct NamedSection {
    std::string name;  // always begins with '.'
    Section section;
    std::uint32_t flags = 0;    // ELF SHF bits
    std::uint32_t entsize = 0;  // 0 = unspecified
    std::uint8_t mode = 0;
    bool nobits = false;
    BuiltinSection kind = BuiltinSection::Text;  // the built-in section it stands for
};

struct SectionStackEntry {
    BuiltinSection builtin = BuiltinSection::Text;
    std::optional<std::uint32_t> current_named;

    friend bool operator==(const SectionStackEntry&, const SectionStackEntry&) = default;
};

struct OrgOrigin {
    std::uint32_t address = 0;  // address of section offset `offset`
    std::uint32_t offset = 0;

    friend bool operator==(const OrgOrigin&, const OrgOrigin&) = default;
};

struct SectionState {
    std::optional<std::uint32_t> current_named;
    // Per built-in section (see builtin_index): the section name it was last
    // opened under, and the one it was under when it first received content.
    std::array<std::optional<std::uint32_t>, builtin_section_count> builtin_name_index{};
    std::array<std::optional<std::uint32_t>, builtin_section_count> first_content_name{};
    Section text;
    Section data;
    Section bss;
    // Relocations are counted, not recorded: pass 1 only asks whether an
    // encoding made any, and the final pass records the ones written out.
    bool count_relocations_only = false;
    // Pass 1's text bytes below this offset went back to the system (see
    // give_back_passed_text), in the block the text held then.
    std::size_t text_given_back = 0;
    const std::uint8_t* text_given_back_block = nullptr;
    std::vector<NamedSection> named_sections;
    std::vector<std::string> section_names;
    // Each name's index in section_names, so that a source of many sections
    // finds each one at once; added to only beside section_names.
    std::unordered_map<std::string, std::uint32_t> section_name_index;
    std::vector<BuiltinSection> section_name_selectors;
    std::vector<SectionStackEntry> section_stack;
    std::vector<std::uint32_t> raw_reloc_offsets;
    std::string name_arena;  // symbol names referenced by relocation slots
    std::string local_name_scratch;
    std::optional<std::uint32_t> offset_block;  // counter of an open OFFSET block
    std::optional<std::uint32_t> org_pc;
    std::optional<std::uint32_t> org_target;
    std::uint32_t capture_state = 0;
    std::uint32_t capture_pc = 0;
    std::array<RelocSlot, 2> captured_slots{};
    std::optional<OrgOrigin> org_origin;
    std::uint32_t last_offset_counter = 0;
    std::uint32_t bss_nonzero_bytes = 0;  // saturates
    bool org_active = false;
    bool new_section_after_content = false;
    bool section_directive_seen = false;
    bool section_touched = false;
    bool address_wrapped = false;
    bool section_advanced = false;
    BuiltinSection current_builtin = BuiltinSection::Text;  // a named section's kind
    std::uint8_t used_builtins = 0;  // bit builtin_index(s): built-in s was switched to
};

inline Section& builtin_section(SectionState& state, BuiltinSection selector) {
    switch (selector) {
    case BuiltinSection::Data: return state.data;
    case BuiltinSection::Bss: return state.bss;
    case BuiltinSection::Text: break;
    }
    return state.text;
}
inline const Section& builtin_section(const SectionState& state, BuiltinSection selector) {
    return builtin_section(const_cast<SectionState&>(state), selector);
}

// The named section `current_named` when present, else the built-in one.
// These and the position queries below run for nearly every statement of
// every pass: they are defined here where callers can inline them.
inline Section& current_section(SectionState& state) {
    if (state.current_named) {
        return state.named_sections[*state.current_named].section;
    }
    return builtin_section(state, state.current_builtin);
}
inline const Section& current_section(const SectionState& state) {
    return current_section(const_cast<SectionState&>(state));
}

void emit_word(SectionState& state, std::uint16_t value);
void emit_long(SectionState& state, std::uint32_t value);
void emit_byte(SectionState& state, std::uint8_t value);
// Emits an even number of bytes as emit_word emits them two by two (the
// same bytes, flags and overflow), in one step when they all fit.
void emit_word_run(SectionState& state, std::span<const std::uint8_t> bytes);
// Emits bytes as emit_byte emits them one by one (the same bytes, flags and
// overflow), in one step when they all fit.
void emit_byte_run(SectionState& state, std::span<const std::uint8_t> bytes);
// emit_word_run for a caller that knows the current section is not
// overflowed, holds no pending reservation and has room for the bytes,
// which are at least one word: the tests are not made again.
void emit_word_run_in_room(SectionState& state, std::span<const std::uint8_t> bytes);

// False when the reservation would pass the size limit.
bool reserve_space(SectionState& state, std::uint32_t n);
// Aligns to n with a repeated fill word (0 fill reserves instead).
bool align_section_fill(SectionState& state, std::uint32_t n, std::uint16_t fill);
bool align_section_reserve(SectionState& state, std::uint32_t n);

inline std::uint32_t section_offset(const SectionState& state) {
    return section_pc(current_section(state));
}
inline std::uint32_t current_location(const SectionState& state) {
    const Section& section = current_section(state);
    return section.base + section_pc(section);
}
std::pair<BuiltinSection, std::uint32_t> current_section_and_offset(const SectionState& state);

// The kind of the current section as the layout and definition records keep
// it: SymSectionKind's number, Named for a named section.
inline SymSectionKind current_section_kind(const SectionState& state) {
    return state.current_named ? SymSectionKind::Named : sym_section_kind_of(state.current_builtin);
}

struct PositionSnapshot {
    std::uint32_t address = 0;
    BuiltinSection selector = BuiltinSection::Text;
    std::uint32_t offset = 0;

    friend bool operator==(const PositionSnapshot&, const PositionSnapshot&) = default;
};
PositionSnapshot snapshot_position(const SectionState& state);
// The OFFSET counter while a block is open, else base + PC.
std::uint32_t current_offset_or_location(const SectionState& state);

void push_section_reloc(SectionState& state, SectionReloc reloc);
void record_long_offset(SectionState& state);
void push_section_stack(SectionState& state);

// Selects the built-in section under a name; false when the name is empty
// after its leading dots. The caller then makes the section current.
bool switch_builtin_section(SectionState& state, BuiltinSection selector,
                            std::string_view name);

struct OpenNamedResult {
    bool ok = false;
    std::uint32_t index = 0;

    friend bool operator==(const OpenNamedResult&, const OpenNamedResult&) = default;
};
// Opens or reopens a named section; refused on an attribute conflict and
// past 252 sections. The caller then makes it current.
OpenNamedResult open_named_section(SectionState& state, std::string_view name, BuiltinSection kind,
                                   std::uint8_t mode, bool nobits, std::uint32_t flags,
                                   std::uint32_t entsize);

// What the section directive reports when open_named_section refuses.
std::string named_section_refused_message(std::string_view name);

// "text", "data", "bss" for each built-in section whose PC is not 0.
std::vector<std::string_view> builtin_sections_with_content(const SectionState& state);
// The first overflowed built-in section, else "extra" for a named one.
std::optional<std::string_view> overflowed_section_name(const SectionState& state);
// Whether the content forms one image (raw flat output).
bool single_section_image(const SectionState& state);
bool nobits_has_relocations(const SectionState& state);

// Back to the initial state before a pass; the built-in sections keep the
// storage of their lists.
void reset_sections_for_pass(SectionState& state);
// Reserves the text section's room for pass 1 from the size of the source it
// runs: about a fifth of a byte per character on sources of instructions and
// data, rarely more than one. A list grown by doubling copies itself into
// fresh memory at every step, which the system zeroes first, and so touches
// about twice its final size; reserved once for its largest likely size it
// touches only what it fills (the rest stays address space). Sources too
// small for the room to come from the system alone are left to grow.
void reserve_first_pass_room(SectionState& state, std::size_t source_bytes);
// Frees the relocations of every section. Layout reads none of them and the
// final pass records its own, so pass 1's list need not stand beside the
// layout's working lists.
void release_section_relocations(SectionState& state);
// Frees the bytes of every section after pass 1 and keeps each section's
// size as zeros not yet written. The layout reads sizes only and the final
// pass writes every byte again, so pass 1's bytes need not stand beside the
// layout's working lists; the final pass reserves what they took.
void release_section_bytes(SectionState& state);
// Pass 1 reads back only bytes near the end of the text: those its running
// statement wrote, and at most a settled run's last kilobyte. The layout
// reads sizes alone and the final pass writes every byte again. So between
// two of pass 1's top-level statements the whole large pages of the text
// bytes that lie more than a kept tail before their end go back to the
// system (they stay mapped and read as zero): on a source of mostly data
// they would otherwise stand beside the statements until pass 1 ends.
inline constexpr std::size_t first_pass_kept_text_tail = std::size_t{64} << 10;
// A text that outgrows its room moves to a fresh block, which holds a copy
// of what went back: the give-back starts again from the new block's start.
void give_back_passed_text_pages(SectionState& state) noexcept;
inline void give_back_passed_text(SectionState& state) noexcept {
    // Past two large pages and the tail, at least one whole large page lies
    // between what went back and the tail, wherever the bytes start.
    const std::vector<std::uint8_t>& bytes = state.text.bytes;
    if (bytes.size() >=
            state.text_given_back + 2 * host::large_page_bytes + first_pass_kept_text_tail ||
        bytes.data() != state.text_given_back_block) {
        give_back_passed_text_pages(state);
    }
}
// Gives back the name arena once the slots that name its bytes are bound:
// no reader is left for it before the final pass starts a fresh one.
void release_slot_names(SectionState& state);

void push_raw_reloc_offset(SectionState& state, std::uint32_t value);
void push_builtin_offset(SectionState& state, BuiltinSection selector, std::uint32_t value);

// Writes the qualified local name through `local_name_scratch`, appends it to
// the name arena and answers the (start, end) offsets of the appended bytes.
std::pair<std::uint32_t, std::uint32_t> append_qualified_local_name(SectionState& state,
                                                                    std::string_view scope,
                                                                    std::string_view local,
                                                                    bool file_global);

} // namespace asm_core
