#include "asm-core/src/encoder/macro_exec.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/cache_yield.hpp"
#include "asm-core/src/dialect_profile.hpp"
#include "asm-core/src/encoder/directive_dispatch.hpp"
#include "asm-core/src/encoder/directive_helpers.hpp"
#include "asm-core/src/encoder/encode_context.hpp"
#include "asm-core/src/encoder/parsed_text_cache.hpp"
#include "asm-core/src/encoder/settled_lists.hpp"
#include "asm-core/src/encoder/statement_executor.hpp"
#include "asm-core/src/includes.hpp"
#include "asm-core/src/lexer.hpp"
#include "asm-core/src/lexer_profile.hpp"
#include "asm-core/src/macro_expand.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/shortcuts.hpp"
#include "asm-core/src/string_value.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// A statement list runs at most this many statements, jumps included.
constexpr std::uint32_t statement_list_step_limit = 10000;

MacroArgStyle macro_style_of(Dialect dialect) noexcept {
    switch (dialect) {
    case Dialect::Gas: return MacroArgStyle::GasStyle;
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::GfaAsm:
    case Dialect::Brainstorm: return MacroArgStyle::MadmacStyle;
    default: return MacroArgStyle::StandardStyle;
    }
}

bool is_body_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool on_boundaries(std::string_view text, std::uint32_t start, std::uint32_t end) {
    return atari_text::utf8::is_char_boundary(text, start) &&
           atari_text::utf8::is_char_boundary(text, end);
}

// The body between the braces of a brace-form definition.
std::string brace_body_text(std::string_view text, const MacroBody& body) {
    auto length = static_cast<std::uint32_t>(text.size());
    std::uint32_t start = std::min(body.open_end, length);
    std::uint32_t end = std::min(body.close_start, length);
    if (start >= end || !on_boundaries(text, start, end)) {
        return {};
    }
    std::string_view range = text.substr(start, end - start);
    if (std::ranges::all_of(range, [](char c) { return is_body_blank(c) || c == '\f' || c == '\v'; })) {
        return {};
    }
    std::string result;
    bool first_labelled = !body.statements.empty() && body.statements.front().head().present();
    if (!is_body_blank(range.front()) && !first_labelled) {
        result.push_back(' ');
    }
    result.append(range);
    if (result.back() != '\n') {
        result.push_back('\n');
    }
    return result;
}

// The whole source lines of the body statements, the last line's LF
// included.
std::string line_body_text(std::string_view text, const StatementList& statements) {
    if (statements.empty()) {
        return {};
    }
    std::uint32_t first = statements.front().start;
    std::uint32_t last = statements.back().end;
    if (first > last || last > text.size() || !on_boundaries(text, first, last)) {
        return {};
    }
    std::size_t line_start = 0;
    if (first > 0) {
        std::size_t newline = text.rfind('\n', first - 1);
        line_start = newline == std::string_view::npos ? 0 : newline + 1;
    }
    // A statement may end past its line feed.
    std::size_t line_end = text.find('\n', last > first ? last - 1 : last);
    line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
    return std::string(text.substr(line_start, line_end - line_start));
}

} // namespace

DefinitionTable definitions_for_parser(const PassState& state) {
    return parser_copy_of(state.setstr_state);
}

ParsedStatements parse_pass_text(PassState& state, std::string_view text, Diagnostics& sink) {
    const SourceLexSettings settings = source_lex_settings(state.dialect, state.control.parse_options);
    LexerState lexer = new_lexer_state(text, state.file_name, settings.scan_flags);
    std::vector<Token> tokens = tokenize(lexer, sink);
    auto aliases = register_alias_views(state);
    Parser parser = new_parser_with_context(std::move(tokens), state.file_name, text,
                                            settings.parse_options, aliases,
                                            macro_name_snapshot(state.macros),
                                            definitions_for_parser(state));
    // Set in place: this runs for each expansion text.
    parser.opsyn_aliases = opsyn_name_set(state);
    return parse_statements(std::move(parser), sink);
}

namespace {

void reanchor_diagnostics(Diagnostics& sink, std::size_t first, std::uint32_t start,
                          std::uint32_t end) {
    for (std::size_t index = first; index < sink.records.size(); ++index) {
        sink.records[index].start = start;
        sink.records[index].end = end;
    }
}

// Built by appending: a self-calling macro is refused once per call at the
// limit, hundreds of thousands of times in a pass.
std::string recursion_message(const MacroCallRequest& invocation) {
    static constexpr std::string_view head = "macro '";
    static constexpr std::string_view tail = "' exceeded recursion limit";
    static constexpr std::string_view limit = " of 32";
    static_assert(expansion_nesting_limit == 32);
    std::string message;
    message.reserve(head.size() + invocation.name.size() + tail.size() + limit.size());
    message.append(head).append(invocation.name).append(tail);
    if (invocation.form != MacroCallForm::Candidate &&
        (invocation.form != MacroCallForm::Hook || invocation.name == "ALIGN")) {
        message.append(limit);
    }
    return message;
}

} // namespace

