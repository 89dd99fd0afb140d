/*
 * Carries what a pass emits into the current section and keeps the record of it in SectionState.
 * An emitter marks the section touched, notes first content, counts nonzero BSS bytes, changes the
 * section and only then tests for address wrap, because that test reads the PC after the change.
 * Reserved space is held as a count of pending zeros that must be written out before real bytes
 * can follow. Relocation names go into one shared arena, and their slots are offered to a two-slot
 * capture. Between passes the release functions free storage and note how much was used, and the
 * reset reserves that much again for the built-in sections.
 */
#include "asm-core/src/model/section_state.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include <fmt/format.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "host/src/page_mapping.hpp"

namespace asm_core {

namespace {

// Indexed by builtin_index, so the order here has to follow the numbers that function returns.
constexpr std::array<std::string_view, builtin_section_count> builtin_names = {"text", "data",
                                                                               "bss"};

// The sum is taken in 64 bits and then clamped: 0xFFFFFFFE plus 4 gives 0x100000002 and is stored
// as 0xFFFFFFFF. Once at that value the counter stays there, so it can be tested against zero but
// not relied on as an exact count.
void add_saturating(std::uint32_t& counter, std::uint64_t n) {
    std::uint64_t sum = counter + n;
    counter = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

// The first time the current built-in section receives content, remember the
// name under which it was opened.
void note_first_content(SectionState& state) {
    const std::size_t selector = builtin_index(state.current_builtin);
    // If content arrives before the section was opened under a name, the copied index is itself
    // empty, so the next content tries again. Content of a named section is noted under the
    // built-in section it stands for, since current_builtin holds its kind.
    if (!state.first_content_name[selector]) {
        state.first_content_name[selector] = state.builtin_name_index[selector];
    }
}

// After an ORG, an emitted byte above address 0xFFFFFFFF marks the image as
// wrapped.
void check_address_wrap(SectionState& state) {
    if (!state.org_origin) {
        return;
    }
    std::uint64_t pc = section_pc(current_section(state));
    std::uint64_t origin_offset = state.org_origin->offset;
    // The last emitted byte is at address + (pc - offset) - 1. With address 0xFFFFFFFE at offset
    // 0x10, a PC of 0x12 ends on 0xFFFFFFFF and still fits, while 0x13 reaches 0x100000000 and
    // sets the flag. The first comparison keeps the unsigned subtraction from going below zero.
    if (pc > origin_offset && state.org_origin->address + (pc - origin_offset) - 1 > 0xFFFFFFFFull) {
        state.address_wrapped = true;
    }
}

// The k bytes that take the current section up to its next multiple of the
// alignment: kept out of align_section_fill, which nearly always finds the
// section aligned already (an even alignment runs before every instruction
// in some dialects) and then needs none of this.
[[gnu::noinline]] bool pad_section(SectionState& state, Section& section, std::uint32_t k,
                                   std::uint16_t fill) {
    note_first_content(state);
    if (!section_fits(section, k)) {
        return false;
    }
    if (fill != 0) {
        // The same result as k single-byte emissions of the pattern's high and
        // low bytes in turn, without a call per byte.
        auto high = static_cast<std::uint8_t>(fill >> 8);
        auto low = static_cast<std::uint8_t>(fill & 0xFF);
        if (state.current_builtin == BuiltinSection::Bss) {
            // The high byte falls on even positions and the low byte on odd ones. For k = 3 and
            // fill 0x00FF the pattern is 00 FF 00, so the count is 0 + 3 / 2 = 1; for fill 0x1234
            // it is 2 + 1 = 3.
            std::uint64_t nonzero = (high != 0 ? (k + 1) / 2 : 0) + (low != 0 ? k / 2 : 0);
            add_saturating(state.bss_nonzero_bytes, nonzero);
        }
        if (!section.overflowed) {
            // Pending zeros belong after the bytes already stored, so they are written out first;
            // fill pushed ahead of them would land at too low an offset.
            section_materialize(section);
            section.bytes.reserve(section.bytes.size() + k);
            for (std::uint32_t i = 0; i < k; ++i) {
                section.bytes.push_back(i % 2 == 0 ? high : low);
            }
        }
    } else {
        section_reserve(section, k);
    }
    state.section_advanced = true;
    check_address_wrap(state);
    return true;
}

// Shared frame of the single-value emitters: the callable stores the value, and everything around
// it is bookkeeping. BSS counts the whole width of a nonzero value, so a long of 1 adds 4 although
// three of its bytes are zero.
template <typename EmitFn>
void emit_value(SectionState& state, std::uint32_t width, bool nonzero, EmitFn emit) {
    state.section_touched = true;
    note_first_content(state);
    if (state.current_builtin == BuiltinSection::Bss && nonzero) {
        add_saturating(state.bss_nonzero_bytes, width);
    }
    emit(current_section(state));
    state.section_advanced = true;
    check_address_wrap(state);
}

// capture_state is the number of slots held. The first slot is kept, a second is kept only if it
// lies in the same section as the first, and a later one leaves both as they are.
void offer_to_capture(SectionState& state, RelocSlot& slot) {
    std::uint32_t previous = state.capture_state;
    state.capture_state = 0;
    if (previous == 0) {
        state.captured_slots[0] = slot;
        state.capture_state = 1;
        return;
    }
    if (previous == 1) {
        const RelocSlot& first = state.captured_slots[0];
        if (slot.section_kind == first.section_kind &&
            (slot.section_kind != SymSectionKind::Named || slot.named_index == first.named_index)) {
            // The slot is the caller's own object, so the caller sees this change after the call.
            // It is made before the copy below so that the captured slot agrees; the first
            // captured slot is not altered.
            slot.pin_eligible = 0;
            state.capture_pc = section_pc(current_section(state));
            state.captured_slots[1] = slot;
            state.capture_state = 2;
        } else {
            // A slot from another section is passed over and the first one stays, waiting for the
            // next offer.
            state.capture_state = 1;
        }
        return;
    }
    state.capture_state = 2;
}

// The range holds an offset and a length, not a pointer, because the arena may move as it grows.
// The start must be read before the append: with 10 bytes in the arena, "loop" gets start 10 and
// length 4.
void append_to_arena(SectionState& state, std::string_view name, NameRange& range) {
    range.present = 1;
    range.start = static_cast<std::uint32_t>(state.name_arena.size());
    range.length = static_cast<std::uint32_t>(name.size());
    state.name_arena.append(name);
}

// Clearing a vector keeps its capacity, so storage is normally reused as it stands. Where a
// release function gave it back, the recorded size is reserved once and the record set to zero, so
// that the list does not have to grow step by step again.
void clear_section_keeping_storage(Section& section) {
    section.bytes.clear();
    if (section.released_bytes != 0) {
        section.bytes.reserve(section.released_bytes);
        section.released_bytes = 0;
    }
    section.reserved.clear();
    section.relocs.clear();
    if (section.released_relocs != 0) {
        section.relocs.reserve(section.released_relocs);
        section.released_relocs = 0;
    }
    section.counted_relocs = 0;
    section.extra_offsets.clear();
    section.long_offsets.clear();
    section.pending = 0;
    section.base = 0;
    section.alignment = 0;
    section.overflowed = false;
}

} // namespace

void emit_word(SectionState& state, std::uint16_t value) {
    // Nearly every word of code lands in a section with nothing pending,
    // far from the size limit: appended here directly. Any other case
    // takes the section's own rule.
    emit_value(state, 2, value != 0, [&](Section& s) {
        // With zeros pending, a direct append would land in front of them. The sum is 64 bits wide
        // so that a PC near the top of 32 bits cannot wrap to a small number and pass the test;
        // ending exactly on the limit is allowed.
        if (!s.overflowed && s.pending == 0 &&
            std::uint64_t{section_pc(s)} + 2 <= section_size_limit) {
            // High byte first: 0x4E71 is stored as 4E 71.
            s.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            s.bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            section_emit_word(s, value);
        }
    });
}

void emit_long(SectionState& state, std::uint32_t value) {
    // As for a word: appended directly where nothing is pending and the
    // limit is far.
    emit_value(state, 4, value != 0, [&](Section& s) {
        if (!s.overflowed && s.pending == 0 &&
            std::uint64_t{section_pc(s)} + 4 <= section_size_limit) {
            // The same big-endian order as a word: 0x12345678 is stored as 12 34 56 78.
            s.bytes.push_back(static_cast<std::uint8_t>(value >> 24));
            s.bytes.push_back(static_cast<std::uint8_t>(value >> 16));
            s.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            s.bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            section_emit_long(s, value);
        }
    });
}

void emit_byte(SectionState& state, std::uint8_t value) {
    emit_value(state, 1, value != 0, [&](Section& s) { section_emit_byte(s, value); });
}

void emit_word_run(SectionState& state, std::span<const std::uint8_t> bytes) {
    Section& section = current_section(state);
    if (section.overflowed || !section_fits(section, bytes.size())) {
        // Word by word, so that the limit is met at the same word as with separate calls. An odd
        // last byte would be left out here but inserted by the one-step path, which is why the
        // length must be even.
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
            emit_word(state, static_cast<std::uint16_t>(bytes[k] << 8 | bytes[k + 1]));
        }
        return;
    }
    // No words means no calls to emit_word, so the flags and the pending reservation must stay
    // untouched.
    if (bytes.empty()) {
        return;
    }
    // Meets the condition of emit_word_run_in_room that nothing is pending.
    if (section.pending != 0) {
        section_materialize(section);
    }
    emit_word_run_in_room(state, bytes);
}

void emit_byte_run(SectionState& state, std::span<const std::uint8_t> bytes) {
    Section& section = current_section(state);
    if (section.overflowed || !section_fits(section, bytes.size())) {
        for (const std::uint8_t byte : bytes) {
            emit_byte(state, byte);
        }
        return;
    }
    if (bytes.empty()) {
        return;
    }
    if (section.pending != 0) {
        section_materialize(section);
    }
    // As for a run of words: the flags are set once, and the wrap test at
    // the end answers as a test after every byte would.
    state.section_touched = true;
    note_first_content(state);
    if (state.current_builtin == BuiltinSection::Bss) {
        // Bytes are counted singly here, unlike in a run of words: 00 05 00 07 adds 2, where the
        // same bytes emitted as words add 4.
        add_saturating(state.bss_nonzero_bytes,
                       static_cast<std::uint64_t>(std::ranges::count_if(
                           bytes, [](std::uint8_t byte) { return byte != 0; })));
    }
    section.bytes.insert(section.bytes.end(), bytes.begin(), bytes.end());
    state.section_advanced = true;
    check_address_wrap(state);
}

void emit_word_run_in_room(SectionState& state, std::span<const std::uint8_t> bytes) {
    Section& section = current_section(state);
    // With NDEBUG defined nothing tests this, and a run inserted while zeros are pending would end
    // up in front of them, so the caller has to guarantee it.
    assert(!section.overflowed && section.pending == 0 && !bytes.empty() &&
           section_fits(section, bytes.size()));
    // The flags each word would set are set once; the wrap test is
    // monotonic in the offset, so testing at the end answers as testing
    // after every word would.
    state.section_touched = true;
    note_first_content(state);
    // Only BSS counts the bytes that are not zero (in whole words).
    if (state.current_builtin == BuiltinSection::Bss) {
        std::uint32_t nonzero = 0;
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
            // A word counts as 2 if either byte is nonzero, as in emit_word: 00 01 00 00 adds 2
            // for the first word and nothing for the second.
            nonzero += (bytes[k] | bytes[k + 1]) != 0 ? 2 : 0;
        }
        add_saturating(state.bss_nonzero_bytes, nonzero);
    }
    section.bytes.insert(section.bytes.end(), bytes.begin(), bytes.end());
    state.section_advanced = true;
    check_address_wrap(state);
}

