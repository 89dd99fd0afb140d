#pragma once

// What one assembly hands to the object writers: its sections with their
// bytes, sizes and relocations, its symbols, and the few facts about the
// source that a container's header records. The record views the storage of
// the assembly (or of the object a converter read) and copies nothing: it
// lives no longer than what it was made from.

#include <cstdint>
#include <span>

#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

struct AssembledObject {
    const Section& text;
    const Section& data;
    const Section& bss;
    // In the order the source opened them.
    std::span<const NamedSection> named_sections{};
    // The built-in section each section name of the source stood for, in
    // the order the names were first given.
    std::span<const BuiltinSection> section_selectors{};
    const SymbolTable& symbols;
    // The OFFSET counter where the source left it: the open block's, else
    // the last block's.
    std::uint32_t offset_counter = 0;
    // Whether an Mwc source chose its sections by directive.
    bool explicit_sections = false;

    const Section& builtin(BuiltinSection selector) const {
        switch (selector) {
        case BuiltinSection::Data: return data;
        case BuiltinSection::Bss: return bss;
        case BuiltinSection::Text: break;
        }
        return text;
    }
};

// The sections and symbols of an object that a converter read: the storage
// an AssembledObject views when no assembly made it.
struct ObjectContents {
    Section text;
    Section data;
    Section bss;
    SymbolTable symbols;

    AssembledObject view() const {
        return AssembledObject{.text = text, .data = data, .bss = bss, .symbols = symbols};
    }
};

} // namespace asm_core