std::string_view macro_size_suffix(const OptionalSize& size) noexcept {
    if (!size) {
        return {};
    }
    static constexpr std::string_view letters[] = {"b", "w", "l", "s", "d", "x", "p"};
    auto index = static_cast<std::size_t>(*size);
    return index < std::size(letters) ? letters[index] : std::string_view{};
}

std::vector<std::pair<std::string_view, std::uint8_t>> register_alias_views(
    const PassState& state) {
    std::vector<std::pair<std::string_view, std::uint8_t>> aliases;
    aliases.reserve(state.register_equates.size());
    for (const auto& [name, code] : state.register_equates) {
        aliases.emplace_back(name, code);
    }
    return aliases;
}

void execute_macro_definition(PassState& state, const Statement& statement) {
    const auto& definition = *body_payload<MacroDefinitionBody>(statement.body);
    std::string_view name = definition.name;
    if (name.empty() && statement.head().present()) {
        name = statement.head().text;
    }
    MacroDef macro;
    macro.body = definition.body.found != 0
                     ? brace_body_text(state.current_text, definition.body)
                     : line_body_text(state.current_text, definition.body.statements);
    macro.params.assign(definition.parameters.begin(), definition.parameters.end());
    for (const auto& value : definition.defaults) {
        macro.defaults.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
    }
    for (const Statement& inner : definition.body.statements) {
        if (const auto* local = body_payload<LocalScopeNamesBody>(inner.body)) {
            macro.locals.insert(macro.locals.end(), local->names.begin(), local->names.end());
        }
    }
    macro.style = macro_style_of(state.dialect);
    define_macro(state.macros, name, std::move(macro));
}

// Call texts of the pass that follow from the definition and the call
// alone, under the macro names they were made with (held, so that a later
// table's names are never taken for them). A text is kept from its first
// making, while there is room: such a text holds no unique label, so equal
// calls can come again, and the room bounds what calls that never do cost.
// Each text keeps where the parse cache holds its parse and settled run,
// so that a call found in the memo needs no second lookup.
struct MemoizedCall {
    std::string text;
    ParsedTextLink link;
};

// Call lines met again (see MacroTextMemo::lines), in a flat table whose
// slots hold their keys in place: a lookup reads one slot, where a node
// map would read its bucket, its node and the key's own storage, each far
// from the others once a large program's statements have passed through
// the caches. Keys too long for a slot are not kept.
class CallLineTable {
public:
    // The longest key a slot holds.
    static constexpr std::size_t key_room = 47;

    std::size_t size() const noexcept { return used_; }
    bool empty() const noexcept { return used_ == 0; }
    void clear() noexcept {
        slots_.clear();
        used_ = 0;
    }
    // What one more line costs at most: a table at most half full, which
    // doubles when it would be more, holds at most four slots a line.
    static constexpr std::size_t line_cost = 4 * 64;

    MemoizedCall* find(std::string_view key) const noexcept {
        if (slots_.empty() || key.size() > key_room) {
            return nullptr;
        }
        const std::uint64_t hash = NameHash{}(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.call == nullptr) {
                return nullptr;
            }
            if (slot.hash == hash && holds_key(slot, key)) {
                return slot.call;
            }
        }
    }

    // False, with nothing kept, for a key too long for a slot or one kept
    // already.
    bool insert(std::string_view key, MemoizedCall& call) {
        if (key.size() > key_room || find(key) != nullptr) {
            return false;
        }
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
        }
        place(NameHash{}(key), key, call);
        ++used_;
        return true;
    }