bool reserve_space(SectionState& state, std::uint32_t n) {
    // Inside an OFFSET block only the counter moves: no section grows and none of the section
    // flags change. last_offset_counter keeps a copy of the latest value.
    if (state.offset_block) {
        *state.offset_block += n;
        state.last_offset_counter = *state.offset_block;
        return true;
    }
    state.section_touched = true;
    // Reserving zero bytes touches the section but is not content, so it must not fix the name of
    // first content.
    if (n != 0) {
        note_first_content(state);
    }
    if (!section_reserve(current_section(state), n).ok) {
        return false;
    }
    state.section_advanced = true;
    check_address_wrap(state);
    return true;
}

bool align_section_fill(SectionState& state, std::uint32_t n, std::uint16_t fill) {
    state.section_touched = true;
    state.section_advanced = true;
    // Also keeps an n of 0 away from the remainder operations below. The two flags are already
    // set, since an alignment that adds nothing still counts as touching and advancing.
    if (n <= 1) {
        return true;
    }
    if (state.offset_block) {
        std::uint32_t counter = *state.offset_block;
        if (counter % n != 0) {
            // Rounds up to the next multiple: a counter of 10 with n = 8 has remainder 2, gains 6
            // and becomes 16. No fill is written, as the block has only a counter.
            counter += n - counter % n;
            state.offset_block = counter;
            state.last_offset_counter = counter;
        }
        return true;
    }
    Section& section = current_section(state);
    // Recorded even when no padding turns out to be needed, so the section keeps the strictest
    // alignment asked of it.
    section.alignment = std::max(section.alignment, n);
    // The address is aligned, not the section offset: with base 2, PC 4 and n = 4 the remainder is
    // 2, so two bytes are added although the PC alone is a multiple of 4.
    std::uint32_t r = (section.base + section_pc(section)) % n;
    if (r == 0) {
        return true;
    }
    return pad_section(state, section, n - r, fill);
}

