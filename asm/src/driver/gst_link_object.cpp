/*
 * Converts a GST object into the linker's model in three passes: sections, then symbols, then
 * relocations. Relocations refer to symbols by index, so the order in which symbols are appended
 * matters: one per section first, the exported ones next, and names met only in relocations last.
 * Two maps, from section id and from name to index, link the passes, and in both the first entry
 * wins.
 */
#include "asm/src/driver/gst_link_object.hpp"

#include <string_view>
#include <unordered_map>

namespace asm_tool {

namespace {

using link_core::LinkSection;
using link_core::LinkSymbol;
using link_core::LinkSymbolKind;
using link_core::SectionClass;
using link_core::SymbolBinding;

// Ids -1, -2 and -3 select the three standard sections with fixed names; any other id keeps the
// name stored in the object.
LinkSection gst_link_section(const asm_core::GstSection& section, const asm_core::GstObject& object) {
    LinkSection out;
    switch (section.id) {
    case -1:
        out.name = ".text";
        out.section_class = SectionClass::Text;
        out.flags = link_core::shf_alloc | link_core::shf_execinstr;
        // Only the text section takes the object's origin, or 0 when it has none.
        out.address = object.org.value_or(0);
        break;
    case -2:
        out.name = ".data";
        out.section_class = SectionClass::Data;
        out.flags = link_core::shf_alloc;
        break;
    case -3:
        out.name = ".bss";
        out.section_class = SectionClass::Bss;
        out.flags = link_core::shf_alloc;
        break;
    default:
        out.name = section.name;
        out.section_class = SectionClass::Other;
        out.flags = link_core::shf_alloc;
        break;
    }
    out.data = section.bytes;
    // The size is the number of bytes held, for .bss as well.
    out.size = static_cast<std::uint32_t>(section.bytes.size());
    out.align = 2;
    return out;
}


} // namespace

link_core::LinkObject gst_to_link_object(const asm_core::GstObject& object) {
    link_core::LinkObject out;
    out.name = "<gst>";
    for (const asm_core::GstSection& section : object.sections) {
        out.sections.push_back(gst_link_section(section, object));
    }
    // Section i's symbol has index i, so a section target is its own index.
    std::unordered_map<std::int16_t, std::uint16_t> first_with_id;
    for (std::size_t i = 0; i < object.sections.size(); ++i) {
        // try_emplace leaves an existing entry alone, so if sections 0 and 3 share an id, it keeps
        // leading to 0.
        first_with_id.try_emplace(object.sections[i].id, static_cast<std::uint16_t>(i));
        LinkSymbol symbol;
        symbol.kind = LinkSymbolKind::Section;
        symbol.section = static_cast<std::uint16_t>(i);
        out.symbols.push_back(symbol);
    }
    // The keys are views of names held by the GST object, so they stay valid while the symbol list
    // grows.
    std::unordered_map<std::string_view, std::uint32_t> first_with_name;
    for (const asm_core::GstSymbol& exported : object.symbols) {
        LinkSymbol symbol;
        symbol.name = exported.name;
        symbol.value = exported.value;
        symbol.binding = SymbolBinding::Global;
        // With section ids {-1, -2}, an export in -2 gets section 1. An id that no section has
        // makes the symbol undefined.
        if (auto found = first_with_id.find(exported.section_id); found != first_with_id.end()) {
            symbol.kind = LinkSymbolKind::Section;
            symbol.section = found->second;
        } else {
            symbol.kind = LinkSymbolKind::Undefined;
            symbol.section = 0;
        }
        // The first symbol of a name is the one references bind to.
        first_with_name.try_emplace(symbol.name, static_cast<std::uint32_t>(out.symbols.size()));
        // A repeated name is still appended, though the map goes on pointing at the first.
        out.symbols.push_back(symbol);
    }
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
        for (const asm_core::GstReloc& reloc : object.sections[s].relocs) {
            link_core::LinkReloc link;
            link.offset = reloc.offset;
            link.addend = static_cast<std::int32_t>(reloc.addend);
            link.section = static_cast<std::uint16_t>(s);
            link.kind = static_cast<link_core::RelocType>(reloc.kind);
            link.raw_type = reloc.kind;
            if (reloc.target.kind == asm_core::GstTarget::Kind::Section) {
                const auto found = first_with_id.find(reloc.target.id);
                link.symbol = found == first_with_id.end() ? 0u : found->second;
            } else {
                // The size is read before the append below, so it is exactly the index the new
                // symbol will get. Later relocations against that name find the entry and add
                // nothing.
                const auto [found, fresh] = first_with_name.try_emplace(
                    reloc.target.name, static_cast<std::uint32_t>(out.symbols.size()));
                if (fresh) {
                    LinkSymbol symbol;
                    symbol.name = reloc.target.name;
                    symbol.binding = SymbolBinding::Global;
                    symbol.section = 0;
                    out.symbols.push_back(symbol);
                }
                link.symbol = found->second;
            }
            out.relocs.push_back(link);
        }
    }
    return out;
}

} // namespace asm_tool
