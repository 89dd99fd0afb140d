/*
 * Gives the directive executors their common small tools: completing local names, recognising
 * section names, cutting a block's source text, turning evaluated expressions into usable numbers
 * and telling directive words from instructions. A REPT count is handled in two steps, one that
 * takes the integer out of a value and one that brings it into range. The word tests use tables
 * built at compile time and go from the cheapest check to the exact one. Nothing is stored between
 * calls; problems go to the sink the caller passes in.
 */
#include "asm-core/src/passes/directive_helpers.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// Upper-cased and in key order: a word is looked up by its key.
constexpr std::string_view special_directive_words[] = {
    "ALIGN", "BSSLONG", "DATLONG", "ENTRY", "ERROR", "EXPORT", "EXTERN", "EXTRN", "FAIL",
    "GLOBAL", "GLOBL", "IMPORT", "RUN", "TXTLONG", "WEAK", "XDEF", "XREF",
};
constexpr auto special_directive_keys = mnemonic_keys(special_directive_words);
// The key search relies on this order. A word added in the wrong place stops the build here and
// does not simply go unfound at run time.
static_assert(keys_ascend(special_directive_keys));
// Asked before every instruction statement: the filter turns most
// mnemonics away before the search.
constexpr KeyFilter special_directive_filter{special_directive_keys};
// The filter may let a foreign word through, since the search follows it, but it must not turn a
// listed word away.
static_assert(filter_passes_all(special_directive_filter, special_directive_keys));

// Per word length, the low five bits of the words' first letters (the same
// for either case): most mnemonics are turned away on these two alone,
// before their key is made.
constexpr auto special_directive_heads = [] {
    // The slots stand for lengths 0 to 8, and the longest listed word has 7 letters. A word of 9
    // or more would index past the array, which fails to compile in a constant expression, so the
    // size has to grow with it.
    std::array<std::uint32_t, 9> heads{};
    for (const std::string_view word : special_directive_words) {
        // `A` (0x41) and `a` (0x61) both give 1, so ALIGN sets bit 1 of slot 5. ENTRY, ERROR and
        // EXTRN add bit 5 and GLOBL adds bit 7, which makes slot 5 equal to 0xA2.
        heads[word.size()] |= std::uint32_t{1} << (word.front() & 0x1F);
    }
    return heads;
}();

// A yes means only "perhaps": `extra` passes, having five letters and an E, and is refused later
// by its key. The empty test comes before `front()` and the length test before the index, so both
// accesses stay in bounds.
constexpr bool may_be_special_directive(std::string_view word) noexcept {
    return !word.empty() && word.size() < special_directive_heads.size() &&
           ((special_directive_heads[word.size()] >> (word.front() & 0x1F)) & 1) != 0;
}
static_assert(std::ranges::all_of(special_directive_words, may_be_special_directive));
static_assert(!may_be_special_directive("move") && !may_be_special_directive("ADD") &&
              may_be_special_directive("align") && !may_be_special_directive(""));

// Compared one by one without regard to case, so this list needs no order, unlike the directive
// words above.
constexpr std::string_view stack_words[] = {"push", "pop", "pushall", "popall"};

bool in_word_list(std::span<const std::string_view> words, std::string_view word) {
    return std::ranges::any_of(
        words, [&](std::string_view listed) { return equal_ignoring_ascii_case(listed, word); });
}

} // namespace

// Whether the name is tied to the file or to the current global label depends on the dialect's GAS
// flag, so the result changes with `global_scope` and has to be asked for while the right scope is
// current.
std::string qualify_local_name(const PassState& state, std::string_view local) {
    bool file_global = dialect_pass_profile(state.settings.dialect).gas_syntax != 0;
    return qualified_local_name(state.model.global_scope, local, file_global);
}

// Reduces the spellings of a section name to one form: blanks go first, then quotes at both ends,
// then leading dots, then case. The dots come after the quotes because they stand inside them:
// `".TEXT"` becomes `.TEXT` and then `text`. A text of nothing but quotes gives an empty name.
std::string normalize_section_name(std::string_view text) {
    text = trim_line_blanks(text);
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
    }
    std::string name(text);
    std::ranges::transform(name, name.begin(), to_ascii_lower);
    return name;
}

// "code" is another name for the text section. A name outside these four, the empty one included,
// gives no value, which leaves the caller to treat it as a named section or an error.
std::optional<BuiltinSection> builtin_section_kind(std::string_view text) {
    std::string name = normalize_section_name(text);
    if (name == "text" || name == "code") {
        return BuiltinSection::Text;
    }
    if (name == "data") {
        return BuiltinSection::Data;
    }
    if (name == "bss") {
        return BuiltinSection::Bss;
    }
    return std::nullopt;
}