bool align_section_reserve(SectionState& state, std::uint32_t n) {
    return align_section_fill(state, n, 0);
}

std::pair<BuiltinSection, std::uint32_t> current_section_and_offset(const SectionState& state) {
    return {state.current_builtin, section_offset(state)};
}

PositionSnapshot snapshot_position(const SectionState& state) {
    return {current_location(state), state.current_builtin, section_offset(state)};
}

std::uint32_t current_offset_or_location(const SectionState& state) {
    return state.offset_block ? *state.offset_block : current_location(state);
}

void push_section_reloc(SectionState& state, SectionReloc reloc) {
    // Only the tally moves in this mode and the relocation itself is dropped;
    // release_section_relocations later adds the tally to the list's size.
    if (state.count_relocations_only) {
        ++current_section(state).counted_relocs;
        return;
    }
    section_push_reloc(current_section(state), std::move(reloc));
}

void record_long_offset(SectionState& state) {
    section_record_long_offset(current_section(state));
}

void push_section_stack(SectionState& state) {
    state.section_stack.push_back({state.current_builtin, state.current_named});
}

bool switch_builtin_section(SectionState& state, BuiltinSection selector, std::string_view name) {
    // Removes every leading dot, so a name made only of dots is refused here, before any state has
    // changed.
    while (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        return false;
    }
    std::string normalized(name);
    std::ranges::transform(normalized, normalized.begin(), to_ascii_lower);
    // Done after lowering the case, so ".CODE", "code" and ".text" all share one entry.
    if (normalized == "code") {
        normalized = "text";
    }

    // The next free index is the current length of section_names, so the map and the two vectors
    // must grow together. try_emplace copies the key here, which leaves normalized intact to be
    // moved into the list below.
    const auto [found, is_new] = state.section_name_index.try_emplace(
        normalized, static_cast<std::uint32_t>(state.section_names.size()));
    const std::uint32_t index = found->second;
    if (is_new) {
        state.section_names.push_back(std::move(normalized));
        state.section_name_selectors.push_back(selector);
    }

    const auto& opened_as = state.builtin_name_index[builtin_index(selector)];
    // Sets the flag when the section already has content and was last opened under another name or
    // under none. Code emitted before any directive followed by ".text" is such a case. It must
    // run before the index is overwritten below.
    if (section_pc(builtin_section(state, selector)) != 0 && (!opened_as || *opened_as != index)) {
        state.new_section_after_content = true;
    }
    if (is_new) {
        // The first directive after an ORG counts even if the built-in sections are still empty.
        // This reads section_directive_seen and org_active, so it has to come before both are
        // updated below.
        if (state.org_active && !state.section_directive_seen) {
            state.new_section_after_content = true;
        } else if (!builtin_sections_with_content(state).empty()) {
            state.new_section_after_content = true;
        }
    }

    state.builtin_name_index[builtin_index(selector)] = index;
    state.section_directive_seen = true;
    state.used_builtins =
        static_cast<std::uint8_t>(state.used_builtins | (1u << builtin_index(selector)));
    // Locations in this section count from zero again, and with org_origin empty
    // check_address_wrap does nothing until a new origin is set.
    builtin_section(state, selector).base = 0;
    state.org_pc.reset();
    state.org_origin.reset();
    state.org_active = false;
    return true;
}

