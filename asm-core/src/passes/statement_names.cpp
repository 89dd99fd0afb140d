/*
 * Answers questions about the names and registers written in a statement by scanning its source
 * text and looking the words up in the pass state. Most of it rests on one word scanner and on
 * `split_size_suffix`, so a name matches with or without a size suffix, and registers and names
 * are compared without regard to ASCII case. Offsets count bytes of UTF-8 text, and a range that
 * would cut a character in two is refused. Symbols, register equates and aliases come from the
 * pass state; the shared string definitions are read only under their lock, after a check that
 * they are enabled and present.
 */
#include "asm-core/src/passes/statement_names.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Bytes from 0x80 up count as word characters, so a name with UTF-8 letters stays one word. The
// dot counts too, so "d0.w" arrives whole and the callers take the suffix off themselves.
bool is_text_word_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
        return true;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!$.?@_~").find(c) != std::string_view::npos;
}

// Calls `visit` with every word of the text until it answers true.
template <typename Visit>
bool any_text_word(std::string_view text, Visit visit) {
    // Words are maximal runs, handed over as views into `text`: "4(a0,d1)" gives "4", "a0" and
    // "d1". Text without a word answers false.
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_text_word_char(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && is_text_word_char(text[i])) {
            ++i;
        }
        if (visit(text.substr(start, i - start))) {
            return true;
        }
    }
    return false;
}

// Takes `reg` as 0 to 7 and wants the bare register name, with any size suffix or trailing '@'
// already removed.
bool names_address_register(std::string_view word, std::uint8_t reg) {
    if (reg == 7 && equal_ignoring_ascii_case(word, "sp")) {
        return true;
    }
    if (word.size() < 2) {
        return false;
    }
    // Setting bit 0x20 folds ASCII capitals; only 'A' and 'a' become 'a', so no other byte passes
    // for the letter.
    char head = word[0] | 0x20;
    std::string_view digits = word.substr(1);
    if (head == 'a') {
        return digits.size() == 1 && digits[0] == static_cast<char>('0' + reg);
    }
    if (head != 'r') {
        return false;
    }
    // A0..A7 are also written R8..R15.
    unsigned number = reg + 8u;
    // Registers 0 and 1 have the one-digit forms r8 and r9, the others two digits: for `reg` 2 the
    // number is 10, so the word must be "r10".
    if (number < 10) {
        return digits.size() == 1 && digits[0] == static_cast<char>('0' + number);
    }
    return digits.size() == 2 && digits[0] == '1' &&
           digits[1] == static_cast<char>('0' + number - 10);
}