// Copies the source from the start of the line holding the first statement to the end of the last
// one, with a newline in front. For the source `a`, newline, `  nop`, newline, `  rts`, the first
// statement starts at 4 and the copy at 2, so the indentation of `nop` is kept.
std::string block_body_text(std::span<const Statement> statements, std::string_view source) {
    if (statements.empty()) {
        return {};
    }
    std::uint32_t first = statements.front().start;
    std::uint32_t last = statements.back().end;
    // Offsets in the wrong order or inside a UTF-8 character give an empty text, the same answer
    // as for an empty block.
    if (first > last || !atari_text::utf8::is_char_boundary(source, first) ||
        !atari_text::utf8::is_char_boundary(source, last)) {
        return {};
    }
    std::size_t line_start = 0;
    // At offset 0 the subtraction below would wrap around; the line then simply starts at 0.
    if (first > 0) {
        std::size_t newline = source.rfind('\n', first - 1);
        line_start = newline == std::string_view::npos ? 0 : newline + 1;
    }
    std::string text = "\n";
    text.append(source.substr(line_start, last - line_start));
    return text;
}

// The fallback is returned whether or not a warning is asked for; `warn` only decides if the
// caller's description and the value used are reported.
std::uint32_t eval_const_or_fallback(const EvalContext& context, const Expr& expr,
                                     std::uint32_t fallback, std::string_view description,
                                     bool warn, Diagnostics& sink, std::string_view file) {
    ExprValue value = evaluate_expr(expr, context);
    if (value.is_int()) {
        // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF and larger values lose their upper half
        // without a report.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.int_value));
    }
    if (warn) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback,
               {file, expr.span.start, expr.span.end},
               fmt::format("{} does not evaluate to a constant; using {}", description, fallback));
    }
    return fallback;
}

// Accepts integers only and does not check their range, so a negative or huge count passes through
// for `clamp_rept_count` to judge. With `reporting` off a failure shows only in the empty result.
std::optional<std::int64_t> forward_rept_count(const ExprValue& value, bool reporting,
                                               Diagnostics& sink, std::string_view file,
                                               std::uint32_t start, std::uint32_t end) {
    if (value.is_int()) {
        return value.int_value;
    }
    if (reporting) {
        // An error value brings its own message, which says more than the general one used for
        // values that are valid but not absolute integers.
        if (value.is_error()) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError, {file, start, end},
                   std::string(value.message));
        } else {
            report(sink, ReportLevel::Error, WarningCategory::MacroError, {file, start, end},
                   "forward REPT count must resolve to an absolute integer");
        }
    }
    return std::nullopt;
}

// A negative count quietly means no repetition. A count above the limit is an error and also gives
// 0, not the limit, so the block is not expanded; the limit itself is still accepted.
std::uint32_t clamp_rept_count(std::int64_t count, Diagnostics& sink, std::string_view file,
                               std::uint32_t start, std::uint32_t end) {
    if (count < 0) {
        return 0;
    }
    if (count > rept_count_limit) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError, {file, start, end},
               "REPT count too large");
        return 0;
    }
    return static_cast<std::uint32_t>(count);
}

// Checks for a minimum, so extra operands pass. A statement that is neither kind of instruction
// counts as having none and passes only for n = 0.
bool require_operand_count(const Statement& statement, std::size_t n, Diagnostics& sink,
                           std::string_view file) {
    std::size_t count = 0;
    if (const auto* instruction = body_payload<InstructionBody>(statement.body)) {
        count = instruction->operands.size();
    } else if (const auto* suppressed = body_payload<SuppressedInstructionBody>(statement.body)) {
        count = suppressed->operands.size();
    }
    if (count >= n) {
        return true;
    }
    report(sink, ReportLevel::Error, WarningCategory::OperandError,
           {file, statement.start, statement.end},
           fmt::format("instruction requires {} operand(s)", n));
    return false;
}

bool match_special_directive_word(std::string_view word) noexcept {
    if (!may_be_special_directive(word)) {
        return false;
    }
    // The key is made only for words that got past the length and first-letter test, and the exact
    // search decides in the end.
    const std::uint64_t key = upper_mnemonic_key(word);
    return special_directive_filter.may_hold(key) &&
           find_key(special_directive_keys, key).has_value();
}

bool is_non_instruction_word(std::string_view word) noexcept {
    return match_special_directive_word(word) || in_word_list(stack_words, word);
}

// Not covered by `is_non_instruction_word`, so a caller that cares about this word has to ask for
// it separately.
bool is_vsync_word(std::string_view word) noexcept {
    return equal_ignoring_ascii_case(word, "vsync");
}

} // namespace asm_core
