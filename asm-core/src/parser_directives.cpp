/*
 * Looks a directive's keyword up in a table sorted by name and passes the call on to the matching
 * row's reader. A keyword without a row gives an empty result and leaves the parser untouched.
 */
#include "asm-core/src/parser_directives.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/parser_framing.hpp"

namespace asm_core {

namespace {

using DirectiveReader = DirectiveResult (*)(Parser&, Diagnostics&, const OperationName&, bool);

struct DirectiveRow {
    std::string_view name;  // keyword form
    DirectiveReader read;
};

DirectiveResult statement(StatementBody body) {
    return {DirectiveOutcome::Statement, std::move(body)};
}

DirectiveResult read_end(Parser&, Diagnostics&, const OperationName&, bool) {
    return statement(make_body(EndBody{}));
}

// In ascending byte order of the names.
constexpr std::array directive_rows = {
    DirectiveRow{"END", read_end},
};
// The binary search needs this order; a misplaced row stops the build instead of being missed.
static_assert(std::ranges::is_sorted(directive_rows, {}, &DirectiveRow::name));

} // namespace

DirectiveResult parse_directive(Parser& parser, Diagnostics& sink, const OperationName& name,
                                bool in_macro_body) {
    const std::string_view keyword = name.keyword.view();
    const auto row = std::ranges::lower_bound(directive_rows, keyword, {}, &DirectiveRow::name);
    // The search stops at the first name not below the keyword, so "ELSE" lands on "END" and needs
    // the equality test.
    if (row == directive_rows.end() || row->name != keyword) {
        return {};
    }
    return row->read(parser, sink, name, in_macro_body);
}

DirectiveResult parse_cpu_number_directive(Parser& parser, Diagnostics&) {
    skip_line(parser);
    return {DirectiveOutcome::NoStatement, {}};
}

} // namespace asm_core