private:
    struct alignas(64) Slot {
        std::uint64_t hash = 0;
        MemoizedCall* call = nullptr;
        std::uint8_t size = 0;
        char key[key_room] = {};
    };
    static_assert(sizeof(Slot) == 64);

    static bool holds_key(const Slot& slot, std::string_view key) noexcept {
        return slot.size == key.size() && std::memcmp(slot.key, key.data(), key.size()) == 0;
    }

    void place(std::uint64_t hash, std::string_view key, MemoizedCall& call) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at].call != nullptr) {
            at = (at + 1) & mask;
        }
        Slot& slot = slots_[at];
        slot.hash = hash;
        slot.call = &call;
        slot.size = static_cast<std::uint8_t>(key.size());
        std::memcpy(slot.key, key.data(), key.size());
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& slot : old) {
            if (slot.call != nullptr) {
                place(slot.hash, std::string_view(slot.key, slot.size), *slot.call);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

struct MacroTextMemo {
    MacroNameSnapshot names;
    NameMap<MemoizedCall> texts;
    // Call lines met again, keyed by the word and the text after it (see
    // call_line_key): the entries of `texts` their arguments find, whose
    // nodes stay in place until the two are emptied together.
    CallLineTable lines;
    std::size_t bytes = 0;
    // The key of the call looked up last: built here, so that a call found
    // allocates nothing.
    std::string key;
    // Switches the memo off, its room given back, when calls seldom come
    // again (distinct arguments).
    CacheYield yield;
};

namespace {

// Kept call texts cost at most this much (keys and texts).
constexpr std::size_t macro_text_memo_limit = std::size_t{1} << 20;

// Counts a call the memo did not hold; gives back the memo's room when
// that switches it off.
void weigh_macro_memo(MacroTextMemo& memo) {
    if (memo.yield.missed()) {
        memo.texts = {};
        memo.lines.clear();
        memo.bytes = 0;
        memo.key = {};
    }
}

bool macro_memo_off(const ExecutionControl& control) noexcept {
    return (control.macro_texts && control.macro_texts->yield.off()) ||
           !shortcut_enabled(Shortcut::MacroMemo);
}

// Whether a top-level call of the macro makes a text that depends on the
// definition, the arguments and the macros inlined into it alone: no
// invocation number, unique label, argument cursor, size, NARG or LOCAL.
bool has_memoizable_text(std::string_view name, const MacroDef& definition) {
    const MacroBodyFacts& facts = definition.facts;
    return definition.style == MacroArgStyle::StandardStyle && facts.numbered_references_only &&
           !facts.size_placeholder && !facts.narg_word && !facts.question_mark &&
           definition.params.empty() && definition.locals.empty() &&
           !equal_ignoring_ascii_case(name, "make_com");
}

// A key of at most this many bytes is looked up from the stack.
constexpr std::size_t call_key_room = 128;

// The call as a key, each part preceded by its length, built in `key`.
void append_key_part(std::string& key, std::string_view part) {
    const auto length = static_cast<std::uint32_t>(part.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(part);
}

template <typename Arguments, typename Text>
void build_call_key(std::string& key, std::string_view name, const Arguments& arguments,
                    Text&& text_of) {
    key.clear();
    append_key_part(key, name);
    for (const auto& argument : arguments) {
        append_key_part(key, text_of(argument));
    }
}

// The memo of the pass, emptied when the macro names changed since its
// texts were made.
MacroTextMemo& current_macro_memo(MacroTable& table, ExecutionControl& control) {
    std::shared_ptr<MacroTextMemo>& slot = control.macro_texts;
    if (!slot) {
        slot = std::make_shared<MacroTextMemo>();
    }
    MacroTextMemo& memo = *slot;
    if (const MacroNameSnapshot& names = current_macro_names(table); memo.names != names) {
        memo.names = names;
        memo.texts.clear();
        memo.lines.clear();
        memo.bytes = 0;
    }
    return memo;
}

// The memo's text for the call whose key `memo.key` holds. A text is only
// stored for a name whose definition makes memoizable texts, and every
// change of the definitions empties the memo: a text found needs no look
// at the definition.
MemoizedCall* find_memo_text(const MacroTable& table, MacroTextMemo& memo,
                             std::string_view size_suffix) {
    if (table.nesting_depth != 0 || !size_suffix.empty() || memo.texts.empty()) {
        return nullptr;
    }
    auto found = memo.texts.find(std::string_view(memo.key));
    return found == memo.texts.end() ? nullptr : &found->second;
}

// What `expand_macro` does to the table for a call whose text comes from
// the memo.
void count_memoized_expansion(MacroTable& table) {
    table.nested_expansions = 0;
    table.expansion_overflow = false;
    ++table.invocation_counter;
}

// The text a top-level call makes, from the memo when an equal call made it
// under the same macro names; the table changes as `expand_macro` would
// change it. `recurring` is set when the text is one the memo takes.
std::optional<std::string> expand_macro_memoized(MacroTable& table, ExecutionControl& control,
                                                 std::string_view name,
                                                 std::span<const std::string> arguments,
                                                 std::string_view size_suffix, bool& recurring,
                                                 bool zero_is_size_only) {
    const MacroDef* definition = table.nesting_depth == 0 && size_suffix.empty()
                                     ? find_macro_definition(table, name)
                                     : nullptr;
    if (definition == nullptr || !has_memoizable_text(name, *definition) ||
        macro_memo_off(control)) {
        return expand_macro(table, name, arguments, size_suffix, zero_is_size_only);
    }
    MacroTextMemo& memo = current_macro_memo(table, control);
    build_call_key(memo.key, name, arguments, [](const std::string& text) -> std::string_view {
        return text;
    });
    if (const MemoizedCall* found = find_memo_text(table, memo, size_suffix)) {
        memo.yield.answered();
        count_memoized_expansion(table);
        recurring = true;
        return found->text;
    }
    std::optional<std::string> text =
        expand_macro(table, name, arguments, size_suffix, zero_is_size_only);
    if (!text || table.expansion_overflow || table.nested_expansions != 0) {
        return text;
    }
    weigh_macro_memo(memo);
    if (memo.yield.off()) {
        return text;
    }
    recurring = true;
    const std::size_t cost = memo.key.size() + text->size();
    if (memo.bytes + cost <= macro_text_memo_limit) {
        memo.bytes += cost;
        memo.texts.emplace(memo.key, MemoizedCall{*text, {}});
    }
    return text;
}

// The memo's text for a call of `name` with the argument texts
// `text_of(argument)`: null when it holds none, without building the key
// when it holds no text at all.
template <typename Arguments, typename Text>
MemoizedCall* memoized_call_text(PassState& state, std::string_view name,
                                      const Arguments& arguments, Text&& text_of,
                                      std::string_view size_suffix) {
    MacroTable& table = state.macros;
    if (table.nesting_depth != 0 || !size_suffix.empty() || macro_memo_off(state.control)) {
        return nullptr;
    }
    MacroTextMemo& memo = current_macro_memo(table, state.control);
    if (memo.texts.empty()) {
        return nullptr;
    }
    // The key is written on the stack where it fits: a lookup then copies
    // each part byte by byte, with no call. A key too long for it is built
    // in the memo's string as a store builds it.
    std::array<char, call_key_room> room;
    std::size_t size = 0;
    const auto add = [&](std::string_view part) {
        const auto length = static_cast<std::uint32_t>(part.size());
        if (size > room.size() || room.size() - size < sizeof length + part.size()) {
            size = room.size() + 1;
            return;
        }
        std::memcpy(room.data() + size, &length, sizeof length);
        size += sizeof length;
        for (const char c : part) {
            room[size++] = c;
        }
    };
    add(name);
    for (const auto& argument : arguments) {
        add(text_of(argument));
    }
    MemoizedCall* found = nullptr;
    if (size <= room.size()) {
        auto at = memo.texts.find(std::string_view(room.data(), size));
        found = at == memo.texts.end() ? nullptr : &at->second;
    } else {
        build_call_key(memo.key, name, arguments, text_of);
        found = find_memo_text(table, memo, size_suffix);
    }
    if (found != nullptr) {
        memo.yield.answered();
    }
    return found;
}

} // namespace

std::optional<std::string> expand_macro_recorded(PassState& state, bool pass2,
                                                 std::string_view name,
                                                 std::span<const std::string> arguments,
                                                 std::string_view size_suffix,
                                                 bool* recurring) {
    std::uint32_t counter = state.macros.invocation_counter;
    bool memoizable = false;
    // Where "\0" was only ever the call's size, a call without one leaves
    // it empty.
    const bool zero_is_size_only =
        dialect_statement_profile(state.dialect).macro_zero_is_size_only;
    std::optional<std::string> text =
        expand_macro_memoized(state.macros, state.control, name, arguments, size_suffix,
                              memoizable, zero_is_size_only);
    if (recurring != nullptr) {
        *recurring = memoizable;
    }
    if (text) {
        record_iteration_decision(state, pass2, counter);
    }
    return text;
}

namespace {

// Whether `substitute_symbol_values` changes anything in the text.
bool substitutes_symbol_values(Dialect dialect, std::string_view text) {
    switch (dialect) {
    case Dialect::Devpac1:
    case Dialect::Devpac2:
    case Dialect::Devpac3:
    case Dialect::Brainstorm: return text.find("\\<") != std::string_view::npos;
    default: return false;
    }
}

} // namespace

std::string substitute_symbol_values(PassState& state, std::string text, bool pass2) {
    if (!substitutes_symbol_values(state.dialect, text)) {
        return text;
    }
    std::string result;
    result.reserve(text.size());
    std::int32_t last_value = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == '\\' && index + 1 < text.size() && text[index + 1] == '<') {
            std::size_t close = text.find('>', index + 2);
            if (close != std::string::npos) {
                std::string_view name(text.data() + index + 2, close - index - 2);
                const Symbol* symbol = lookup_symbol(state.symbols, name);
                bool found = symbol != nullptr && symbol->section.is_absolute() && !symbol->exported;
                if (found) {
                    last_value = symbol->value;
                }
                PassDecision decision;
                decision.kind = decision_substitution;
                decision.first = found ? 1 : 0;
                decision.second = static_cast<std::uint32_t>(last_value);
                append_decision(state, pass2, decision);
                if (found) {
                    result.append(fmt::format("{}", symbol->value));
                    index = close + 1;
                    continue;
                }
            }
        }
        result.push_back(text[index]);
        ++index;
    }
    return result;
}

bool admit_expansion_size(PassState& state, std::size_t size, std::uint32_t start,
                          std::uint32_t end, Diagnostics& sink) {
    ExecutionControl& control = state.control;
    auto refuse = [&] {
        control.expansion_exhausted = true;
        report_error(sink, WarningCategory::MacroError, state.file_name, start, end,
                     "macro/REPT/IRP/IRPC expansion too large");
        return false;
    };
    if (state.macros.expansion_overflow) {
        state.macros.expansion_overflow = false;
        if (!control.expansion_exhausted) {
            return refuse();
        }
        return false;
    }
    if (control.expansion_exhausted) {
        return false;
    }
    // A text made inside a loop or another expansion can be made again and
    // again: it is charged to the pass's steps. One the source asks for
    // directly is bounded by the source and the byte budget.
    if ((state.expansion_depth != 0 || control.loops_running != 0) &&
        !charge_execution(state,
                          expansion_steps + state.expansion_depth * nesting_level_steps +
                              size / expansion_bytes_per_step,
                          start, end, sink)) {
        return false;
    }
    std::uint64_t total = state.expansion_bytes + size;
    if (total < state.expansion_bytes) {
        total = std::numeric_limits<std::uint64_t>::max();
    }
    if (total > expansion_budget_for(state.source_text.size())) {
        return refuse();
    }
    state.expansion_bytes = total;
    return true;
}

const std::string& keep_expansion_text(PassState& state, std::string text) {
    // Kept until the pass ends: much unused room is given back, a little
    // costs less than the copy that giving it back makes.
    if (text.capacity() - text.size() > text.size() / 4) {
        text.shrink_to_fit();
    }
    state.control.expansion_texts.push_back(std::move(text));
    return state.control.expansion_texts.back();
}

const std::string* admit_expansion_text(PassState& state, std::string text, std::uint32_t start,
                                        std::uint32_t end, Diagnostics& sink) {
    if (!admit_expansion_size(state, text.size(), start, end, sink)) {
        return nullptr;
    }
    return &keep_expansion_text(state, std::move(text));
}

namespace {

// Runs the statements of an expansion text. A text the cache holds is
// watched on its first run in the pass; when it did nothing but append
// bytes, its later runs emit them at once (settled_lists.hpp).
//
// A `link` that holds for the parse gives its settled run without a
// lookup, and is pointed at the run once one is kept.
void run_expansion_statements(PassState& state, const ExpansionParse& parsed, bool pass2,
                              Diagnostics& sink, ParsedTextLink* link) {
    const std::span<const Statement> statements = parsed.statements();
    ParsedTextCache* cache = state.control.parsed_texts.get();
    if (!parsed.in_entries || cache == nullptr || !parsed.cached->reports.empty() ||
        !settled_lists_allowed(state, pass2, sink)) {
        run_statement_list(state, statements, pass2, sink);
        return;
    }
    const ParsedText* key = parsed.cached.get();
    if (!link_holds(link, *cache) || link->entry->get() != key) {
        link = nullptr;
    }
    const std::optional<SettledListRun>* known = link != nullptr ? link->settled : nullptr;
    if (known == nullptr) {
        if (auto found = cache->settled_runs.find(key); found != cache->settled_runs.end()) {
            known = &found->second;
            if (link != nullptr) {
                link->settled = known;
            }
        }
    }
    if (known != nullptr) {
        if (!*known ||
            !replay_settled_list(state, **known, pass2, sink, ReplayKnown::Allowed)) {
            run_statement_list(state, statements, pass2, sink);
        }
        return;
    }
    if (!settled_list_shape(state, statements)) {
        cache->settled_runs.emplace(key, std::nullopt);
        run_statement_list(state, statements, pass2, sink);
        return;
    }
    const SettledListWatch watch = watch_settled_list(state, pass2, sink);
    run_statement_list(state, statements, pass2, sink);
    std::optional<SettledListRun> result =
        settled_list_result(state, watch, statements, pass2, sink);
    // The run may have replaced the cache or dropped its entries: the
    // result is kept only while the entry is still among them.
    cache = state.control.parsed_texts.get();
    if (cache != nullptr) {
        if (auto found = cache->entries.find(parsed.text);
            found != cache->entries.end() && found->second.get() == key) {
            cache->settled_runs.emplace(key, std::move(result));
        }
    }
}

} // namespace

void run_expansion_text(PassState& state, std::string_view text, std::uint32_t start,
                        std::uint32_t end, bool pass2, bool finish, Diagnostics& sink,
                        bool text_kept, bool recurring, ParsedTextLink* link) {
    std::size_t first = sink.records.size();
    ExpansionParse parsed = parse_expansion_text(state, text, sink, text_kept, recurring, link);
    if (state.expansion_depth == 0) {
        state.expansion_anchor_start = start;
        state.expansion_anchor_end = end;
    }
    ++state.expansion_depth;
    std::string_view saved = state.current_text;
    // The statements view into this text, equal to `text`: that of an
    // earlier meeting when the parse is reused.
    state.current_text = parsed.text;
    const std::uint64_t journaled = state.control.deferred_repeats_journaled;
    run_expansion_statements(state, parsed, pass2, sink, link);
    keep_expansion_for_replay(state, parsed, journaled);
    if (finish) {
        finish_macro_expansion(state, start, end, sink);
    }
    state.current_text = saved;
    --state.expansion_depth;
    reanchor_diagnostics(sink, first, start, end);
}

namespace {

// The run of a memoised call's text as `run_expansion_text` would make it
// when the text's parse is linked to a settled run: one level down, its
// bytes emitted at once. The parse itself is not taken: a settled run's
// statements report nothing, leave no MEXIT or GOTO pending and journal no
// REPT, so the reports, the finish and the keeping for replay that follow
// a run of them have nothing to do. False, with nothing done, when the
// link or the replay's conditions do not hold.
bool replay_linked_call(PassState& state, const MemoizedCall& memoized,
                        const MacroCallRequest& invocation, bool pass2, Diagnostics& sink) {
    const SettledListRun* run = linked_settled_run(state, memoized.link, sink);
    if (run == nullptr || !settled_lists_allowed(state, pass2, sink)) {
        return false;
    }
    const std::uint32_t saved_start = state.expansion_anchor_start;
    const std::uint32_t saved_end = state.expansion_anchor_end;
    if (state.expansion_depth == 0) {
        state.expansion_anchor_start = invocation.start;
        state.expansion_anchor_end = invocation.end;
    }
    ++state.expansion_depth;
    const bool replayed = replay_settled_list(state, *run, pass2, sink, ReplayKnown::Allowed);
    --state.expansion_depth;
    if (!replayed) {
        state.expansion_anchor_start = saved_start;
        state.expansion_anchor_end = saved_end;
    }
    return replayed;
}

// Runs a call whose text the memo holds as `invoke_macro` runs the text it
// makes, with the same counts, decisions, budget steps and reports; the
// memo's text is copied only where the pass must keep it.
void run_memoized_call(PassState& state, const MacroCallRequest& invocation,
                       MemoizedCall& memoized, bool pass2, Diagnostics& sink) {
    const std::string_view text = memoized.text;
    MacroTable& table = state.macros;
    const std::uint32_t counter = table.invocation_counter;
    count_memoized_expansion(table);
    record_iteration_decision(state, pass2, counter);
    if (substitutes_symbol_values(state.dialect, text)) {
        std::string substituted = substitute_symbol_values(state, std::string(text), pass2);
        if (const std::string* admitted = admit_expansion_text(
                state, std::move(substituted), invocation.start, invocation.end, sink)) {
            run_expansion_text(state, *admitted, invocation.start, invocation.end, pass2, true,
                               sink);
        }
        return;
    }
    // The memo's text and link may be dropped while the expansion runs (a
    // macro it defines empties the memo): only the parse step reads the
    // text, and the link is read before the statements run and written
    // only when the run leaves the memo's entries as they were.
    if (admit_expansion_size(state, text.size(), invocation.start, invocation.end, sink) &&
        !replay_linked_call(state, memoized, invocation, pass2, sink)) {
        run_expansion_text(state, text, invocation.start, invocation.end, pass2, true, sink,
                           false, true, &memoized.link);
    }
}

} // namespace

InvocationOutcome invoke_macro(PassState& state, const MacroCallRequest& invocation, bool pass2,
                               Diagnostics& sink) {
    if (state.expansion_depth >= expansion_nesting_limit) {
        report_error_owned(sink, WarningCategory::MacroError, state.file_name, invocation.start,
                           invocation.end, recursion_message(invocation));
        return InvocationOutcome::Refused;
    }
    if (state.control.expansion_exhausted && find_macro(state.macros, invocation.name)) {
        // The budget is spent and the text would be refused: it is not
        // built (a self-calling macro would otherwise build every refused
        // text in full, through its whole line-by-line unrolling).
        return InvocationOutcome::Expanded;
    }
    if (MemoizedCall* memoized = memoized_call_text(
            state, invocation.name, invocation.arguments,
            [](const std::string& argument) -> std::string_view { return argument; },
            invocation.size_suffix)) {
        run_memoized_call(state, invocation, *memoized, pass2, sink);
        return InvocationOutcome::Expanded;
    }
    bool recurring = false;
    std::optional<std::string> text =
        expand_macro_recorded(state, pass2, invocation.name, invocation.arguments,
                              invocation.size_suffix, &recurring);
    if (!text) {
        return InvocationOutcome::NotAMacro;
    }
    recurring = recurring && !substitutes_symbol_values(state.dialect, *text);
    std::string substituted = substitute_symbol_values(state, std::move(*text), pass2);
    const std::string* admitted =
        admit_expansion_text(state, std::move(substituted), invocation.start, invocation.end, sink);
    if (admitted == nullptr) {
        return InvocationOutcome::Expanded;
    }
    run_expansion_text(state, *admitted, invocation.start, invocation.end, pass2, true, sink,
                       true, recurring);
    return InvocationOutcome::Expanded;
}

void run_statement_list(PassState& state, std::span<const Statement> statements, bool pass2,
                        Diagnostics& sink) {
    std::unordered_map<std::string_view, std::size_t> targets;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        if (const auto* target = body_payload<ColonNameBody>(statements[index].body)) {
            targets.insert_or_assign(target->name, index);
        }
    }
    ExecutionControl& control = state.control;
    std::size_t index = 0;
    std::uint32_t steps = 0;
    while (index < statements.size()) {
        if (steps == statement_list_step_limit) {
            report_error(sink, WarningCategory::MacroError, state.file_name,
                         statements[index].start, statements[index].end,
                         "RMAC GOTO iteration limit exceeded");
            return;
        }
        execute_statement(state, statements[index], pass2, sink);
        if (std::optional<std::string> target = std::exchange(control.pending_goto, std::nullopt)) {
            auto found = targets.find(*target);
            if (found == targets.end()) {
                control.pending_goto = std::move(target);
                note_early_exit(state, pass2);
                return;
            }
            std::size_t destination = found->second;
            if (destination > index) {
                std::uint64_t skip = destination - (index + 1);
                std::uint64_t& counter =
                    state.frames.empty() ? state.top_ordinal : state.frames.back().counter;
                std::uint64_t before = counter;
                counter += skip;
                if (pass2 && skip != 0) {
                    control.goto_skips.push_back({current_execution_path(state), before, counter});
                }
            }
            index = destination;
        } else if (control.mexit_pending || execution_halted(state)) {
            note_early_exit(state, pass2);
            return;
        } else {
            ++index;
        }
        ++steps;
    }
}

