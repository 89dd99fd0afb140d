#pragma once

// Readable forms of expressions and statements for table-driven tests, and a
// symbol scope backed by a map.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core::testing {

class MapScope : public DspSymbolScope {
public:
    std::map<std::string, std::int64_t, std::less<>> values;
    bool short_ok = false;

    std::optional<std::int64_t> resolve(std::string_view name) const override {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool short_addressing() const override { return short_ok; }
};

// Prefix form: numbers in decimal, names as written, Float(0.5), Neg(x),
// Not(x), Add(a,b), Call(@cvi,x).
std::string describe(const DspExpr& expr);

// "label: " when labelled, then Empty, the directive ("Org X 256",
// "Dc - [1, x]") or the instruction ("move [Register a, Register b]").
std::string describe(const DspStatement& statement);
std::string describe(const DspOperand& operand);

// The messages of a sink with their lines: "2: unexpected tokens after
// statement".
std::vector<std::string> messages(const DspDiagnosticSink& sink);

} // namespace dsp_asm_core::testing
