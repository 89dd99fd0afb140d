#pragma once

// What the DSP56000 preprocessor makes of one line: an ordinary line, one of
// its directives with the operands cut out, a macro definition or call, or a
// labelled equ whose value it records. Classification changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"

namespace dsp_asm_core {

// The comparison of a condition's value with zero.
enum class IfTest : std::uint8_t { Ne = 0, Eq = 1, Gt = 2, Lt = 3, Ge = 4, Le = 5 };

struct DspPlainLine {};
struct DspIncludeLine {
    std::string path;
};
struct DspMacroDefLine {
    std::string name;
    std::vector<std::string> params;  // the pieces as written, trimmed
};
struct DspDupLine {
    std::string count;
};
struct DspSetLine {
    std::string name;
    std::string value;
};
struct DspEquLine {
    std::string label;
    DspExpr value;
};
struct DspDefineLine {
    std::string name;
    std::string value;
};
struct DspUndefLine {
    std::string name;
};
struct DspIfLine {
    std::string condition;
};
struct DspIfCompareLine {
    IfTest test = IfTest::Ne;
    std::string condition;
};
struct DspElseLine {};
struct DspEndifLine {};
struct DspImportStructLine {
    std::string prefix;
    std::string scale;
};
struct DspMacroCallLine {
    std::optional<std::string> label;
    std::string name;
    std::vector<std::string> args;
};

using DspLineKind =
    std::variant<DspPlainLine, DspIncludeLine, DspMacroDefLine, DspDupLine, DspSetLine,
                 DspEquLine, DspDefineLine, DspUndefLine, DspIfLine, DspIfCompareLine,
                 DspElseLine, DspEndifLine, DspImportStructLine, DspMacroCallLine>;

// The kind of a line's code part. Reads the macros table and, for @def in an
// equ line, the values table.
DspLineKind classify_dsp_line(const DspPreprocessor& state, std::string_view code);

// Every kind but Equ, from the code part and the macros table.
DspLineKind classify_dsp_directive(std::string_view code, const DspNameMap<DspMacro>& macros);

// The arguments of a macro call: cut at commas outside parentheses, each
// trimmed; empty arguments stay. Quotes do not protect a comma.
std::vector<std::string> split_macro_args(std::string_view text);

// The parameter list of a macro definition: cut at every comma, each piece
// trimmed, empty pieces dropped.
std::vector<std::string> split_macro_params(std::string_view text);

} // namespace dsp_asm_core
