#pragma once

// The state the DSP56000 statement and expression parsers share: the token
// list with its cursor, the file and sink of their diagnostics, and scratch
// buffers reused from one expression or instruction to the next.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"
#include "dsp-asm-core/src/dsp_token.hpp"

namespace dsp_asm_core {

// An operator of the expression parser that still waits for operands.
struct DspPendingOperator {
    enum class Kind : std::uint8_t { Prefix, Paren, Call, Binary };

    Kind kind = Kind::Paren;
    DspExprKind unary = DspExprKind::Neg;  // Prefix
    DspBinaryOp op = DspBinaryOp::Add;     // Binary
    std::uint8_t precedence = 0;           // Binary
    std::uint32_t start = 0;       // the builder mark of its first operand
    std::uint32_t name_token = 0;  // Call: the index of the token naming it
};

class DspParser {
public:
    DspParser(std::span<const DspToken> tokens, std::string_view file,
              DspDiagnosticSink& sink) noexcept
        : tokens_(tokens), file_(file), sink_(&sink) {}

    // Reading at or beyond the end yields the last token (Eof), so look-ahead
    // never runs off the list.
    const DspToken& current() const noexcept { return at(cursor_); }
    const DspToken& peek(std::size_t ahead = 1) const noexcept { return at(cursor_ + ahead); }
    const DspToken& at(std::size_t index) const noexcept {
        if (index < tokens_.size()) {
            return tokens_[index];
        }
        return tokens_.empty() ? end_token_ : tokens_.back();
    }
    std::size_t cursor() const noexcept { return cursor_; }
    void advance(std::size_t count = 1) noexcept { cursor_ += count; }

    // An error at the line of the current token.
    void error(std::string message) { error_at(current(), std::move(message)); }
    void error_at(const DspToken& token, std::string message) {
        push_dsp_error(*sink_, file_, token.line(), std::move(message));
    }

    DspExprBuilder& builder() noexcept { return builder_; }
    std::vector<DspPendingOperator>& pending() noexcept { return pending_; }
    // The operands of one instruction before they are cut into groups.
    std::vector<DspOperand>& operand_scratch() noexcept { return operands_; }
    std::vector<std::size_t>& group_ends() noexcept { return group_ends_; }

private:
    static constexpr DspToken end_token_{};

    std::span<const DspToken> tokens_;
    std::size_t cursor_ = 0;
    std::string_view file_;
    DspDiagnosticSink* sink_;
    DspExprBuilder builder_;
    std::vector<DspPendingOperator> pending_;
    std::vector<DspOperand> operands_;
    std::vector<std::size_t> group_ends_;
};

} // namespace dsp_asm_core