void finish_macro_expansion(PassState& state, std::uint32_t start, std::uint32_t end,
                            Diagnostics& sink) {
    ExecutionControl& control = state.control;
    if (std::optional<std::string> target = std::exchange(control.pending_goto, std::nullopt)) {
        report_error_owned(sink, WarningCategory::MacroError, state.file_name, start, end,
                           fmt::format("undefined GOTO target '{}'", *target));
    }
    control.mexit_pending = false;
}

namespace {

// `trim_unicode_space`, answered at once for the usual argument whose
// first and last bytes are printable ASCII: every byte of a wide space is
// 0x80 or above, so those edges hold no space to trim.
std::string_view trimmed_argument(std::string_view piece) {
    const auto printable = [](char c) {
        return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F;
    };
    if (!piece.empty() && printable(piece.front()) && printable(piece.back())) {
        return piece;
    }
    return trim_unicode_space(piece);
}

// A byte that leaves an argument as written: printable ASCII other than a
// blank, a quote, a comment start or an opening angle bracket.
constexpr bool is_plain_argument_byte(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte < 0x7F && c != '"' && c != '\'' && c != ';' && c != '*' &&
           c != '<';
}

// The same as a table, read once per byte of every call's operands.
constexpr std::array<bool, 256> plain_argument_bytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = is_plain_argument_byte(static_cast<char>(byte));
    }
    return table;
}();