OpenNamedResult open_named_section(SectionState& state, std::string_view name, BuiltinSection kind,
                                   std::uint8_t mode, bool nobits, std::uint32_t flags,
                                   std::uint32_t entsize) {
    // Blanks go first, then any quotes at either end, so "data1" in quotes becomes .data1 and an
    // empty name becomes .text. Case is kept, unlike in switch_builtin_section.
    std::string_view trimmed = trim_line_blanks(name);
    while (!trimmed.empty() && trimmed.front() == '"') {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && trimmed.back() == '"') {
        trimmed.remove_suffix(1);
    }
    std::string full;
    if (trimmed.empty()) {
        full = ".text";
    } else if (trimmed.front() != '.') {
        full.reserve(trimmed.size() + 1);
        full += '.';
        full += trimmed;
    } else {
        full = trimmed;
    }

    for (std::size_t i = 0; i < state.named_sections.size(); ++i) {
        const NamedSection& existing = state.named_sections[i];
        if (existing.name != full) {
            continue;
        }
        // An entry size of 0 on either side matches anything, and the stored size is not updated
        // on a reopen: a section first opened with 0 can be reopened with 4 and then with 8.
        bool same = existing.kind == kind && existing.mode == mode && existing.nobits == nobits &&
                    existing.flags == flags &&
                    (existing.entsize == entsize || existing.entsize == 0 || entsize == 0);
        return {same, static_cast<std::uint32_t>(i)};
    }
    // Tested after the search, so existing sections can still be reopened when the table is full.
    // The index returned is one past the last section, so it must not be used unless ok is true.
    if (state.named_sections.size() >= named_section_limit) {
        return {false, static_cast<std::uint32_t>(state.named_sections.size())};
    }
    NamedSection section;
    section.name = std::move(full);
    section.flags = flags;
    section.entsize = entsize;
    section.mode = mode;
    section.nobits = nobits;
    section.kind = kind;
    // The vector may move its elements here, so a Section reference taken earlier from
    // current_section for a named section must not be used afterwards.
    state.named_sections.push_back(std::move(section));
    return {true, static_cast<std::uint32_t>(state.named_sections.size() - 1)};
}

