/*
 * Builds the common start of an object from text, data and a bss size, and supplies the small
 * conversions for names and addresses that go with it. Sections and their symbols are created in
 * the same order, so one number serves as both section index and symbol index, and the address
 * conversion relies on this.
 */
#include "link-core/src/foreign_object_support.hpp"

#include <algorithm>

#include "fs/src/utf8.hpp"

namespace link_core {

LinkObject make_three_section_object(ByteView text, ByteView data, std::uint32_t bss_size,
                                     std::uint32_t text_offset, std::string_view name) {
    LinkObject object;
    object.name = name;
    LinkSection text_section;
    text_section.name = ".text";
    text_section.data = text;
    text_section.size = static_cast<std::uint32_t>(text.size());
    text_section.align = 2;
    text_section.flags = shf_alloc | shf_execinstr;
    text_section.file_offset = text_offset;
    text_section.section_class = SectionClass::Text;
    LinkSection data_section;
    data_section.name = ".data";
    data_section.data = data;
    data_section.size = static_cast<std::uint32_t>(data.size());
    data_section.align = 2;
    data_section.flags = shf_alloc;
    data_section.file_offset = text_offset + static_cast<std::uint32_t>(text.size());
    data_section.section_class = SectionClass::Data;
    LinkSection bss_section;
    bss_section.name = ".bss";
    // Bss has a size but no data, as it takes up no bytes in the file.
    bss_section.size = bss_size;
    bss_section.align = 2;
    bss_section.flags = shf_alloc;
    bss_section.section_class = SectionClass::Bss;
    object.sections = {text_section, data_section, bss_section};
    for (std::uint16_t section = 0; section < 3; ++section) {
        LinkSymbol symbol;
        symbol.kind = LinkSymbolKind::Section;
        symbol.section = section;
        object.symbols.push_back(symbol);
    }
    return object;
}

std::string_view zero_terminated_name(ByteView bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string_view name(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<std::size_t>(end - bytes.begin()));
    // Without a zero byte the find stops at the end, so a full field is taken whole.
    return fs::is_valid_utf8(name) ? name : std::string_view{};
}

// Each upper bound is exclusive: with 0x100 bytes of text and 0x40 of data, 0x100 is data plus 0
// and 0x150 is bss plus 0x10. A negative address stays with text, and there is no upper limit for
// bss.
SectionTarget section_by_range(std::int64_t address, std::uint64_t text_size,
                               std::uint64_t data_size) {
    const auto t = static_cast<std::int64_t>(text_size);
    const auto d = static_cast<std::int64_t>(data_size);
    if (address < t) {
        return {0, address};
    }
    if (address < t + d) {
        return {1, address - t};
    }
    return {2, address - t - d};
}

} // namespace link_core