// Whether every byte of `text` is a plain argument byte.
bool all_plain_argument_bytes(std::string_view text) noexcept {
    bool plain = true;
    for (const char c : text) {
        plain = plain && plain_argument_bytes[static_cast<unsigned char>(c)];
    }
    return plain;
}

[[gnu::noinline]] std::string_view written_argument_text(std::string_view text,
                                                         const Operand& operand);

// The argument text of one operand of an instruction-form call: a view
// into the line's text. An operand of plain bytes alone, which ends at a
// character boundary, is its own argument: nothing in it is trimmed, cut
// or unwrapped.
std::string_view operand_argument_text(std::string_view text, const Operand& operand) {
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    if (start < end && end <= text.size() && atari_text::utf8::is_char_boundary(text, end)) {
        const std::string_view plain(text.data() + start, end - start);
        if (all_plain_argument_bytes(plain)) {
            return plain;
        }
    }
    return written_argument_text(text, operand);
}

// The argument text of an operand that is not plain bytes alone: trimmed,
// cut at a comment and unwrapped from angle brackets.
std::string_view written_argument_text(std::string_view text, const Operand& operand) {
    std::string_view piece;
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    if (start <= end && end <= text.size() && on_boundaries(text, start, end)) {
        piece = text.substr(start, end - start);
    }
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' ||
                              piece.back() == '\n' || piece.back() == '\r')) {
        piece.remove_suffix(1);
    }
    char quote = 0;
    bool only_blanks = true;
    for (std::size_t index = 0; index < piece.size(); ++index) {
        char c = piece[index];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' || (c == '*' && only_blanks)) {
            piece = piece.substr(0, index);
            break;
        }
        only_blanks = only_blanks && (c == ' ' || c == '\t');
    }
    piece = trimmed_argument(piece);
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') {
        piece = trimmed_argument(piece.substr(1, piece.size() - 2));
    }
    return piece;
}

} // namespace

