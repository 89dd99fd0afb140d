/*
 * Answers questions about the names used in statements and in raw operand text. The text checks
 * share one scanner that cuts text into words, and compare each word with a register or a list of
 * names. The tree checks walk nested statement bodies with their own stack, so deep nesting
 * doesn't use up the call stack. The last part finds which mnemonic an aliased statement head
 * stands for. Names come back as views, so the storage behind them must outlive the results.
 */
#include "asm-core/src/encoder/statement_names.hpp"

#include <algorithm>

#include "asm-core/src/keywords.hpp"
#include "asm-core/src/name_hash.hpp"
#include "asm-core/src/pass_state.hpp"

namespace asm_core {

namespace {

// Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 character never splits a
// word. The dot counts too, which keeps a size suffix attached to its word until the callers split
// it off.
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
        // A visited word is never empty, because `start` stands on a word character.
        if (visit(text.substr(start, i - start))) {
            return true;
        }
    }
    return false;
}

// `reg` must be 0 to 7. Register 7 answers to three spellings: sp, a7 and r15.
bool names_address_register(std::string_view word, std::uint8_t reg) {
    if (reg == 7 && equal_ignoring_ascii_case(word, "sp")) {
        return true;
    }
    if (word.size() < 2) {
        return false;
    }
    // Setting bit 0x20 folds an ASCII capital to lower case, so 'A' and 'R' need no tests of their
    // own.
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
    // A0 and A1 are R8 and R9, with one digit; the others need two. For `reg` 5 the number is 13,
    // so the digits must be '1' and '3'.
    if (number < 10) {
        return digits.size() == 1 && digits[0] == static_cast<char>('0' + number);
    }
    return digits.size() == 2 && digits[0] == '1' &&
           digits[1] == static_cast<char>('0' + number - 10);
}

// True at the end of the text or at a byte that doesn't continue a UTF-8 character (continuation
// bytes have the form 10xxxxxx).
bool is_boundary(std::string_view text, std::uint32_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

} // namespace

bool mentions_register(std::string_view text, std::uint8_t reg) {
    // '%' separates words already; an '@' is a word character, so a trailing
    // one is dropped here.
    return any_text_word(text, [reg](std::string_view word) {
        if (!word.empty() && word.back() == '@') {
            word.remove_suffix(1);
        }
        word = split_size_suffix(word).base;
        return names_address_register(word, reg);
    });
}

// A span that is reversed, runs past the text or cuts through a UTF-8 character answers false, so
// `substr` below can't throw.
bool text_mentions_any_name(std::string_view text, std::uint32_t start, std::uint32_t end,
                            std::span<const std::string_view> names) {
    if (start > end || end > text.size() || !is_boundary(text, start) || !is_boundary(text, end)) {
        return false;
    }
    return any_text_word(text.substr(start, end - start), [names](std::string_view word) {
        // The whole word is compared as well as its base, so a name that itself ends like a size
        // suffix is still found.
        std::string_view base = split_size_suffix(word).base;
        return std::ranges::any_of(names, [&](std::string_view name) {
            return equal_ignoring_ascii_case(word, name) || equal_ignoring_ascii_case(base, name);
        });
    });
}

// Appends to `names`; entries already there count as known. Names differing only in ASCII case are
// one name, and the first spelling met stays. The result isn't in source order: a list is finished
// before the bodies inside it, and the bodies of its later statements come off the stack first.
void collect_equr_names(std::span<const Statement> statements,
                        std::vector<std::string_view>& names) {
    // Nested bodies are walked with an explicit stack of lists.
    std::vector<std::span<const Statement>> pending{statements};
    while (!pending.empty()) {
        // Copied, not referenced: the pushes below may reallocate `pending`.
        std::span<const Statement> list = pending.back();
        pending.pop_back();
        for (const Statement& statement : list) {
            if (const auto* equr = body_payload<RegisterEquateBody>(statement.body)) {
                std::string_view name = equr->name;
                // An equate without a name of its own takes the statement's label.
                if (name.empty() && statement.head.present()) {
                    name = statement.head.text;
                }
                bool listed = std::ranges::any_of(names, [name](std::string_view known) {
                    return equal_ignoring_ascii_case(known, name);
                });
                if (!name.empty() && !listed) {
                    names.push_back(name);
                }
            }
            auto nested = nested_statement_lists(statement.body);
            // The second list first, so the first is walked before it.
            for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
                if (*it != nullptr && !(*it)->empty()) {
                    pending.emplace_back(**it);
                }
            }
        }
    }
}

bool contains_opsyn_statement(std::span<const Statement> statements) {
    std::vector<std::span<const Statement>> pending{statements};
    while (!pending.empty()) {
        std::span<const Statement> list = pending.back();
        pending.pop_back();
        for (const Statement& statement : list) {
            if (statement.kind() == StatementKind::Opsyn) {
                return true;
            }
            for (const StatementList* nested : nested_statement_lists(statement.body)) {
                if (nested != nullptr && !nested->empty()) {
                    pending.emplace_back(*nested);
                }
            }
        }
    }
    return false;
}

// `text` must be the line that `label.start` indexes; if the label isn't found there, the answer
// is false.
bool label_followed_by_colon(const Label& label, std::string_view text) {
    std::size_t i = label.start;
    if (i >= text.size()) {
        return false;
    }
    std::string_view word = label.text;
    if (text.substr(i, word.size()) == word) {
        // The label text may lack its leading dot. With ".loop :" and the label "loop" at 0, the
        // second branch moves to 5, the blank is skipped, and the colon at 6 answers true.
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

// A head followed by a colon is a real label, so it is never replaced even when an alias has the
// same name. The result views the alias entry's text.
std::optional<std::string_view> resolve_opsyn_statement(const PassState& state,
                                                        const Statement& statement) {
    StatementKind kind = statement.kind();
    if ((kind != StatementKind::MacroCall && kind != StatementKind::LeadingLabels) ||
        !statement.head.present() || state.opsyn_aliases.empty() ||
        label_followed_by_colon(statement.head, state.current_text)) {
        return std::nullopt;
    }
    UpperName key = upper_name_32(statement.head.text);
    auto found = state.opsyn_aliases.find(key.view());
    if (found == state.opsyn_aliases.end()) {
        return std::nullopt;
    }
    std::string_view replacement = found->second;
    // An alias whose target isn't an extended mnemonic is left unresolved here.
    if (!is_extended_mnemonic(upper_name_32(replacement))) {
        return std::nullopt;
    }
    return replacement;
}

} // namespace asm_core