// The number in the text is written out by hand and has to change together with
// named_section_limit.
std::string named_section_refused_message(std::string_view name) {
    return fmt::format(
        "section '{}' cannot be opened (conflicting attributes, or the 252 named-section limit)",
        name);
}

std::vector<std::string_view> builtin_sections_with_content(const SectionState& state) {
    std::vector<std::string_view> names;
    for (const BuiltinSection selector : builtin_sections) {
        // Tests the PC and not the stored bytes, so a section that holds only reservations counts
        // as having content.
        if (section_pc(builtin_section(state, selector)) != 0) {
            names.push_back(builtin_names[builtin_index(selector)]);
        }
    }
    return names;
}

std::optional<std::string_view> overflowed_section_name(const SectionState& state) {
    for (const BuiltinSection selector : builtin_sections) {
        if (builtin_section(state, selector).overflowed) {
            return builtin_names[builtin_index(selector)];
        }
    }
    for (const NamedSection& named : state.named_sections) {
        if (named.section.overflowed) {
            return std::string_view("extra");
        }
    }
    return std::nullopt;
}

bool single_section_image(const SectionState& state) {
    if (builtin_sections_with_content(state).size() >= 2 || state.new_section_after_content) {
        return false;
    }
    // Looks at each name but the last one added; writing i + 1 < size keeps an empty list from
    // underflowing. With names text (0) and data (1) and content first placed under text, i = 0
    // matches and the answer is false. With content only under data, text has no first-content
    // name, nothing matches and the answer is true.
    for (std::size_t i = 0; i + 1 < state.section_names.size(); ++i) {
        const BuiltinSection selector = state.section_name_selectors[i];
        if (state.first_content_name[builtin_index(selector)] == i &&
            section_pc(builtin_section(state, selector)) != 0) {
            return false;
        }
    }
    return true;
}

