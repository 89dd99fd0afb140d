/*
 * Maps source words to directives and memory spaces. One table holds the directive words, and a
 * single lookup normalises a word and searches it; the two yes-or-no tests are built on that
 * lookup, so they cannot disagree with it. Memory spaces are matched apart from the table, by a
 * single letter.
 */
#include "dsp-asm-core/src/dsp_directive_names.hpp"

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp_asm_core {

namespace {

struct DirectiveRow {
    std::string_view word;
    DspDirectiveWord directive;
};

// Words are stored in lower case and without a leading dot, because the lookup compares them
// exactly with the folded word. A row in any other form would never match.
constexpr DirectiveRow directive_rows[] = {
    {"dc", DspDirectiveWord::Dc},         {"ds", DspDirectiveWord::Ds},
    {"rs", DspDirectiveWord::Rs},         {"equ", DspDirectiveWord::Equ},
    {"org", DspDirectiveWord::Org},       {"dsm", DspDirectiveWord::Dsm},
    {"bsc", DspDirectiveWord::Bsc},       {"end", DspDirectiveWord::End},
    {"rs.b", DspDirectiveWord::RsB},      {"rs.w", DspDirectiveWord::RsW},
    {"rs.l", DspDirectiveWord::RsL},      {"align", DspDirectiveWord::Align},
    {"rsset", DspDirectiveWord::RsSet},   {"rsreset", DspDirectiveWord::RsReset},
    // Listing and control directives.
    {"opt", DspDirectiveWord::Ignored},   {"msg", DspDirectiveWord::Ignored},
    {"page", DspDirectiveWord::Ignored},  {"list", DspDirectiveWord::Ignored},
    {"mode", DspDirectiveWord::Ignored},  {"warn", DspDirectiveWord::Ignored},
    {"xdef", DspDirectiveWord::Ignored},  {"xref", DspDirectiveWord::Ignored},
    {"fail", DspDirectiveWord::Ignored},  {"ident", DspDirectiveWord::Ignored},
    {"title", DspDirectiveWord::Ignored}, {"prctl", DspDirectiveWord::Ignored},
    {"local", DspDirectiveWord::Ignored}, {"radix", DspDirectiveWord::Ignored},
    {"force", DspDirectiveWord::Ignored}, {"nolist", DspDirectiveWord::Ignored},
    {"stitle", DspDirectiveWord::Ignored}, {"lstcol", DspDirectiveWord::Ignored},
    {"global", DspDirectiveWord::Ignored}, {"symobj", DspDirectiveWord::Ignored},
    {"comment", DspDirectiveWord::Ignored},
};

} // namespace

std::optional<DspDirectiveWord> classify_dsp_directive(std::string_view word) noexcept {
    // Only the first dot goes: .rs.b becomes rs.b and matches, while ..dc becomes .dc and does
    // not.
    if (word.starts_with('.')) {
        word.remove_prefix(1);
    }
    // The longest words in the table, such as rsreset, have 7 letters; a row of more than 8 would
    // need a larger buffer.
    char buffer[8];
    const std::string_view folded = dsp56k::fold_into(buffer, word);
    if (folded.empty()) {
        return std::nullopt;
    }
    for (const DirectiveRow& row : directive_rows) {
        if (row.word == folded) {
            return row.directive;
        }
    }
    return std::nullopt;
}

bool is_dsp_directive(std::string_view word) noexcept {
    return classify_dsp_directive(word).has_value();
}

bool is_ignored_dsp_directive(std::string_view word) noexcept {
    // An unknown word gives an empty optional, which compares unequal to Ignored, so the result is
    // false.
    return classify_dsp_directive(word) == DspDirectiveWord::Ignored;
}

std::optional<DspMemorySpace> dsp_space_from_name(std::string_view word) noexcept {
    // The length test also keeps word[0] from being read on an empty word.
    if (word.size() != 1) {
        return std::nullopt;
    }
    switch (dsp56k::to_ascii_lower(word[0])) {
    case 'p': return DspMemorySpace::P;
    case 'x': return DspMemorySpace::X;
    case 'y': return DspMemorySpace::Y;
    case 'l': return DspMemorySpace::L;
    default: return std::nullopt;
    }
}

} // namespace dsp_asm_core
