/*
 * Renders a CpuSet as debug text, joining the names of its set bits with '|'.
 */
#include "680x0/src/decode/cpu_set.hpp"

#include <array>
#include <string_view>

namespace m68k {

namespace {

// Indexed by CpuSetBit value, so the order must match that enum; bits past the last name are not
// printed.
constexpr std::array<std::string_view, 10> cpu_set_bit_names = {
    "68000", "68010", "68020", "68030", "68040", "68060", "CF_A", "CF_A+", "CF_B", "CF_C",
};

}  // namespace

std::string cpu_set_debug_text(CpuSet set) {
    std::string text = "CpuSet{";
    bool first = true;
    for (std::size_t bit = 0; bit < cpu_set_bit_names.size(); ++bit) {
        if (((set.bits >> bit) & 1u) == 0) continue;
        if (!first) text += '|';
        text += cpu_set_bit_names[bit];
        first = false;
    }
    text += '}';
    return text;
}

}  // namespace m68k