// UTF-8 continuation bytes have the form 10xxxxxx, which the mask detects. The end of the text is
// a boundary, an offset past it is not, so a checked offset can go to `substr` without an
// out-of-range throw.
bool is_boundary(std::string_view text, std::uint32_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

bool is_operand_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_operand_blanks(std::string_view text) {
    while (!text.empty() && is_operand_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_operand_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where the comment of a line part begins (its length when it has none).
// `candidate_end` bounds the candidate text: the word-like comment starts
// count only at or after its last non-blank byte.
std::size_t operand_comment_start(std::string_view line, std::size_t candidate_end,
                                  Dialect dialect) {
    bool gas = dialect == Dialect::Gas;
    bool bar_comments = gas || dialect == Dialect::Devpac1;
    std::size_t first_nonblank = 0;
    while (first_nonblank < line.size() && is_operand_blank(line[first_nonblank])) {
        ++first_nonblank;
    }
    std::size_t last_nonblank = candidate_end;
    while (last_nonblank > 0 && is_operand_blank(line[last_nonblank - 1])) {
        --last_nonblank;
    }
    // From here on this is the index of the candidate's last non-blank byte, or 0 when the
    // candidate is blank. In "d0,d1 * copy" with `candidate_end` 5 it is 4, so the '*' at 6 starts
    // a comment; with `candidate_end` 12 it is 11, and the same '*' stays part of the operand.
    last_nonblank = last_nonblank == 0 ? 0 : last_nonblank - 1;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Comment characters inside quotes are skipped, and a backslash hides the byte after it,
        // so an escaped quote does not close the string. An unclosed quote runs to the end of the
        // line and leaves no comment to find.
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        bool after_blank = i > 0 && is_operand_blank(line[i - 1]);
        char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (c == ';' || (c == '|' && bar_comments) ||
            (c == '#' && (gas || dialect == Dialect::Mwc) && i == first_nonblank)) {
            return i;
        }
        if (c == '/' && next == '/' && (i == 0 || after_blank)) {
            return i;
        }
        if (c == '/' && next == '*' && bar_comments) {
            return i;
        }
        // These characters also occur in operands, as in a product or a bit field, so position has
        // to decide. One that opens the line part is kept as operand text, which lets an operand
        // begin with '*'.
        if (i >= last_nonblank && i != first_nonblank) {
            if ((c == '*' && after_blank && !gas) ||
                (c == '{' && after_blank && dialect != Dialect::Genpc) ||
                (c == '/' && (dialect == Dialect::Mwc || (after_blank && !gas)))) {
                return i;
            }
        }
    }
    return line.size();
}

// Accepts sp, pc, d0 to d7, a0 to a7 and r0 to r15 in either case. The name must be bare: a suffix
// such as ".w" makes it fail.
bool names_register(std::string_view word) {
    if (equal_ignoring_ascii_case(word, "sp") || equal_ignoring_ascii_case(word, "pc")) {
        return true;
    }
    if (word.size() < 2 || word.size() > 3) {
        return false;
    }
    char head = static_cast<char>(word[0] | 0x20);
    std::string_view digits = word.substr(1);
    bool all_digits = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    // A leading zero in a two-digit number is refused, so "r07" is an ordinary name while "r15"
    // gives 1 * 10 + 5 and passes.
    if (!all_digits || (digits.size() == 2 && digits[0] == '0')) {
        return false;
    }
    unsigned number = digits.size() == 1 ? static_cast<unsigned>(digits[0] - '0')
                                         : static_cast<unsigned>((digits[0] - '0') * 10 +
                                                                 (digits[1] - '0'));
    if (head == 'd' || head == 'a') {
        return number <= 7 && digits.size() == 1;
    }
    return head == 'r' && number <= 15;
}

bool is_alias_area_register(std::string_view word) {
    return word.size() == 3 && (word[0] | 0x20) == 'z' && (word[1] | 0x20) == 'a' &&
           word[2] >= '0' && word[2] <= '7';
}

} // namespace

bool mentions_register(std::string_view text, std::uint8_t reg) {
    // '%' separates words already; an '@' is a word character, so a trailing
    // one is dropped here.
    return any_text_word(text, [reg](std::string_view word) {
        // The '@' goes first, because the suffix split looks at the end of the word: "sp@" has to
        // become "sp" before it can match register 7.
        if (!word.empty() && word.back() == '@') {
            word.remove_suffix(1);
        }
        word = split_size_suffix(word).base;
        return names_address_register(word, reg);
    });
}

// True means the written operand does not bear out the index register the parser recorded. For
// data register 3, "4(a0,d3)" contains the word "d3" and answers false, while "4(a0,d2)" answers
// true.
bool index_register_mismatch(const PassState& state, const IndexRegister& index,
                             std::string_view operand_text) {
    switch (index.kind) {
    case IndexKind::Data:
        return !any_text_word(operand_text, [&index](std::string_view word) {
            if (!word.empty() && word.back() == '@') {
                word.remove_suffix(1);
            }
            word = split_size_suffix(word).base;
            char head = word.empty() ? '\0' : static_cast<char>(word[0] | 0x20);
            // Data registers may be written r0 to r7 as well as d0 to d7. Masking with 7 keeps the
            // expected digit between '0' and '7'.
            return word.size() == 2 && (head == 'd' || head == 'r') &&
                   word[1] == static_cast<char>('0' + (index.reg & 7));
        });
    case IndexKind::Address: return !mentions_register(operand_text, index.reg & 7);
    case IndexKind::Unresolved:
        // An unresolved index is a mismatch as soon as a register equate bears its name, since the
        // name then stands for a register after all.
        return std::ranges::any_of(state.model.register_equates, [&index](const auto& equate) {
            return equal_ignoring_ascii_case(equate.first, index.name);
        });
    }
    return false;
}

bool text_mentions_any_name(std::string_view text, std::uint32_t start, std::uint32_t end,
                            std::span<const std::string_view> names) {
    if (names.empty()) {
        return false;
    }
    // A reversed range, one past the text or one that splits a character answers false, the same
    // as no match, so callers cannot tell the two apart.
    if (start > end || end > text.size() || !is_boundary(text, start) || !is_boundary(text, end)) {
        return false;
    }
    return any_text_word(text.substr(start, end - start), [names](std::string_view word) {
        // Both forms are compared because a listed name may itself end like a size suffix: "foo.w"
        // in the text matches the name "foo.w" as a whole and the name "foo" by its base.
        std::string_view base = split_size_suffix(word).base;
        return std::ranges::any_of(names, [&](std::string_view name) {
            return equal_ignoring_ascii_case(word, name) || equal_ignoring_ascii_case(base, name);
        });
    });
}

StatementSurvey survey_statements(std::span<const Statement> statements) {
    StatementSurvey survey;
    // An empty list (the scratch state of a trial encoding) costs no stack.
    if (statements.empty()) {
        return survey;
    }
    // Nested bodies are walked with an explicit stack of lists; each
    // statement is read once for all three answers.
    std::vector<std::span<const Statement>> pending{statements};
    // The names listed so far, lower-cased: one spelling of a name is listed.
    std::unordered_set<std::string> listed;
    // A list is read to its end before a nested one is taken, so names in an outer list come
    // before those in the bodies it holds: a block containing A, followed by B, lists B and then
    // A.
    while (!pending.empty()) {
        std::span<const Statement> list = pending.back();
        pending.pop_back();
        for (const Statement& statement : list) {
            // Each statement adds its cost once, nested ones included, however often a body may
            // later be executed.
            survey.execution_steps += statement_cost(statement.start, statement.end);
            switch (statement.kind()) {
            case StatementKind::Opsyn: survey.has_opsyn = true; break;
            case StatementKind::RegisterEquate: {
                const auto* equr = body_payload<RegisterEquateBody>(statement.body);
                if (equr == nullptr) {
                    break;
                }
                std::string_view name = equr->name;
                // The name may stand in the label field instead of the body; an equate with
                // neither is left out of the list.
                if (name.empty() && statement.head().present()) {
                    name = statement.head().text;
                }
                if (name.empty()) {
                    break;
                }
                std::string key(name);
                std::ranges::transform(key, key.begin(), to_ascii_lower);
                // The lower-cased key only detects duplicates. The list receives the name as
                // written, in the first spelling met.
                if (listed.insert(std::move(key)).second) {
                    survey.equr_names.push_back(name);
                }
                break;
            }
            default: break;
            }
            auto nested = nested_statement_lists(statement.body);
            // The second list first, so the first is walked before it: the
            // names are listed in the order they are met.
            for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
                if (*it != nullptr && !(*it)->empty()) {
                    pending.emplace_back(**it);
                }
            }
        }
    }
    return survey;
}

