#pragma once

// Expansion texts of one pass parsed once. A macro body called with the
// same arguments, or an IRP item seen again, gives the same text; parsed
// under the same context (file name, dialect and options, register aliases,
// macro names, definitions, OPSYN names and report levels) it gives the
// same statements and the same reports, so a text met a second time is
// parsed once more and kept, and later ones reuse that parse.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "asm-core/src/cache_yield.hpp"
#include "asm-core/src/definition_table.hpp"
#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/dialect_profile.hpp"
#include "asm-core/src/encoder/settled_lists.hpp"
#include "asm-core/src/lexer_profile.hpp"
#include "asm-core/src/macro_table.hpp"
#include "asm-core/src/statement.hpp"

namespace asm_core {

struct ExecutionControl;
struct PassState;

// One parse of a text: the statements view into `text`, the admitted text
// of the meeting that parsed it (alive until the pass ends); `reports` is
// what lexing and parsing reported, in order.
struct ParsedText {
    std::string_view text;
    StatementList statements;
    std::vector<Diagnostic> reports;
};

// What a text is parsed under; equal contexts parse equal texts alike.
struct ParseContext {
    std::string file_name;
    Dialect dialect = Dialect::Vasm;
    ParseOptions options;
    CategoryLevels levels;
    std::vector<std::pair<std::string, std::uint8_t>> register_aliases;
    OpsynAliasMap opsyn_aliases;
    // Held, so that the addresses compared stay those of live tables.
    MacroNameSnapshot macro_names;
    DefinitionTable definitions;
    std::uint64_t definition_writes = 0;
    // Whether the definitions held nothing: a later pass's table, another
    // object, parses alike when it holds nothing either.
    bool definitions_empty = false;
};

// Kept parses cost at most this much (text bytes plus statement records);
// past it, texts are parsed as if no cache existed.
inline constexpr std::size_t parsed_text_cache_limit = std::size_t{4} << 20;

// A number no cache has held before, in this process.
std::uint64_t new_parsed_text_generation();

struct ParsedTextCache {
    ParseContext context;
    bool has_context = false;
    // Changes whenever entries or settled runs are dropped: a link taken
    // under this number still points at live ones (see ParsedTextLink).
    std::uint64_t generation = new_parsed_text_generation();
    // Keys view into the entries' texts.
    std::unordered_map<std::string_view, std::shared_ptr<const ParsedText>> entries;
    // Hashes of texts met once under this context.
    std::unordered_set<std::size_t> seen;
    std::size_t bytes = 0;
    // Switches the cache off for the rest of the pass when its texts
    // seldom come again: it would hash and remember every text and keep
    // parses no one takes.
    CacheYield yield;
    // Entries a journaled REPT refers to: alive until the pass ends, even
    // when the context changes.
    std::vector<std::shared_ptr<const ParsedText>> kept;
    // Carried from an earlier pass: the admitted texts of that pass, which
    // the entries view into (a moved deque keeps its elements in place),
    // and how often its context was compared in full with the new pass's
    // and found different.
    std::deque<std::string> texts;
    std::uint32_t failed_matches = 0;
    // The final pass: for each entry run once under watch, its bytes when
    // it made nothing else (see settled_lists.hpp), or none when its
    // statements have another shape. Only entries of `entries` are keyed,
    // so no key outlives its entry (whose address a later parse could
    // take); dropped with the entries.
    std::unordered_map<const ParsedText*, std::optional<SettledListRun>> settled_runs;
};

// A pass's admitted texts go over with its cache only up to this size.
inline constexpr std::size_t carried_text_limit = std::size_t{8} << 20;

// The statements of an expansion text, from the cache or parsed for this
// run alone; `text` is the equal text they view into.
struct ExpansionParse {
    std::shared_ptr<const ParsedText> cached;
    StatementList own;
    std::string_view text;
    // Whether `cached` stands in the cache's entries, which outlive the
    // run: a parse past the cache's room is shared with no one and freed
    // when the run ends.
    bool in_entries = false;

    std::span<const Statement> statements() const noexcept {
        return cached ? std::span<const Statement>(cached->statements)
                      : std::span<const Statement>(own);
    }
};

// Where the cache keeps the parse of one text and the settled run of its
// statements, kept by a caller that meets the text again (a memoised macro
// call) so that it finds both without hashing the text. Map nodes stay in
// place until they are dropped, and every drop changes the cache's
// generation: the pointers hold while the pass's cache has `generation`.
struct ParsedTextLink {
    std::uint64_t generation = 0;
    const std::shared_ptr<const ParsedText>* entry = nullptr;
    // Null until the run was watched (or found not to be).
    const std::optional<SettledListRun>* settled = nullptr;
};

// Whether the link points into `cache` as it is now.
inline bool link_holds(const ParsedTextLink* link, const ParsedTextCache& cache) noexcept {
    return link != nullptr && link->entry != nullptr && link->generation == cache.generation;
}

// Parses an expansion text the pass runs as `parse_pass_text` would, or
// takes the parse of an equal text under an equal context; the reports of
// the parse reach `sink` either way. The text must stay alive until the pass
// ends (an admitted expansion text): a later equal text reuses statements
// that view into it. A text not kept (`text_kept` false) is copied into the
// pass's kept texts first when it has to be parsed. A text is kept in the
// cache from its second meeting on, or from its first when it is
// `recurring`: a call text the macro memo takes, which holds no unique
// label. A `link` that holds gives the parse at once; one that does not is
// set to the parse's entry when the cache keeps it.
ExpansionParse parse_expansion_text(PassState& state, std::string_view text, Diagnostics& sink,
                                    bool text_kept = true, bool recurring = false,
                                    ParsedTextLink* link = nullptr);

// The settled run `link` points at, when the pass's cache, checked against
// the context now as `parse_expansion_text` checks it, still holds the
// link's parse, that parse reported nothing and its statements were kept
// as a settled run; null otherwise. What the run's statements would do
// when parsed from the cache is then what replaying the run does, where
// the replay's own conditions hold.
const SettledListRun* linked_settled_run(PassState& state, const ParsedTextLink& link,
                                         const Diagnostics& sink);

// At a pass's start: the cache of the pass before is carried into the
// final pass, which takes its entries once it parses under a context equal
// in value (its tables are other objects than pass 1's, so identity says
// nothing there); pass 1 starts with none.
void carry_parsed_texts_into_pass(ExecutionControl& control, bool pass2);

// Keeps the statements for the rest of the pass when a REPT of them was
// journaled since `journaled_before` (see `keep_statements_for_replay`).
void keep_expansion_for_replay(PassState& state, ExpansionParse& parse,
                               std::uint64_t journaled_before);

} // namespace asm_core
