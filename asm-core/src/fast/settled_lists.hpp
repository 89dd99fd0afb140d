#pragma once

// Statement lists made of settled instructions alone.
//
// A REPT iteration whose statements are all instructions without labels, each with operands that read no symbol and
// no location (has_settled_operands), makes the same bytes every time it
// runs in the text section under the same settings, and reports nothing
// when it reported nothing before. A pass runs such a list once as usual,
// watching that it did nothing but append bytes, and keeps those bytes; a
// later run of the same statements under the same conditions in the same
// pass emits them at once, with the statement counts, execution steps and
// section flags its statements would have left.
//
// Pass 1 also records each statement on the layout tape. Plain
// instruction bytes in one destination with nothing of their own extend
// the entry before them, so a run of them leaves what one entry of all
// their bytes leaves: the watch checks that the run recorded no more than
// that, and the replay records that one entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;
struct Statement;

// What a replay of a watched list needs: its bytes, and what its
// statements cost and counted. About 40 bytes plus the bytes and the
// settings; one is kept per running REPT.
struct SettledListRun {
    std::vector<std::uint8_t> bytes;
    // The statements' own steps, without the nesting charge, which the
    // frames open at the replay decide.
    std::uint64_t steps = 0;
    std::uint32_t statements = 0;
    SettledSettings settings;
    CategoryLevels levels;
    // Held, so that the address compared stays that of a live set: a
    // macro named like one of the words would turn a line into a call.
    MacroNameSnapshot macro_names;
    // The pass that watched the run: a run is replayed in that pass only.
    bool pass2 = true;
    // Whether the bytes are those the final pass makes, which it makes
    // without a message: pass 1 reports less, and encodes some lines
    // otherwise (see SettledEncodings::final_expanded_lines).
    bool final_form = true;
};

// Whether the pass makes nothing per statement besides bytes (no listing
// rows, cycle notes, start marks or layout decisions) and, in pass 1, its
// plain tape entry, in the text section, with no register alias or synonym
// that could turn a line into something else and no message limit reached.
bool settled_lists_allowed(const PassState& state, bool pass2, const Diagnostics& sink);

// Whether each statement is a labelless instruction with settled operands
// that runs as an encoded line (no macro of its name, no alignment or
// directive word, no second parse), as far as the pass now tells.
bool settled_list_shape(PassState& state, std::span<const Statement> statements);

// The same but for the operands: for a pass-1 run whose final form
// (settled_list_final) is asked, which counts only lines encoded from
// settled operands without a second parse.
bool settled_list_words(PassState& state, std::span<const Statement> statements);

// Before a watched run of a list of that shape, where lists are allowed.
SettledListWatch watch_settled_list(const PassState& state, bool pass2, const Diagnostics& sink);

// After the watched run: the number of bytes it appended, when it did
// nothing but append an even number of them to the text section (and, in
// pass 1, the one plain tape entry of those bytes), one statement executed
// after another, without a message.
std::optional<std::size_t> settled_list_bytes(PassState& state, const SettledListWatch& watch,
                                              std::span<const Statement> statements, bool pass2,
                                              const Diagnostics& sink);

// After such a run of `statements` statements: whether its bytes are those
// the final pass makes (see SettledEncodings::final_expanded_lines); if so
// the run is counted as a settled list's.
bool settled_list_final(PassState& state, const SettledListWatch& watch, std::size_t statements,
                        bool pass2);

// After the watched run: what a replay needs, when settled_list_bytes
// gives its bytes.
std::optional<SettledListRun> settled_list_result(PassState& state,
                                                  const SettledListWatch& watch,
                                                  std::span<const Statement> statements,
                                                  bool pass2, const Diagnostics& sink);

// The body of a top-level REPT whose first iteration was watched, and what
// that run made. A later top-level REPT of the pass whose body holds the
// same statements (the same text, words, sizes and settled operands) makes
// the same bytes under the conditions the replay checks: it replays this
// run from its first iteration on instead of running its own statements
// once. Top-level statements live through the pass, so the span stays
// valid; the record is dropped at every pass start. About 100 bytes plus
// the run's bytes.
struct SettledRepeatBody {
    const Statement* repeat = nullptr;
    std::span<const Statement> body;
    SettledListRun run;
};

// Whether `statement` is one of the pass's top-level statements, run from
// the source text.
bool runs_at_top_level(const PassState& state, const Statement& statement);

// The run kept for a top-level REPT body holding the same statements as
// `body`, the body of the top-level REPT `repeat`; null when none is kept.
const SettledListRun* find_settled_repeat_body(PassState& state, const Statement& repeat,
                                               std::span<const Statement> body);

// Keeps `run`, watched on the first iteration of the top-level REPT
// `repeat`, for later REPTs of the pass with the same body.
void keep_settled_repeat_body(PassState& state, const Statement& repeat,
                              std::span<const Statement> body, const SettledListRun& run);

// What a replay may take as known about the state.
enum class ReplayKnown : std::uint8_t {
    Nothing,
    // The same run was replayed last, with nothing but a loop's iteration
    // charge since: only the room for the bytes and the steps to spend can
    // have changed.
    JustReplayed,
};

// Emits the run's bytes as its statements would, with their counts and
// steps: true when the state is as it was when the run was watched (text
// section, settings, message levels, macro names, an even location with
// word alignment and room for the bytes, steps to spend, the pass that
// watched it); false with nothing done otherwise. What `known` says holds
// is not looked at again.
bool replay_settled_list(PassState& state, const SettledListRun& run, bool pass2,
                         const Diagnostics& sink, ReplayKnown known = ReplayKnown::Nothing);

}  // namespace asm_core
