#pragma once

// What the readers of foreign objects share: the frame of a reader, the
// three-section object shape (text, data, bss, each with its nameless
// section symbol first) and the reading of names.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// What every object reader holds: the object's bytes, the input's name
// that its reports carry, and where the reports go.
class ForeignReader {
protected:
    ForeignReader(ByteView bytes, std::string_view name, LinkDiagnostics& diagnostics)
        : bytes_(bytes), name_(name), diagnostics_(diagnostics) {}

    // Reports `message` as an error of the input; false, so that a step can
    // end with `return fail(...)`.
    bool fail(std::string message) {
        push_link_error(diagnostics_, name_, std::move(message));
        return false;
    }

    ByteView bytes_;
    std::string_view name_;
    LinkDiagnostics& diagnostics_;
};

// An object with .text, .data and .bss and their three section symbols.
LinkObject make_three_section_object(ByteView text, ByteView data, std::uint32_t bss_size,
                                     std::uint32_t text_offset, std::string_view name);

// The bytes up to the first zero (or the end) as a name; empty when they
// are not UTF-8.
std::string_view zero_terminated_name(ByteView bytes);

// Index of the section symbol of the section that holds an address in the
// object's own layout (text, then data, then bss), and the offset in it.
struct SectionTarget {
    std::uint32_t symbol = 0;
    std::int64_t addend = 0;
};
SectionTarget section_by_range(std::int64_t address, std::uint64_t text_size,
                               std::uint64_t data_size);

} // namespace link_core