// `text` must be the text that `label.start` refers to. If the label is not found spelled there,
// the answer is false, as it is when no colon follows.
bool label_followed_by_colon(const Label& label, std::string_view text) {
    std::size_t i = label.start;
    if (i >= text.size()) {
        return false;
    }
    std::string_view word = label.text;
    // The label text may lack the leading dot that the source has, so both spellings are tried.
    // With ".loop :" and the label "loop", the second branch moves past the five bytes, the blank
    // is skipped and the colon is found.
    if (text.substr(i, word.size()) == word) {
        i += word.size();
    } else if (text[i] == '.' && text.substr(i + 1, word.size()) == word) {
        i += word.size() + 1;
    } else {
        return false;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    return i < text.size() && text[i] == ':';
}

// Gives the replacement mnemonic when the statement's first name is an OPSYN alias. A name
// followed by a colon is a plain label and is never replaced. The replacement is not looked up
// again, so aliases do not chain, and it must itself be an extended mnemonic. The answer is a
// view, so do not hold it across changes to the alias table.
std::optional<std::string_view> resolve_opsyn_statement(const PassState& state,
                                                        const Statement& statement) {
    StatementKind kind = statement.kind();
    if ((kind != StatementKind::MacroCall && kind != StatementKind::LeadingLabels) ||
        !statement.head().present() || state.settings.opsyn_aliases.empty() ||
        label_followed_by_colon(statement.head(), state.progress.current_text)) {
        return std::nullopt;
    }
    UpperName key = upper_name_32(statement.head().text);
    auto found = state.settings.opsyn_aliases.find(key.view());
    if (found == state.settings.opsyn_aliases.end()) {
        return std::nullopt;
    }
    std::string_view replacement = found->second;
    if (!is_extended_mnemonic(upper_name_32(replacement))) {
        return std::nullopt;
    }
    return replacement;
}

// Cuts the operand out of the source line, without its comment and outer blanks, and gives the
// offset where it begins. No value means that a bound splits a character or the start lies past
// the text; an operand that is merely absent comes back as empty text at `start`.
std::optional<OperandText> statement_operand_text(const PassState& state, std::uint32_t start,
                                                  std::uint32_t end) {
    std::string_view text = state.progress.current_text;
    if (!is_boundary(text, start)) {
        return std::nullopt;
    }
    std::string_view line = text.substr(start);
    // One pass over the bytes: a two-byte set search would scan the set once
    // for every byte of the line.
    const auto line_end =
        std::ranges::find_if(line, [](char c) { return c == '\r' || c == '\n'; });
    line = line.substr(0, static_cast<std::size_t>(line_end - line.begin()));
    if (line.empty()) {
        return OperandText{{}, start};
    }
    // The range is clipped to the current line, and a reversed one becomes empty instead of
    // wrapping around in the unsigned subtraction.
    std::size_t candidate_length = end < start ? 0 : std::min<std::size_t>(line.size(), end - start);
    if (!is_boundary(text, static_cast<std::uint32_t>(start + candidate_length))) {
        return std::nullopt;
    }
    if (line.starts_with("//")) {
        return OperandText{{}, start};
    }
    std::size_t comment = operand_comment_start(line, candidate_length, state.settings.dialect);
    std::string_view candidate = line.substr(0, std::min(candidate_length, comment));
    while (!candidate.empty() && is_operand_blank(candidate.back())) {
        candidate.remove_suffix(1);
    }
    std::size_t after = candidate.size();
    // The given range may stop before a parenthesised group that belongs to the operand. For
    // "4(a0) ; x" with a range of one byte, the candidate "4" is followed by '(', the depth
    // returns to 0 at index 4, and the candidate grows to "4(a0)". A group left open before the
    // comment changes nothing.
    if (after < comment && after < line.size() && line[after] == '(') {
        int depth = 0;
        for (std::size_t i = after; i < comment; ++i) {
            if (line[i] == '(') {
                ++depth;
            } else if (line[i] == ')' && --depth == 0) {
                candidate = line.substr(0, i + 1);
                break;
            }
        }
    }
    // Leading blanks are counted so that the offset points at the first byte of the trimmed text:
    // " d0" at `start` 10 gives "d0" at 11.
    std::size_t leading = 0;
    while (leading < candidate.size() && is_operand_blank(candidate[leading])) {
        ++leading;
    }
    return OperandText{trim_operand_blanks(candidate),
                       start + static_cast<std::uint32_t>(leading)};
}

// Finds the first name inside the operand's brackets that is neither a register, a register equate
// nor a known symbol. Immediate operands and operands without a closed group have none.
std::optional<std::string_view> find_unresolved_base_name(const PassState& state,
                                                          std::string_view operand_text) {
    std::string_view text = trim_operand_blanks(operand_text);
    if (text.empty() || text.front() == '#') {
        return std::nullopt;
    }
    std::optional<std::string_view> group;
    int depth = 0;
    std::size_t open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(' || c == '[') {
            if (depth == 0) {
                open = i;
            }
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            // Only a group closing at the outermost level is kept, and a later one replaces an
            // earlier one, so "(2+4)(a0)" leaves "a0".
            if (depth == 1) {
                group = text.substr(open + 1, i - open - 1);
            }
            --depth;
        }
    }
    if (!group) {
        return std::nullopt;
    }
    std::string_view rest = *group;
    while (true) {
        // Inner square brackets separate parts just as commas do. From "(8,[a0,base],d1)" come
        // "8", an empty part, "a0" and then "base", which is the answer unless an equate or symbol
        // has that name.
        std::size_t cut = rest.find_first_of(",[]");
        std::string_view part = trim_operand_blanks(rest.substr(0, cut));
        part = split_size_suffix(part).base;
        bool skipped = part.empty() || (part[0] >= '0' && part[0] <= '9') || part[0] == '$' ||
                       part[0] == '%' || part == "." || part == "@" || part[0] == '.' ||
                       is_alias_area_register(part) || names_register(part) ||
                       std::ranges::any_of(state.model.register_equates,
                                           [part](const auto& equate) {
                                               return equal_ignoring_ascii_case(equate.first, part);
                                           }) ||
                       lookup_symbol(state.model.symbols, part) != nullptr;
        if (!skipped) {
            return part;
        }
        if (cut == std::string_view::npos) {
            return std::nullopt;
        }
        rest = rest.substr(cut + 1);
    }
}

std::optional<std::string> lookup_bracket_string(PassState& state, std::string_view operand_text) {
    if (!state.model.shared_definitions_enabled || !state.model.setstr_state) {
        return std::nullopt;
    }
    auto name = strip_name_brackets(operand_text, state.progress.current_text);
    if (!name) {
        return std::nullopt;
    }
    // The guard must outlive the conversion below: `value` points into the locked definitions, and
    // the string is built from it before the lock is released.
    auto guard = lock_definitions(state.model.setstr_state);
    if (const StringValue* value = find_definition(*guard, *name, state.model.global_scope)) {
        return string_value_to_string(*value);
    }
    return std::nullopt;
}

// A name such as ".loop" is qualified without its dot; any other name is returned as an unchanged
// copy.
std::string qualify_symbol_name(const PassState& state, std::string_view name) {
    // A lone "." is no local name.
    if (name.size() > 1 && name.front() == '.') {
        return qualify_local_name(state, name.substr(1));
    }
    return std::string(name);
}

std::pair<std::uint32_t, std::uint32_t> append_qualified_local_name(PassState& state,
                                                                    std::string_view scope,
                                                                    std::string_view local,
                                                                    bool file_global) {
    return append_qualified_local_name(state.model.sections, scope, local, file_global);
}

// Looks in the symbol table first and in the shared definitions only after a miss. Local names
// must be qualified with the current global scope in the same way as when they were defined, so
// which names count as local depends on the dialect.
bool is_label_defined(PassState& state, std::string_view text) {
    ParseOptions profile = dialect_pass_profile(state.settings.dialect);
    bool file_global = profile.gas_syntax != 0;
    if (!text.empty() && text.front() == '.') {
        std::string name =
            qualified_local_name(state.model.global_scope, text.substr(1), file_global);
        if (is_symbol_defined(state.model.symbols, name)) {
            return true;
        }
    } else {
        // Unlike dotted names, "@@" names and numeric labels keep their full text when qualified.
        // Outside the dialects with `turboasm_syntax`, "@@x" is looked up as an ordinary name.
        bool local = (profile.turboasm_syntax != 0 && text.size() >= 2 && text.starts_with("@@")) ||
                     is_numeric_local_label(text);
        bool defined = local ? is_symbol_defined(state.model.symbols,
                                                 qualified_local_name(state.model.global_scope,
                                                                      text, file_global))
                             : is_symbol_defined(state.model.symbols, text);
        if (defined) {
            return true;
        }
    }
    if (!state.model.shared_definitions_enabled || !state.model.setstr_state) {
        return false;
    }
    // Here the name goes in as written, with its leading dot if it has one, and the scope is
    // passed beside it. The lock is held until the answer is known.
    auto guard = lock_definitions(state.model.setstr_state);
    return find_definition(*guard, text, state.model.global_scope) != nullptr;
}


} // namespace asm_core
