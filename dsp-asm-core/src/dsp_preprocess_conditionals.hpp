#pragma once

// Conditional assembly in the DSP56000 preprocessor and the evaluation of
// its integer expressions over the preprocessor's own values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core {

struct ConditionFrame {
    bool active = false;
    bool taken = false;  // whether a branch of this conditional was active
};

// The names of the preprocessor's values table; "*" is no location counter
// here, and no address is ever short.
class DspPreprocessScope final : public DspSymbolScope {
public:
    explicit DspPreprocessScope(const DspNameMap<std::int64_t>& values) noexcept
        : values_(&values) {}
    std::optional<std::int64_t> resolve(std::string_view name) const override;
    bool short_addressing() const override { return false; }

private:
    const DspNameMap<std::int64_t>* values_;
};

// Every "@def(name)" (any case) becomes 1 when the values table holds the
// trimmed name, else 0. Purely textual: quotes do not protect it.
std::string expand_def_calls(const DspPreprocessor& state, std::string_view text);

// The value of a preprocessor expression. A text that does not lex or parse
// reports "syntax error in preprocessor expression"; one without a value
// reports "undefined symbol in preprocessor expression" only when asked.
std::optional<std::int64_t> eval_preprocessor_expr(DspPreprocessor& state, std::string_view text,
                                                   const DspSourceLine& at,
                                                   bool report_undefined);

// If, IfCompare, Else and Endif, for active and inactive lines alike.
// Answers false when the kind is none of them.
bool handle_dsp_conditional(DspPreprocessor& state, std::vector<ConditionFrame>& conditions,
                            const DspLineKind& kind, bool active, const DspSourceLine& at);

} // namespace dsp_asm_core
