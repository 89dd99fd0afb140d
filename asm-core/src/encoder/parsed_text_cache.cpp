#include "asm-core/src/encoder/parsed_text_cache.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "asm-core/src/encoder/execution_control.hpp"
#include "asm-core/src/encoder/macro_exec.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/pass_state.hpp"
#include "asm-core/src/shortcuts.hpp"

namespace asm_core {

namespace {

// Whether `context` is what the pass parses under now. Tables are compared
// by identity and write count, the small lists by value.
bool is_current_parse_context(const ParseContext& context, PassState& state,
                        const Diagnostics& sink) {
    return context.dialect == state.dialect && context.options == state.control.parse_options &&
           context.levels == sink.levels && context.file_name == state.file_name &&
           context.definitions == state.setstr_state &&
           context.definition_writes == definition_writes(state.setstr_state) &&
           context.macro_names == current_macro_names(state.macros) &&
           context.register_aliases == state.register_equates &&
           context.opsyn_aliases == state.opsyn_aliases;
}

bool holds_no_definitions(const DefinitionTable& table) {
    if (!table) {
        return true;
    }
    DefinitionGuard guard = lock_definitions(table);
    return guard->string_definitions.empty() && guard->number_definitions.empty();
}

ParseContext current_parse_context(PassState& state, const Diagnostics& sink) {
    ParseContext context;
    context.file_name = state.file_name;
    context.dialect = state.dialect;
    context.options = state.control.parse_options;
    context.levels = sink.levels;
    context.register_aliases = state.register_equates;
    context.opsyn_aliases = state.opsyn_aliases;
    context.macro_names = macro_name_snapshot(state.macros);
    context.definitions = state.setstr_state;
    context.definition_writes = definition_writes(state.setstr_state);
    context.definitions_empty = holds_no_definitions(state.setstr_state);
    return context;
}

// A carried cache's context is compared in full at most this often before
// it is given up: a source that changes its macro names between calls
// would otherwise have the whole name set compared at each change.
constexpr std::uint32_t carried_match_limit = 4;

// Whether the carried context parses as the pass does now: equal in value
// where the current context is compared by identity. The cheap fields go
// first; the macro names are compared in full only when their counts agree.
bool carried_context_holds(ParsedTextCache& carried, PassState& state, const Diagnostics& sink) {
    const ParseContext& context = carried.context;
    if (context.dialect != state.dialect || !(context.options == state.control.parse_options) ||
        !(context.levels == sink.levels) || context.file_name != state.file_name ||
        context.register_aliases != state.register_equates ||
        !(context.opsyn_aliases == state.opsyn_aliases) || !context.definitions_empty ||
        !context.macro_names) {
        return false;
    }
    const MacroNameSnapshot& names = current_macro_names(state.macros);
    if (!names || names->size() != context.macro_names->size()) {
        return false;
    }
    if (*names != *context.macro_names || !holds_no_definitions(state.setstr_state)) {
        ++carried.failed_matches;
        return false;
    }
    return true;
}

// Takes the carried cache as the pass's when its context holds now; the
// entries REPTs of this pass keep stay kept.
bool take_carried_cache(PassState& state, const Diagnostics& sink) {
    ExecutionControl& control = state.control;
    std::shared_ptr<ParsedTextCache>& carried = control.carried_parsed_texts;
    if (!carried) {
        return false;
    }
    if (!carried_context_holds(*carried, state, sink)) {
        if (carried->failed_matches >= carried_match_limit) {
            carried.reset();
        }
        return false;
    }
    carried->context = current_parse_context(state, sink);
    carried->has_context = true;
    carried->failed_matches = 0;
    if (control.parsed_texts) {
        carried->kept = std::move(control.parsed_texts->kept);
    }
    control.parsed_texts = std::move(carried);
    return true;
}

// The cache of the pass, its entries dropped when the context changed
// since they were parsed.
ParsedTextCache& parsed_text_cache_for(PassState& state, const Diagnostics& sink) {
    std::shared_ptr<ParsedTextCache>& slot = state.control.parsed_texts;
    if (!slot) {
        slot = std::make_shared<ParsedTextCache>();
    }
    if (!slot->has_context || !is_current_parse_context(slot->context, state, sink)) {
        if (take_carried_cache(state, sink)) {
            return *slot;
        }
        ParsedTextCache& cache = *slot;
        cache.context = current_parse_context(state, sink);
        cache.has_context = true;
        cache.entries.clear();
        cache.settled_runs.clear();
        cache.generation = new_parsed_text_generation();
        cache.seen.clear();
        cache.bytes = 0;
    }
    return *slot;
}

// Parses into a sink of its own, so that what the parse reported can be
// kept and offered again. A parse that reports more than a sink stores
// (the limit and its repeat rule would then differ from the caller's sink)
// is parsed again straight into `sink`; nullopt tells the caller so.
std::optional<ParsedStatements> parse_with_own_reports(PassState& state, std::string_view text,
                                                   const Diagnostics& sink,
                                                   std::vector<Diagnostic>& reports) {
    Diagnostics own = new_diagnostics(sink.levels);
    ParsedStatements parsed = parse_pass_text(state, text, own);
    if (!own.keys.empty() || own.suppressed_count != 0) {
        return std::nullopt;
    }
    reports = std::move(own.records);
    return parsed;
}

std::size_t parsed_text_cost(const ParsedText& entry) {
    return entry.text.size() + entry.statements.size() * sizeof(Statement) +
           entry.reports.size() * sizeof(Diagnostic);
}

// The parse the cache keeps as `entry`, for a run now.
ExpansionParse cached_parse(const std::shared_ptr<const ParsedText>& entry, Diagnostics& sink) {
    ExpansionParse result;
    result.cached = entry;
    result.text = entry->text;
    result.in_entries = true;
    extend_diagnostics(sink, entry->reports);
    return result;
}

// Counts a text the cache did not hold; when that switches the cache off,
// its entries go (the parses in use are held by their runs) and links
// taken under it no longer hold.
void weigh_parsed_text_cache(ParsedTextCache& cache) {
    if (cache.yield.missed()) {
        cache.entries = {};
        cache.settled_runs = {};
        cache.seen = {};
        cache.bytes = 0;
        cache.generation = new_parsed_text_generation();
    }
}

// Points the link at the entry (the settled run is found after the run).
void link_entry(ParsedTextLink* link, const ParsedTextCache& cache,
                const std::shared_ptr<const ParsedText>& entry) {
    if (link != nullptr) {
        *link = ParsedTextLink{cache.generation, &entry, nullptr};
    }
}

} // namespace

std::uint64_t new_parsed_text_generation() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

ExpansionParse parse_expansion_text(PassState& state, std::string_view text, Diagnostics& sink,
                                    bool text_kept, bool recurring, ParsedTextLink* link) {
    if (!shortcut_enabled(Shortcut::ParsedTextCache)) {
        ExpansionParse own;
        own.text = text_kept ? text : keep_expansion_text(state, std::string(text));
        own.own = parse_pass_text(state, own.text, sink).statements;
        return own;
    }
    ParsedTextCache& cache = parsed_text_cache_for(state, sink);
    if (!cache.yield.off()) {
        if (link_holds(link, cache)) {
            cache.yield.answered();
            return cached_parse(*link->entry, sink);
        }
        if (auto found = cache.entries.find(text); found != cache.entries.end()) {
            cache.yield.answered();
            link_entry(link, cache, found->second);
            return cached_parse(found->second, sink);
        }
        weigh_parsed_text_cache(cache);
    }
    ExpansionParse result;
    if (!text_kept) {
        text = keep_expansion_text(state, std::string(text));
    }
    // A text is kept from its second meeting on (from its first when it
    // recurs), while there is room.
    const bool room = !cache.yield.off() && cache.bytes + text.size() <= parsed_text_cache_limit;
    if (room && (recurring || !cache.seen.insert(std::hash<std::string_view>{}(text)).second)) {
        auto entry = std::make_shared<ParsedText>();
        entry->text = text;
        if (auto parsed = parse_with_own_reports(state, text, sink, entry->reports)) {
            entry->statements = std::move(parsed->statements);
            extend_diagnostics(sink, entry->reports);
            result.text = entry->text;
            result.cached = entry;
            if (const std::size_t cost = parsed_text_cost(*entry);
                cache.bytes + cost <= parsed_text_cache_limit) {
                cache.bytes += cost;
                const std::string_view key = entry->text;
                const auto placed = cache.entries.emplace(key, std::move(entry)).first;
                link_entry(link, cache, placed->second);
                result.in_entries = true;
            }
            return result;
        }
    } else {
        std::vector<Diagnostic> reports;
        if (auto parsed = parse_with_own_reports(state, text, sink, reports)) {
            extend_diagnostics(sink, reports);
            result.own = std::move(parsed->statements);
            result.text = text;
            return result;
        }
    }
    result.own = parse_pass_text(state, text, sink).statements;
    result.text = text;
    return result;
}

const SettledListRun* linked_settled_run(PassState& state, const ParsedTextLink& link,
                                         const Diagnostics& sink) {
    if (link.entry == nullptr || link.settled == nullptr || !state.control.parsed_texts) {
        return nullptr;
    }
    // A run is only watched, and so only linked, for a parse that reported
    // nothing: the parse itself is not read again here.
    const ParsedTextCache& cache = parsed_text_cache_for(state, sink);
    if (!link_holds(&link, cache) || !*link.settled) {
        return nullptr;
    }
    return &**link.settled;
}

void keep_expansion_for_replay(PassState& state, ExpansionParse& parse,
                               std::uint64_t journaled_before) {
    if (!parse.cached) {
        keep_statements_for_replay(state, parse.own, journaled_before);
        return;
    }
    if (state.control.deferred_repeats_journaled != journaled_before) {
        std::shared_ptr<ParsedTextCache>& slot = state.control.parsed_texts;
        if (!slot) {
            slot = std::make_shared<ParsedTextCache>();
        }
        slot->kept.push_back(parse.cached);
    }
}

void carry_parsed_texts_into_pass(ExecutionControl& control, bool pass2) {
    std::shared_ptr<ParsedTextCache> earlier = std::move(control.parsed_texts);
    control.parsed_texts.reset();
    control.carried_parsed_texts.reset();
    // Only the entries go over: what REPTs kept was for the pass that ends,
    // and the memory of a cache no longer shared is its alone to change.
    if (!pass2 || !earlier || !earlier->has_context || earlier->entries.empty() ||
        earlier.use_count() != 1) {
        return;
    }
    // The entries view into the pass's admitted texts: these go along,
    // unless they are many (each expansion of a text with unique labels is
    // one), when keeping them through the final pass would cost more than
    // parsing again saves.
    std::size_t text_bytes = 0;
    for (const std::string& text : control.expansion_texts) {
        text_bytes += text.size();
    }
    if (text_bytes > carried_text_limit) {
        return;
    }
    earlier->kept.clear();
    earlier->settled_runs.clear();
    earlier->generation = new_parsed_text_generation();
    earlier->failed_matches = 0;
    // Only parses of plain instructions go over, kept on the safe side: a
    // statement that defines a name, opens a block or carries a label is
    // left to a parse of the final pass's own, as it always was.
    std::erase_if(earlier->entries, [](const auto& item) {
        return !std::ranges::all_of(item.second->statements, [](const Statement& statement) {
            return statement.kind() == StatementKind::Instruction &&
                   !statement.head().present() && statement.labels().empty();
        });
    });
    if (earlier->entries.empty()) {
        return;
    }
    earlier->bytes = 0;
    for (const auto& item : earlier->entries) {
        earlier->bytes += parsed_text_cost(*item.second);
    }
    earlier->texts = std::move(control.expansion_texts);
    control.expansion_texts.clear();
    control.carried_parsed_texts = std::move(earlier);
}

} // namespace asm_core
