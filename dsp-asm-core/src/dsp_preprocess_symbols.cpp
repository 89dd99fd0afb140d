/*
 * Maintains the preprocessor's symbols and applies them to emitted lines. Numbers for expressions
 * live in `values`, replacement texts in `text_defines`, and `set_names` marks the symbols whose
 * current number is written into the output. Predefined symbols are seeded before any line is
 * handled, then set, equ and struct imports update the tables in source order, so an emitted line
 * sees the values in force at that point.
 */
#include "dsp-asm-core/src/dsp_preprocess_symbols.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_eval.hpp"
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

// An optional sign, then one or more digits and nothing else, within i64.
std::optional<std::int64_t> decimal_integer(std::string_view text) {
    // The sign is taken off first because the unsigned parse accepts none; a second sign, as in
    // "+-5", then fails the digit test.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > max_positive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    // The negative range reaches one further: a magnitude of 9223372036854775808 is valid only
    // with '-', and the unsigned subtraction yields the smallest i64 without signed overflow.
    if (magnitude > max_positive + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
}

} // namespace

void seed_dsp_symbols(DspPreprocessor& state, const DspPredefined& predefined) {
    for (const DspDefine& symbol : predefined.symbols) {
        state.values.insert_or_assign(symbol.name, symbol.value);
        // Command-line symbols are also replaced as text in emitted lines. Others are marked
        // pending instead, which lets the source's first equ override them.
        if (predefined.origin == DefineOrigin::CommandLine) {
            state.text_defines.insert_or_assign(symbol.name, fmt::format("{}", symbol.value));
        } else {
            state.host_pending.insert(symbol.name);
        }
    }
}

void set_dsp_symbol(DspPreprocessor& state, const DspSetLine& line, const DspSourceLine& at) {
    const auto value = eval_preprocessor_expr(state, line.value, at, true);
    // A failed evaluation keeps the symbol's previous value.
    if (!value) return;
    state.set_names.insert(line.name);
    state.values.insert_or_assign(line.name, *value);
}

void record_dsp_equ(DspPreprocessor& state, const DspEquLine& line) {
    const auto value = eval_dsp_expr(line.value, DspPreprocessScope(state.values));
    if (!value) return;
    // The first equ of a pending name overwrites the host's value and clears the mark; after that
    // the first value stays. With a host value of 1, "X equ 2" and then "X equ 3" leave 2.
    if (const auto pending = state.host_pending.find(line.label);
        pending != state.host_pending.end()) {
        state.host_pending.erase(pending);
        state.values.insert_or_assign(line.label, *value);
        return;
    }
    state.values.try_emplace(line.label, *value);
}

void import_dsp_struct(DspPreprocessor& state, const DspImportStructLine& line,
                       const DspSourceLine& at) {
    const auto scale = eval_preprocessor_expr(state, line.scale, at, false);
    // A missing, zero or negative scale counts as 1, which also rules out division by zero.
    // Division truncates toward zero, so 7 at scale 2 gives 3.
    const std::int64_t divisor = scale && *scale > 1 ? *scale : 1;
    const std::string_view prefix = line.prefix;

    // Gathered into a list first, because inserting into the tables while walking them could
    // invalidate the iteration.
    std::vector<std::pair<std::string, std::int64_t>> members;
    for (const auto& [name, value] : state.values) {
        if (name.starts_with(prefix)) members.emplace_back(name, value / divisor);
    }
    for (const auto& [name, text] : state.text_defines) {
        if (!name.starts_with(prefix) || state.values.contains(name)) continue;
        if (const auto value = decimal_integer(text)) members.emplace_back(name, *value / divisor);
    }
    // Hash tables have no fixed order; sorting by name keeps the emitted equ lines stable.
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    for (auto& [name, value] : members) {
        state.values.insert_or_assign(name, value);
        state.text_defines.insert_or_assign(name, fmt::format("{}", value));
        // Line numbers count from 1, so the size before the push plus one is the number of the
        // line about to be added.
        state.import_lines.insert(static_cast<std::uint32_t>(state.output.size() + 1));
        // Pushed directly, since emit_dsp_line would replace the name just defined with its own
        // number.
        state.output.push_back(
            DspSourceLine{fmt::format("{} equ {}", name, value), at.file, at.line});
    }
}

void emit_dsp_line(DspPreprocessor& state, const DspSourceLine& line) {
    if (state.set_names.empty() && state.text_defines.empty()) {
        state.output.push_back(line);
        return;
    }
    const std::string_view text = line.text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_dsp_ident_start(text[i])) {
            out += text[i];
            ++i;
            continue;
        }
        const std::size_t end = dsp_ident_run_end(text, i);
        const std::string_view word = text.substr(i, end - i);
        i = end;
        // A set symbol's current number takes precedence over a text define of the same name.
        if (state.set_names.contains(word)) {
            if (const auto value = state.values.find(word); value != state.values.end()) {
                fmt::format_to(std::back_inserter(out), "{}", value->second);
                continue;
            }
        }
        if (const auto define = state.text_defines.find(word); define != state.text_defines.end()) {
            // The inserted text is not scanned again, so a define that mentions its own name
            // cannot loop.
            out += define->second;
            continue;
        }
        out += word;
    }
    state.output.push_back(DspSourceLine{std::move(out), line.file, line.line});
}

} // namespace dsp_asm_core
