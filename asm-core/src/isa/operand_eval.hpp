#pragma once

// Questions the encoders and the pass driver ask about an operand beyond its
// value: whether it names a symbol, which symbol plus which constant it
// stands for, whether it is a scaled or multiplied symbol, which names it
// mentions, and which part is to blame when its value is unknown. None of
// them changes the tree; those that evaluate note references and fill the
// recorder as evaluation does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"

namespace asm_core {

// The value of an operand's expression as the encoders read it: an empty
// expression (a displacement left out) is 0. An expression pinned by a
// live PinnedOperandValue in the same context answers its pinned value.
ExprValue evaluate_operand_expression(const Expr& expr, const EvalContext& context);

// Holds the value an encoder has evaluated for an operand's expression for
// the rest of that instruction's encoding, where the effective-address code
// evaluates the same expression again (a JMP/JSR target up to four times):
// nothing the encoding does in between changes what the expression
// evaluates to, and the references were noted by the first evaluation.
// With a reference recorder attached nothing is pinned, so that every
// evaluation is still recorded. Pins nest; one ends where its scope does.
class PinnedOperandValue {
public:
    PinnedOperandValue(const EvalContext& context, const Expr& expr,
                       const ExprValue& value) noexcept;
    ~PinnedOperandValue();
    PinnedOperandValue(const PinnedOperandValue&) = delete;
    PinnedOperandValue& operator=(const PinnedOperandValue&) = delete;

    struct Pin {
        const EvalContext* context = nullptr;
        const Expr* expr = nullptr;
        ExprValue value;
    };

private:
    Pin previous_;
};

// Kinds of a SymbolTerm.
inline constexpr std::uint32_t term_pc = 0;
inline constexpr std::uint32_t term_global = 1;
inline constexpr std::uint32_t term_local = 2;

struct SymbolTerm {
    std::uint32_t kind = term_pc;
    std::int32_t sign = 1;
    std::optional<std::string_view> name;  // none for the location counter

    friend bool operator==(const SymbolTerm&, const SymbolTerm&) = default;
};

struct SymbolTerms {
    SymbolTerm first;
    std::optional<SymbolTerm> second;
    std::int32_t constant = 0;

    friend bool operator==(const SymbolTerms&, const SymbolTerms&) = default;
};

struct SymbolOffset {
    std::uint32_t kind = 0;  // 0 global name, 1 local name
    std::int32_t offset = 0;
    std::string_view name;

    friend bool operator==(const SymbolOffset&, const SymbolOffset&) = default;
};

// Classes of the scaled and multiplied forms.
inline constexpr std::uint8_t form_global = 0;
inline constexpr std::uint8_t form_local = 1;
inline constexpr std::uint8_t form_constant = 2;
inline constexpr std::uint8_t form_none = 255;

// (coefficient x S + addend) / divisor + offset of one symbol S; a constant
// keeps its value in `coefficient`.
struct ScaledSymbol {
    std::int64_t coefficient = 0;
    std::int64_t addend = 0;
    std::int64_t divisor = 1;
    std::int64_t offset = 0;
    std::string_view name;
    std::uint8_t symbol_class = form_none;
};

struct OperandTarget {
    std::uint32_t symbol_class = 0;  // 0 global, 1 local
    std::string_view name;
    std::int64_t coefficient = 0;
    std::int64_t addend = 0;
    std::int64_t divisor = 1;
    std::int64_t offset = 0;

    friend bool operator==(const OperandTarget&, const OperandTarget&) = default;
};

// coefficient x S1 [x S2] + offset; a constant keeps its value in
// `coefficient`.
struct SymbolProduct {
    std::int64_t coefficient = 0;
    std::int64_t offset = 0;
    std::string_view second_name;
    std::uint8_t second_class = form_constant;  // form_constant: no second symbol
    std::string_view first_name;
    std::uint8_t first_class = form_none;
};

struct OperandTargetEx {
    std::uint32_t first_class = 0;
    std::string_view first_name;
    std::int16_t second_class = -1;  // -1: no second symbol
    std::optional<std::string_view> second_name;
    std::int64_t coefficient = 0;
    std::int64_t offset = 0;

    friend bool operator==(const OperandTargetEx&, const OperandTargetEx&) = default;
};

struct SymbolTable;

bool expr_references_symbol(const Expr& expr);
bool expr_references_pc(const Expr& expr);
// A name of the tree has no entry in the symbol table.
bool references_undeclared_symbol(const EvalContext& context, const Expr& expr);
// Appends every name the tree mentions, local names qualified.
void append_expr_symbol_names(const Expr& expr, std::string_view scope, bool file_global,
                              std::vector<std::string>& names);

// The first plain name of the tree (walked left before right) that is
// declared imported and either has no definition, lies in a section or has
// global binding; none when the table declares no imports.
std::optional<std::string_view> first_relocatable_symbol_in_expr(const Expr& expr,
                                                                 const SymbolTable& symbols);

std::optional<SymbolTerms> split_symbol_terms(const EvalContext& context, const Expr& expr);
std::optional<SymbolOffset> split_symbol_offset(const EvalContext& context, const Expr& expr);
ScaledSymbol scale_symbol_expr(const EvalContext& context, const Expr& expr);
std::optional<OperandTarget> evaluate_operand_target(const EvalContext& context, const Expr& expr);
SymbolProduct multiply_symbol_expr(const EvalContext& context, const Expr& expr);
std::optional<OperandTargetEx> evaluate_operand_target_ex(const EvalContext& context,
                                                          const Expr& expr);

// The left operand node and the right operand's span of a binary expression
// whose unknown value is to be blamed on an undeclared right operand.
std::optional<std::pair<const Expr*, ExprSpan>> find_unresolved_right_operand(
    const EvalContext& context, const Expr& expr);

} // namespace asm_core