namespace {

// The key of a call line in the memo's `lines`: the word, preceded by its
// length, then the text after it, written in `room`; empty when it is
// longer than a slot holds.
using CallLineRoom = std::array<char, CallLineTable::key_room>;

std::string_view call_line_key(CallLineRoom& room, std::string_view mnemonic,
                               std::string_view after_word) {
    const auto length = static_cast<std::uint32_t>(mnemonic.size());
    const std::size_t size = sizeof length + mnemonic.size() + after_word.size();
    if (size > room.size()) {
        return {};
    }
    std::memcpy(room.data(), &length, sizeof length);
    std::memcpy(room.data() + sizeof length, mnemonic.data(), mnemonic.size());
    std::memcpy(room.data() + sizeof length + mnemonic.size(), after_word.data(),
                after_word.size());
    return {room.data(), size};
}

// Notes the line as one that calls `memoized`, while the memo has room.
void note_call_line(MacroTextMemo& memo, std::string_view mnemonic, std::string_view after_word,
                    MemoizedCall& memoized) {
    CallLineRoom room;
    const std::string_view key = call_line_key(room, mnemonic, after_word);
    if (!key.empty() && memo.bytes + CallLineTable::line_cost <= macro_text_memo_limit &&
        memo.lines.insert(key, memoized)) {
        memo.bytes += CallLineTable::line_cost;
    }
}

} // namespace

