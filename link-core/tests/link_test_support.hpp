/*
 * Supplies the building blocks that linker tests put together. The free functions fill in single
 * sections, symbols and relocations and leave the remaining fields at their defaults. WriterObject
 * gathers section bytes, labels and relocations in an assembler PassState through chained calls,
 * and elf turns that state into file bytes. peer_assemble gets such bytes from an external
 * assembler instead, and have_peer tells beforehand whether a tool can be found.
 */
#pragma once

// Objects for linker tests: hand-built `LinkObject`s for the steps that take
// the object model, and ELF images written by the assembler's own object
// writer for the steps that take bytes.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/passes/pass_object.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "fs/tests/peer_process.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core::test_support {

using Bytes = std::vector<std::uint8_t>;

// The default alignment of 1 puts no demand on placement, so sections made without one can lie
// back to back.
inline LinkSection make_section(SectionClass section_class, std::uint32_t size,
                                std::uint32_t align = 1, std::string_view name = {}) {
    LinkSection section;
    section.section_class = section_class;
    section.size = size;
    section.align = align;
    section.name = name;
    return section;
}

// The value is an offset into the section with that index, not an address. With data placed at
// 0x20, a value of 2 ends up as address 0x22.
inline LinkSymbol defined(std::string_view name, std::uint16_t section, std::uint32_t value,
                          SymbolBinding binding = SymbolBinding::Global) {
    LinkSymbol symbol;
    symbol.name = name;
    symbol.kind = LinkSymbolKind::Section;
    symbol.section = section;
    symbol.value = value;
    symbol.binding = binding;
    return symbol;
}

// The nameless symbol of a section, through which relocations carry an
// offset into it in their addend.
inline LinkSymbol section_symbol(std::uint16_t section) {
    LinkSymbol symbol;
    symbol.kind = LinkSymbolKind::Section;
    symbol.section = section;
    return symbol;
}

// No section is set, so the value takes no section address: 0x42 stays 0x42 whatever the layout.
inline LinkSymbol absolute(std::string_view name, std::uint32_t value,
                           SymbolBinding binding = SymbolBinding::Global) {
    LinkSymbol symbol;
    symbol.name = name;
    symbol.kind = LinkSymbolKind::Absolute;
    symbol.value = value;
    symbol.binding = binding;
    return symbol;
}

// The kind and section are left alone, so this relies on a default LinkSymbol being an undefined
// one.
inline LinkSymbol undefined(std::string_view name) {
    LinkSymbol symbol;
    symbol.name = name;
    symbol.binding = SymbolBinding::Global;
    return symbol;
}

// The value field carries the alignment, as a common symbol has no offset yet: a size of 256 with
// alignment 2 gives size 256 and value 2.
inline LinkSymbol common(std::string_view name, std::uint32_t size, std::uint32_t align) {
    LinkSymbol symbol;
    symbol.name = name;
    symbol.kind = LinkSymbolKind::Common;
    symbol.size = size;
    symbol.value = align;
    symbol.binding = SymbolBinding::Global;
    return symbol;
}

// raw_type is derived from kind so that the two fields agree. The symbol is given by index, not by
// name.
inline LinkReloc reloc(RelocType kind, std::uint16_t section, std::uint32_t offset,
                       std::uint32_t symbol, std::int32_t addend = 0) {
    LinkReloc r;
    r.kind = kind;
    r.raw_type = static_cast<std::uint8_t>(kind);
    r.section = section;
    r.offset = offset;
    r.symbol = symbol;
    r.addend = addend;
    return r;
}

// An assembly result built by hand and written by the assembler's ELF writer.
struct WriterObject {
    // Holds all that the calls below build up. object and elf read it afresh, so calls made after
    // one elf still count in the next.
    asm_core::PassState state;