// Looks only at recorded relocations; those merely tallied under count_relocations_only do not
// show up here.
bool nobits_has_relocations(const SectionState& state) {
    if (!state.bss.relocs.empty()) {
        return true;
    }
    return std::any_of(state.named_sections.begin(), state.named_sections.end(),
                       [](const NamedSection& named) {
                           return named.nobits && !named.section.relocs.empty();
                       });
}

// The three built-in sections are moved out so that their storage survives the assignment of a
// fresh state. All else returns to its default, including count_relocations_only and the named
// sections, so a caller that wants a mode set must set it after this call.
void reset_sections_for_pass(SectionState& state) {
    Section text = std::move(state.text);
    Section data = std::move(state.data);
    Section bss = std::move(state.bss);
    clear_section_keeping_storage(text);
    clear_section_keeping_storage(data);
    clear_section_keeping_storage(bss);
    state = SectionState{};
    state.text = std::move(text);
    state.data = std::move(data);
    state.bss = std::move(bss);
}

void reserve_first_pass_room(SectionState& state, std::size_t source_bytes) {
    std::vector<std::uint8_t>& bytes = state.text.bytes;
    if (source_bytes >= host::large_page_bytes && bytes.capacity() < source_bytes) {
        bytes.reserve(source_bytes);
    }
}

void give_back_passed_text_pages(SectionState& state) noexcept {
    const std::vector<std::uint8_t>& bytes = state.text.bytes;
    // A different address means the text has moved, so the offset recorded for the old block no
    // longer applies.
    if (bytes.data() != state.text_given_back_block) {
        state.text_given_back_block = bytes.data();
        state.text_given_back = 0;
    }
    // The inline caller also comes here when only the block has changed, so the size has to be
    // tested again.
    if (bytes.size() <
        state.text_given_back + 2 * host::large_page_bytes + first_pass_kept_text_tail) {
        return;
    }
    constexpr std::uintptr_t page = host::large_page_bytes;
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Both ends round inward, leaving memory outside the passed bytes alone; the mask needs a page
    // size that is a power of two. Taking a page of 0x1000 for illustration, a block at 0x10300
    // with 0x20000 bytes and a 0x10000 tail gives from = 0x11000 and to = 0x20000.
    const std::uintptr_t from = (first + state.text_given_back + page - 1) & ~(page - 1);
    const std::uintptr_t to = (first + bytes.size() - first_pass_kept_text_tail) & ~(page - 1);
    if (from < to) {
        host::release_pages_within(reinterpret_cast<void*>(from), reinterpret_cast<void*>(to));
        // Kept relative to the block's start. In the example this is 0xFD00, which puts the next
        // call's from at exactly 0x20000.
        state.text_given_back = to - first;
    }
}

void release_section_relocations(SectionState& state) {
    // `relocs = {}` would assign an empty initializer list and keep the
    // storage: swapping with a fresh list gives it back. What pass 1 found
    // sizes the final pass's list, which would otherwise grow by copying
    // itself into fresh memory, the old list and the new held at once.
    const auto release = [](Section& section) {
        // A relocation was either recorded or tallied, so the sum is the number found whichever
        // mode was in force.
        const std::size_t found = section.relocs.size() + section.counted_relocs;
        section.released_relocs = static_cast<std::uint32_t>(
            std::min<std::size_t>(found, std::numeric_limits<std::uint32_t>::max()));
        std::vector<SectionReloc>().swap(section.relocs);
    };
    for (Section* section : {&state.text, &state.data, &state.bss}) {
        release(*section);
    }
    for (NamedSection& named : state.named_sections) {
        release(named.section);
    }
}

