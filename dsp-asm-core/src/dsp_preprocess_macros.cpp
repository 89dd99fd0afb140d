/*
 * Collects the bodies of macro and dup blocks as unsubstituted source lines and replays them with
 * arguments and numbers filled in. A definition only stores its body; a call or a dup builds a
 * fresh list of lines and hands it to a nested run of the line loop, where the lines are
 * classified for the first time. Both take their numbers from one shared counter, so generated
 * names differ between expansions until it wraps. The stack of active macro calls keeps a macro
 * from expanding itself.
 */
#include "dsp-asm-core/src/dsp_preprocess_macros.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"
#include "dsp-asm-core/src/dsp_preprocess_loop.hpp"
#include "dsp-asm-core/src/dsp_preprocess_symbols.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

// `lower` has to be given in lower case by convention of the callers; the comparison ignores the
// case of both sides.
bool is_block_word(std::string_view identifier, std::string_view lower) {
    return dsp56k::equal_ignoring_ascii_case(identifier, lower);
}

// What a block line does to the nesting of its block.
enum class BlockStep : std::uint8_t { Open, Close, None };

// Judges a line by its first two identifiers alone, because a macro's name stands before the word
// "macro" and a label may stand before "endm". So "fill macro n" opens a block and "done endm"
// closes one, while "dup" counts only as the first word.
BlockStep block_step(std::string_view text) {
    const std::string_view code = trim_dsp(dsp_code_part(text));
    const std::size_t first = dsp_identifier_length(code);
    if (first == 0) return BlockStep::None;
    const std::string_view w1 = code.substr(0, first);
    const std::string_view after = trim_dsp_start(code.substr(first));
    const std::string_view w2 = after.substr(0, dsp_identifier_length(after));
    if (is_block_word(w1, "dup")) return BlockStep::Open;
    if (is_block_word(w1, "endm") || is_block_word(w2, "endm")) return BlockStep::Close;
    if (is_block_word(w2, "macro")) return BlockStep::Open;
    return BlockStep::None;
}

// The argument for a parameter position: the call's own, else the
// parameter's default, else nothing.
std::string_view argument_at(std::span<const DspMacroParam> params,
                             std::span<const std::string> args, std::size_t index) {
    // An argument present in the call wins even when it is empty, so a default applies only to
    // positions past the end of the argument list. Positions beyond the declared parameters are
    // still served from the call.
    if (index < args.size()) return args[index];
    if (index < params.size() && params[index].default_text) return *params[index].default_text;
    return {};
}

// A parameter piece `name=default` declares the name with its default; any
// other piece is the parameter's name as written.
DspMacroParam make_macro_param(std::string_view piece) {
    // "n = 4" gives the name "n" with the default "4", and "n=" gives a default that is present
    // but empty.
    const std::size_t length = dsp_identifier_length(piece);
    if (length != 0) {
        const std::string_view after = trim_dsp_start(piece.substr(length));
        if (!after.empty() && after.front() == '=') {
            return {std::string(piece.substr(0, length)), std::string(trim_dsp(after.substr(1)))};
        }
    }
    return {std::string(piece), std::nullopt};
}

// The local labels of a macro body: every line that starts with '_' names
// one, each counted once, in order of first appearance.
std::vector<std::string_view> macro_local_labels(std::span<const DspSourceLine> body) {
    // The labels are views into the body's own strings, so they hold only while that body is
    // unchanged.
    std::vector<std::string_view> labels;
    for (const DspSourceLine& line : body) {
        if (line.text.empty() || line.text.front() != '_') continue;
        const std::string_view label(line.text.data(), dsp_ident_run_end(line.text, 0));
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            labels.push_back(label);
        }
    }
    return labels;
}

} // namespace

DspBlock collect_dsp_block(DspPreprocessor& state, std::span<const DspSourceLine> lines,
                           std::size_t start, const DspSourceLine& opener) {
    DspBlock block;
    // Starts at 1 for the opener, which lies before `start`. For the lines dup, dup, x, endm, endm
    // with the opener at index 0, the depth goes to 2, back to 1 at index 3 and to 0 at index 4:
    // the body holds indexes 1 to 3 and `next` is 5.
    std::size_t depth = 1;
    for (std::size_t i = start; i < lines.size(); ++i) {
        switch (block_step(lines[i].text)) {
        case BlockStep::Open:
            ++depth;
            break;
        case BlockStep::Close:
            if (--depth == 0) {
                block.next = i + 1;
                return block;
            }
            break;
        case BlockStep::None:
            break;
        }
        // Inner openers and their endm lines are kept, since the nested run has to find those
        // blocks again; the endm that closes the outer block returned above and is left out.
        block.body.push_back(lines[i]);
    }
    // Reported in include files too: a block that silently swallowed the
    // rest of a file would hide the mistake.
    state.error(opener, "unterminated macro/dup (missing endm)");
    block.next = lines.size();
    return block;
}

