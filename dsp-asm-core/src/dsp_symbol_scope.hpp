#pragma once

// What expression evaluation and instruction lowering may ask of the
// assembler: the value of a name and whether an automatic absolute address
// may take the short form.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dsp_asm_core {

class DspSymbolScope {
public:
    virtual ~DspSymbolScope() = default;

    // The value of a name; "*" is the location counter. None when the name
    // has no value in this scope.
    virtual std::optional<std::int64_t> resolve(std::string_view name) const = 0;

    // Whether an absolute address written without a force may be encoded in
    // its short form when it fits.
    virtual bool short_addressing() const = 0;

    // Told by the integer evaluator when a fraction outside -1.0 <= x < 1.0
    // was held at `value` ($7FFFFF or -$800000) in a value it gave. Scopes
    // that report nothing ignore it.
    virtual void fraction_saturated(std::int64_t value) const { (void)value; }
};

} // namespace dsp_asm_core
