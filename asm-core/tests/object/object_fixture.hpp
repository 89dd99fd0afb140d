#pragma once

// Hand-built assembly results for the object writer tests: a pass state
// whose sections, relocations and symbols a test fills in directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/passes/pass_object.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core::object_testing {

using Bytes = std::vector<std::uint8_t>;

class ObjectFixture : public ::testing::Test {
protected:
    PassState state;
    SymbolTable& symbols = state.model.symbols;
    Section& text = state.model.sections.text;
    Section& data = state.model.sections.data;
    Section& bss = state.model.sections.bss;

    // The record the writers read, viewing `state`.
    AssembledObject object() const { return assembled_object(state); }

    void label(std::string_view name, std::int32_t value, SymSection section = SymSection::text()) {
        define_symbol_str(symbols, name, value, section, 0, 0);
    }

    void exported_label(std::string_view name, std::int32_t value,
                        SymSection section = SymSection::text()) {
        label(name, value, section);
        declare_exported(symbols, name);
    }

    // A relocation against a symbol name.
    static void reloc(Section& section, std::uint32_t offset, RelocKind kind, std::string symbol,
                      std::int32_t addend = 0) {
        SectionReloc r;
        r.offset = offset;
        r.kind = kind;
        r.symbol = std::move(symbol);
        r.addend = addend;
        section.relocs.push_back(r);
    }

    // A relocation against a section; the addend is the offset in it.
    static void section_reloc(Section& section, std::uint32_t offset, RelocKind kind,
                              SymSection target, std::int32_t addend = 0) {
        SectionReloc r;
        r.offset = offset;
        r.kind = kind;
        r.target_section = target;
        r.addend = addend;
        section.relocs.push_back(r);
    }
};

inline Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Concatenates pieces of an expected image.
inline Bytes concat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

inline Bytes be32(std::uint32_t value) {
    Bytes out(4);
    fs::store_be32(out.data(), value);
    return out;
}

} // namespace asm_core::object_testing