void release_slot_names(SectionState& state) {
    // Clearing would keep the capacity, whereas the swap frees it. Ranges still held in slots
    // point past the end of the arena from here on.
    std::string().swap(state.name_arena);
}

void release_section_bytes(SectionState& state) {
    const auto release = [](Section& section) {
        // Also makes a second call harmless to the record: with the storage already gone,
        // released_bytes is not overwritten with 0.
        if (section.bytes.capacity() == 0) {
            return;
        }
        // The size stays as it was: the bytes become pending zeros.
        const auto held = static_cast<std::uint32_t>(section.bytes.size());
        // Added and not assigned, because a reservation may already be pending: 100 bytes with 20
        // pending become 120 pending, while released_bytes records just the 100 that had storage.
        section.pending += held;
        section.released_bytes = held;
        std::vector<std::uint8_t>().swap(section.bytes);
    };
    for (Section* section : {&state.text, &state.data, &state.bss}) {
        release(*section);
    }
    for (NamedSection& named : state.named_sections) {
        release(named.section);
    }
}

void push_raw_reloc_offset(SectionState& state, std::uint32_t value) {
    state.raw_reloc_offsets.push_back(value);
}

void push_builtin_offset(SectionState& state, BuiltinSection selector, std::uint32_t value) {
    section_push_offset(builtin_section(state, selector), value);
}

std::pair<std::uint32_t, std::uint32_t> append_qualified_local_name(SectionState& state,
                                                                    std::string_view scope,
                                                                    std::string_view local,
                                                                    bool file_global) {
    write_qualified_local_name(scope, local, file_global, state.local_name_scratch);
    auto start = static_cast<std::uint32_t>(state.name_arena.size());
    state.name_arena.append(state.local_name_scratch);
    // The second number is the end offset, not the length: a 7-byte name appended at 20 gives 20
    // and 27, and record_local_reloc_slot subtracts them for its range.
    return {start, static_cast<std::uint32_t>(state.name_arena.size())};
}

// The name has to be in the arena before the slot is offered, because the capture copies the slot
// as it stands. Without a name, slot.first stays as the caller set it.
void record_reloc_slot(SectionState& state, RelocSlot& slot,
                       std::optional<std::string_view> name) {
    if (name) {
        append_to_arena(state, *name, slot.first);
    }
    offer_to_capture(state, slot);
}

void record_local_reloc_slot(SectionState& state, RelocSlot& slot, std::string_view scope,
                             std::string_view local, bool file_global) {
    auto [start, end] = append_qualified_local_name(state, scope, local, file_global);
    slot.first = {1, start, end - start};
    offer_to_capture(state, slot);
}

void record_reloc_slot_pair(SectionState& state, RelocSlot& slot,
                            std::optional<std::string_view> first, std::string_view second) {
    if (first) {
        append_to_arena(state, *first, slot.first);
    }
    append_to_arena(state, second, slot.second);
    offer_to_capture(state, slot);
}

void record_reloc_slot_pair_ext(SectionState& state, RelocSlot& slot,
                                std::optional<std::string_view> first, std::string_view second) {
    if (first) {
        append_to_arena(state, *first, slot.first);
    }
    // Differs from record_reloc_slot_pair only in its target: the second name goes to slot.third,
    // and slot.second is left alone.
    append_to_arena(state, second, slot.third);
    offer_to_capture(state, slot);
}

void record_reloc_slot_first(SectionState& state, RelocSlot& slot,
                             std::optional<std::string_view> name) {
    if (name) {
        append_to_arena(state, *name, slot.first);
    }
    // Bypasses offer_to_capture: whatever was held, this slot becomes the first and the capture
    // waits for a second again.
    state.captured_slots[0] = slot;
    state.capture_state = 1;
}

} // namespace asm_core