std::vector<std::string> collect_operand_texts(std::string_view text,
                                               std::span<const Operand> operands) {
    std::vector<std::string> texts;
    texts.reserve(operands.size());
    for (const Operand& operand : operands) {
        texts.emplace_back(operand_argument_text(text, operand));
    }
    return texts;
}

bool offer_mnemonic_macro(PassState& state, std::string_view mnemonic, const OptionalSize& size,
                          std::span<const Operand> operands, std::uint32_t start,
                          std::uint32_t end, bool pass2, Diagnostics& sink,
                          std::string_view after_word) {
    MacroCallRequest request;
    request.name = mnemonic;
    request.size_suffix = macro_size_suffix(size);
    request.start = start;
    request.end = end;
    request.form = MacroCallForm::Mnemonic;
    // A call too deep to expand is refused before its arguments are read.
    if (state.expansion_depth >= expansion_nesting_limit) {
        return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
    }
    // A call the memo knows is keyed by views of its operands: its argument
    // strings are never built.
    if (!state.control.expansion_exhausted) {
        if (MemoizedCall* memoized = memoized_call_text(
                state, mnemonic, operands,
                [&](const Operand& operand) {
                    return operand_argument_text(state.current_text, operand);
                },
                request.size_suffix)) {
            if (!after_word.empty()) {
                note_call_line(*state.control.macro_texts, mnemonic, after_word, *memoized);
            }
            run_memoized_call(state, request, *memoized, pass2, sink);
            return true;
        }
    }
    std::vector<std::string> arguments = collect_operand_texts(state.current_text, operands);
    request.arguments = arguments;
    return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
}

