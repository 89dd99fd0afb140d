#include "dsp-asm-core/src/dsp_preprocess_labels.hpp"

#include <fmt/format.h>

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-56k/src/dsp_mnemonic.hpp"
#include "dsp-asm-core/src/dsp_directive_names.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

// An ASCII letter or '.': how a global label or a keyword starts.
bool is_scope_label_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

// The label a line defines in its first column when that label is local.
std::string_view local_label_defined(std::string_view text) {
    if (text.empty() || text.front() != '_') return {};
    return text.substr(0, dsp_ident_run_end(text, 0));
}

// Whether a line opens a new scope: it starts with a global label, that is
// an identifier followed by ':' or one that is no mnemonic and no directive.
bool opens_label_scope(std::string_view text) {
    if (text.empty() || !is_scope_label_start(text.front())) return false;
    const std::size_t end = dsp_ident_run_end(text, 0);
    if (end < text.size() && text[end] == ':') return true;
    const std::string word = dsp56k::ascii_lowercase(text.substr(0, end));
    return !dsp56k::lookup_dsp_mnemonic(word) && !is_dsp_directive(word);
}

} // namespace

void rename_repeated_dsp_labels(std::span<DspSourceLine> output) {
    DspNameMap<std::uint32_t> definitions;
    for (const DspSourceLine& line : output) {
        const std::string_view label = local_label_defined(line.text);
        if (!label.empty()) ++definitions[std::string(label)];
    }
    DspNameSet repeated;
    for (const auto& [label, count] : definitions) {
        if (count > 1) repeated.insert(label);
    }
    if (repeated.empty()) return;

    std::uint32_t scope = 0;
    std::string renamed;
    for (DspSourceLine& line : output) {
        if (opens_label_scope(line.text)) ++scope;
        // A whole-word occurrence of a label is exactly a maximal run of
        // identifier characters equal to it.
        const std::string_view text = line.text;
        bool changed = false;
        renamed.clear();
        std::size_t i = 0;
        while (i < text.size()) {
            if (!is_dsp_ident_char(text[i])) {
                renamed += text[i];
                ++i;
                continue;
            }
            const std::size_t end = dsp_ident_run_end(text, i);
            const std::string_view word = text.substr(i, end - i);
            if (word.front() == '_' && repeated.contains(word)) {
                fmt::format_to(std::back_inserter(renamed), "{}_F{}", word, scope);
                changed = true;
            } else {
                renamed += word;
            }
            i = end;
        }
        if (changed) line.text = renamed;
    }
}

} // namespace dsp_asm_core
