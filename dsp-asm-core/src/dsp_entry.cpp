/*
 * Picks the program's entry from the image's symbols by trying names in a fixed order and taking
 * the first with a usable value. A rejected entry option is reported to the sink as a warning, so
 * it does not raise the error count.
 */
#include "dsp-asm-core/src/dsp_entry.hpp"

#include <string_view>

#include <fmt/format.h>

namespace dsp_asm_core {

namespace {

constexpr std::uint64_t dsp_highest_entry = 0xFFFF;

std::optional<DspEntry> entry_named(const DspImage& image, std::string_view name) {
    const auto found = image.symbols.find(std::string(name));
    if (found == image.symbols.end()) return std::nullopt;
    // As an unsigned number a negative value becomes huge, -1 for example $FFFFFFFFFFFFFFFF, so
    // one comparison rejects both ends.
    const auto value = static_cast<std::uint64_t>(found->second.value);
    if (value > dsp_highest_entry) return std::nullopt;
    return DspEntry{std::string(name), static_cast<std::uint32_t>(value)};
}

} // namespace

std::optional<DspEntry> resolve_dsp_entry(const DspImage& image, const DspOptions& options,
                                          DspDiagnosticSink& sink) {
    if (image.symbols.empty()) return std::nullopt;
    if (options.entry_symbol) {
        // An option naming a symbol the image lacks gives no warning here; the search just goes on
        // to the default names.
        const auto found = image.symbols.find(*options.entry_symbol);
        if (found != image.symbols.end()) {
            const auto value = static_cast<std::uint64_t>(found->second.value);
            if (value <= dsp_highest_entry) {
                return DspEntry{found->first, static_cast<std::uint32_t>(value)};
            }
            push_dsp_diagnostic(
                sink, DspDiagnostic{{},
                                    fmt::format("entry symbol '{}' value ${:X} is not a valid address",
                                                found->first, value),
                                    0, true});
        }
    }
    if (auto entry = entry_named(image, "Entry")) return entry;
    return entry_named(image, "Init");
}

} // namespace dsp_asm_core
