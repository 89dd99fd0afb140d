#include "asm/src/compat/heritage.hpp"

#include <algorithm>
#include <array>

#include "asm/src/driver/paths.hpp"

namespace asm_tool {

CompatOutcome translate_heritage_argv(std::span<const std::string>, CompatMode) {
    return CompatUnchanged{};
}

bool is_source_path(std::string_view path) {
    static constexpr std::array<std::string_view, 15> kExtensions{
        "s",   "i",   "q",   "sa",  "asm", "inc", "s68",  "68k",
        "mac", "src", "s56", "p56", "a56", "dsp", "asm56"};
    const auto extension = lowercase_extension(path);
    return extension &&
           std::ranges::find(kExtensions, std::string_view(*extension)) != kExtensions.end();
}

}  // namespace asm_tool