    // Any kind other than data and bss gives text. The reference points into state, so relocations
    // pushed through it stay with this object.
    asm_core::Section& section(asm_core::SymSection where) {
        switch (where.kind) {
            case asm_core::SymSectionKind::Data: return state.model.sections.data;
            case asm_core::SymSectionKind::Bss: return state.model.sections.bss;
            default: return state.model.sections.text;
        }
    }
    // Replaces bytes set earlier but keeps relocations and labels already added. The chain returns
    // a reference to this object, so a chain begun on a temporary has to end in elf within the
    // same expression.
    WriterObject& text(Bytes bytes) {
        state.model.sections.text.bytes = std::move(bytes);
        return *this;
    }
    // The alignment is written on each call, so a second call without one sets it back to 0.
    WriterObject& data(Bytes bytes, std::uint32_t alignment = 0) {
        state.model.sections.data.bytes = std::move(bytes);
        state.model.sections.data.alignment = alignment;
        return *this;
    }
    // Only a byte count is set, since bss has no contents to store.
    WriterObject& bss(std::uint32_t size) {
        state.model.sections.bss.pending = size;
        return *this;
    }
    // The symbol is defined first and then marked as exported by name; with exported false the
    // second step is skipped.
    WriterObject& label(std::string_view name, std::int32_t value,
                        asm_core::SymSection where = asm_core::SymSection::text(),
                        bool exported = true) {
        asm_core::define_symbol_str(state.model.symbols, name, value, where, 0, 0);
        if (exported) asm_core::declare_exported(state.model.symbols, name);
        return *this;
    }
    // Here where is the section that holds the field to patch, not the one the target symbol lies
    // in.
    WriterObject& reloc_to(asm_core::SymSection where, std::uint32_t offset,
                           asm_core::RelocKind kind, std::string symbol,
                           std::int32_t addend = 0) {
        asm_core::SectionReloc r;
        r.offset = offset;
        r.kind = kind;
        r.symbol = std::move(symbol);
        r.addend = addend;
        section(where).relocs.push_back(r);
        return *this;
    }
    // Points at a section instead of a symbol, so the symbol name stays unset and the addend has
    // to carry any offset into target.
    WriterObject& reloc_section(asm_core::SymSection where, std::uint32_t offset,
                                asm_core::RelocKind kind, asm_core::SymSection target,
                                std::int32_t addend = 0) {
        asm_core::SectionReloc r;
        r.offset = offset;
        r.kind = kind;
        r.target_section = target;
        r.addend = addend;
        section(where).relocs.push_back(r);
        return *this;
    }
    // The record the object writers read, viewing `state`.
    asm_core::AssembledObject object() const { return asm_core::assembled_object(state); }
    // The record from object views state and lives until the writer returns; the bytes handed back
    // no longer depend on this object.
    Bytes elf() const { return asm_core::write_elf_object(object(), true, false); }
};

// The object the peer assembler makes of a source; none (with a test
// failure) when it refuses the source.
inline std::optional<Bytes> peer_assemble(const fs::testing::ScratchDir& dir,
                                          std::string_view name, std::string_view source) {
    // The stem names both files in dir, so sources assembled in the same directory need different
    // names to stay apart.
    const std::string stem(name);
    dir.write(stem + ".s", source);
    // The register option lets a source write d0 without a percent sign.
    auto run = fs::testing::run_peer({"m68k-linux-gnu-as", "-m68000", "--register-prefix-optional",
                                      "-o", dir / (stem + ".o"), dir / (stem + ".s")},
                                     dir);
    // ADD_FAILURE marks the test as failed but does not leave it, so the caller must check the
    // result before using it.
    if (run.exit_code != 0) {
        ADD_FAILURE() << "m68k-linux-gnu-as failed:\n" << run.output;
        return std::nullopt;
    }
    const std::string bytes = dir.read(stem + ".o");
    return Bytes(bytes.begin(), bytes.end());
}

// An empty path means the tool was not found. Asking first lets a test skip itself where the peer
// is not installed.
inline bool have_peer(std::string_view tool) {
    return !fs::testing::find_on_path(tool).empty();
}

} // namespace link_core::test_support