bool macro_memo_holds_calls(const PassState& state) noexcept {
    const MacroTextMemo* memo = state.control.macro_texts.get();
    return memo != nullptr && !memo->texts.empty();
}

bool offer_known_call_line(PassState& state, std::string_view mnemonic, const OptionalSize& size,
                           std::string_view after_word, std::uint32_t start, std::uint32_t end,
                           bool pass2, Diagnostics& sink) {
    // The conditions under which offer_mnemonic_macro asks the memo.
    MacroTable& table = state.macros;
    if (size || state.expansion_depth >= expansion_nesting_limit ||
        state.control.expansion_exhausted || table.nesting_depth != 0 ||
        !state.control.macro_texts || state.control.macro_texts->lines.empty()) {
        return false;
    }
    MacroTextMemo& memo = current_macro_memo(table, state.control);
    if (memo.lines.empty()) {
        return false;
    }
    CallLineRoom room;
    const std::string_view key = call_line_key(room, mnemonic, after_word);
    MemoizedCall* found = key.empty() ? nullptr : memo.lines.find(key);
    if (found == nullptr) {
        return false;
    }
    memo.yield.answered();
    MacroCallRequest request;
    request.name = mnemonic;
    request.start = start;
    request.end = end;
    request.form = MacroCallForm::Mnemonic;
    run_memoized_call(state, request, *found, pass2, sink);
    return true;
}

void execute_macro_candidate(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink) {
    MacroCallRequest invocation;
    invocation.name = statement.head().text;
    invocation.start = statement.head().start;
    invocation.end = statement.head().end;
    invocation.form = MacroCallForm::Candidate;
    invoke_macro(state, invocation, pass2, sink);
}

void execute_macro_expansion(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink) {
    const auto& body = *body_payload<MacroExpansionBody>(statement.body);
    MacroCallRequest invocation;
    invocation.name = body.name;
    invocation.arguments = body.arguments;
    invocation.start = statement.start;
    invocation.end = statement.end;
    invocation.form = MacroCallForm::Call;
    if (invoke_macro(state, invocation, pass2, sink) == InvocationOutcome::NotAMacro && pass2) {
        report_error_owned(sink, WarningCategory::MacroError, state.file_name, statement.start,
                           statement.end, fmt::format("undefined macro '{}'", body.name));
    }
}

void execute_goto(PassState& state, const Statement& statement, Diagnostics& sink) {
    const auto& body = *body_payload<GotoBody>(statement.body);
    if (state.expansion_depth == 0) {
        report_categorized_owned(sink, WarningCategory::ParserHeuristic, state.file_name,
                                 statement.start, statement.end,
                                 fmt::format("GOTO {} outside macro expansion", body.target));
        return;
    }
    state.control.pending_goto = std::string(body.target);
}

void execute_macro_exit(PassState& state, const Statement& statement, Diagnostics& sink) {
    if (state.expansion_depth == 0) {
        report_categorized(sink, WarningCategory::ParserHeuristic, state.file_name,
                           statement.start, statement.end,
                           "MEXIT/EXITM outside macro expansion");
        return;
    }
    state.control.mexit_pending = true;
}

void execute_local_scope(PassState& state, const Statement& statement) {
    const auto& body = *body_payload<LocalScopeNamesBody>(statement.body);
    if (!body.names.empty()) {
        return;
    }
    ++state.control.local_scope_counter;
    state.global_scope = fmt::format("..local_scope_{}", state.control.local_scope_counter);
}

void execute_undefine_macros(PassState& state, const Statement& statement) {
    for (std::string_view name : body_payload<UndefineMacrosBody>(statement.body)->names) {
        remove_macro(state.macros, name);
    }
}

} // namespace asm_core
