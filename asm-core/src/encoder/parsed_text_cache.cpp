#include "asm-core/src/encoder/parsed_text_cache.hpp"

#include <functional>
#include <optional>

#include "asm-core/src/encoder/execution_control.hpp"
#include "asm-core/src/encoder/macro_exec.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/pass_state.hpp"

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
           context.macro_names == macro_name_snapshot(state.macros) &&
           context.register_aliases == state.register_equates &&
           context.opsyn_aliases == state.opsyn_aliases;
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
    return context;
}

// The cache of the pass, its entries dropped when the context changed
// since they were parsed.
ParsedTextCache& parsed_text_cache_for(PassState& state, const Diagnostics& sink) {
    std::shared_ptr<ParsedTextCache>& slot = state.control.parsed_texts;
    if (!slot) {
        slot = std::make_shared<ParsedTextCache>();
    }
    ParsedTextCache& cache = *slot;
    if (!cache.has_context || !is_current_parse_context(cache.context, state, sink)) {
        cache.context = current_parse_context(state, sink);
        cache.has_context = true;
        cache.entries.clear();
        cache.seen.clear();
        cache.bytes = 0;
    }
    return cache;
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

} // namespace

ExpansionParse parse_expansion_text(PassState& state, std::string_view text, Diagnostics& sink,
                                    bool text_kept) {
    ExpansionParse result;
    ParsedTextCache& cache = parsed_text_cache_for(state, sink);
    if (auto found = cache.entries.find(text); found != cache.entries.end()) {
        result.cached = found->second;
        result.text = result.cached->text;
        extend_diagnostics(sink, result.cached->reports);
        return result;
    }
    if (!text_kept) {
        text = keep_expansion_text(state, std::string(text));
    }
    // A text is kept from its second meeting on, while there is room.
    const bool room = cache.bytes + text.size() <= parsed_text_cache_limit;
    if (room && !cache.seen.insert(std::hash<std::string_view>{}(text)).second) {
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
                cache.entries.emplace(entry->text, std::move(entry));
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

} // namespace asm_core