std::string replace_whole_word(std::string_view text, std::string_view word,
                               std::string_view replacement) {
    // The test for an empty word is needed for termination: it would match at every position and
    // advance by nothing.
    if (word.empty() || text.find(word) == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Neighbours are read from the original text and the replacement is not scanned again.
        // Replacing "n" by "5" turns "n1+n" into "n1+5".
        if (text.compare(i, word.size(), word) == 0 &&
            (i == 0 || !is_dsp_ident_char(text[i - 1])) &&
            (i + word.size() == text.size() || !is_dsp_ident_char(text[i + word.size()]))) {
            out += replacement;
            i += word.size();
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string substitute_macro_line(std::string_view text, std::span<const DspMacroParam> params,
                                  std::span<const std::string> args, std::uint32_t n) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A backslash at the very end of the line has nothing to select and is copied.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char next = text[i + 1];
        // \0 lists the arguments of the call itself, joined by commas; defaults of omitted
        // parameters are not included.
        if (next == '0') {
            for (std::size_t a = 0; a < args.size(); ++a) {
                if (a != 0) out += ',';
                out += args[a];
            }
            i += 2;
        } else if (next >= '1' && next <= '9') {
            out += argument_at(params, args, static_cast<std::size_t>(next - '1'));
            i += 2;
        } else if (next == '@') {
            fmt::format_to(std::back_inserter(out), "_{}", n);
            i += 2;
        } else if (is_dsp_ident_start(next)) {
            // The name is the longest identifier run after the backslash and must match in letter
            // case. For an unknown name only the backslash is copied here, and the next turns of
            // the loop copy the rest.
            const std::size_t end = dsp_ident_run_end(text, i + 1);
            const std::string_view name = text.substr(i + 1, end - i - 1);
            const auto param = std::find_if(params.begin(), params.end(),
                                            [&](const DspMacroParam& p) { return p.name == name; });
            if (param != params.end()) {
                out += argument_at(params, args,
                                   static_cast<std::size_t>(param - params.begin()));
                i = end;
            } else {
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    // Runs after the backslash forms are resolved, one parameter at a time on the result of the
    // previous one, so the order of the parameters matters.
    for (std::size_t p = 0; p < params.size(); ++p) {
        out = replace_whole_word(out, params[p].name, argument_at(params, args, p));
    }
    return out;
}

std::string substitute_dup_line(std::string_view text, std::uint32_t n) {
    if (text.find("\\@") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '@') {
            fmt::format_to(std::back_inserter(out), "_{}", n);
            i += 2;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::size_t define_dsp_macro(DspPreprocessor& state, const DspMacroDefLine& line,
                             std::span<const DspSourceLine> lines, std::size_t index) {
    // The block is collected from the line after the header, and defining a name again replaces
    // its earlier macro.
    DspBlock block = collect_dsp_block(state, lines, index + 1, lines[index]);
    DspMacro macro;
    macro.params.reserve(line.params.size());
    for (const std::string& piece : line.params) macro.params.push_back(make_macro_param(piece));
    macro.body = std::move(block.body);
    state.macros.insert_or_assign(line.name, std::move(macro));
    return block.next;
}

void call_dsp_macro(DspPreprocessor& state, const DspMacroCallLine& call,
                    const DspSourceLine& at) {
    // A call to a macro that is already being expanded goes out as an ordinary line, which ends
    // direct and mutual recursion.
    if (std::find(state.macro_call_stack.begin(), state.macro_call_stack.end(), call.name) !=
        state.macro_call_stack.end()) {
        emit_dsp_line(state, at);
        return;
    }
    // The label precedes the expansion as a line of its own.
    if (call.label) state.output.push_back(DspSourceLine{*call.label, at.file, at.line});
    const std::uint32_t n = state.next_expansion_number();

    // Copy what the expansion needs: the nested run may redefine the macro.
    std::vector<DspSourceLine> expanded;
    {
        // Relies on the called name being in the table, as the lookup result is dereferenced
        // directly.
        const DspMacro& macro = state.macros.find(call.name)->second;
        const std::vector<std::string_view> locals = macro_local_labels(macro.body);
        expanded.reserve(macro.body.size());
        for (const DspSourceLine& body_line : macro.body) {
            // Arguments are filled in before labels are renamed, so a local label's name passed in
            // as an argument is renamed too. In expansion 3, "_lp" becomes "_lp_3".
            std::string text = substitute_macro_line(body_line.text, macro.params, call.args, n);
            for (const std::string_view label : locals) {
                text = replace_whole_word(text, label, fmt::format("{}_{}", label, n));
            }
            // Expanded lines carry the origin of the call, so errors in them point to the calling
            // line.
            expanded.push_back(DspSourceLine{std::move(text), at.file, at.line});
        }
    }
    state.macro_call_stack.push_back(call.name);
    run_nested_dsp_lines(state, expanded);
    state.macro_call_stack.pop_back();
}

std::size_t repeat_dsp_block(DspPreprocessor& state, const DspDupLine& line,
                             std::span<const DspSourceLine> lines, std::size_t index) {
    const DspSourceLine& at = lines[index];
    // Collected before the count is evaluated, so that the body is passed over even when the count
    // is unusable. A count without a value means no repetitions.
    const DspBlock block = collect_dsp_block(state, lines, index + 1, at);
    const std::int64_t count = eval_preprocessor_expr(state, line.count, at, true).value_or(0);
    // The unsigned conversion turns a negative count into a huge one, so a single comparison
    // rejects both ends: 65536 is accepted, 65537 and -1 are not.
    if (static_cast<std::uint64_t>(count) > max_dsp_dup_count) {
        state.error(at, "dup count out of range");
        return block.next;
    }
    std::vector<DspSourceLine> repetition;
    // Stops early once the line limit has refused a run, as no later repetition could start.
    for (std::int64_t r = 0; r < count && !state.expansion_refused; ++r) {
        const std::uint32_t n = state.next_expansion_number();
        repetition.clear();
        repetition.reserve(block.body.size());
        for (const DspSourceLine& body_line : block.body) {
            // Unlike a macro expansion, a repetition keeps the origin of its body lines.
            repetition.push_back(
                DspSourceLine{substitute_dup_line(body_line.text, n), body_line.file, body_line.line});
        }
        run_nested_dsp_lines(state, repetition);
    }
    return block.next;
}

} // namespace dsp_asm_core
