#pragma once

// What steers execution inside a pass: pending jumps and exits of macro
// expansions, the expansion budget and the texts it admitted, the outcomes
// of conditions and loop tests keyed by their execution path, the included
// files and directories, the texts PRINT produced and the source-line rows
// of FILE and LOC.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "asm-core/src/model/pass_records.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/execution_path.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/util/text_arena.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// The last REPT body of settled instructions (fast/settled_lists.hpp).
struct SettledRepeatBody;

// Condition and loop-test outcomes of the final pass by execution path.
using ConditionalOutcomes = std::unordered_map<PathId, bool>;

// A forward GOTO of the final pass that skipped statements of a frame.
struct GotoSkipRecord {
    PathId path = empty_path;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

// A statement list or loop left early by MEXIT or GOTO in the final pass.
struct EarlyExitRecord {
    PathId path = empty_path;
    std::uint64_t counter = 0;
};

// One LOC row of the final pass: the offset in the current section, the
// file, line and column, and the built-in section (a named section's kind
// while one is current).
struct LineRow {
    std::uint32_t offset = 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    BuiltinSection section = BuiltinSection::Text;
    // The named section the row was taken in, when one was current.
    std::optional<std::uint32_t> named;

    friend bool operator==(const LineRow&, const LineRow&) = default;
};

// An emitted instruction's address and its total cycles.
struct CycleNote {
    std::uint32_t address = 0;
    std::uint32_t cycles = 0;

    friend bool operator==(const CycleNote&, const CycleNote&) = default;
};

// What the assembly hands its host after the passes: a text a directive
// displays, or a cycle note.
using HostOutputItem = std::variant<std::string, CycleNote>;

// Expansions nest at most this deep.
inline constexpr std::uint32_t expansion_nesting_limit = 32;
// What one pass may execute, counted in steps. Nested repeats and macros
// that call themselves more than once multiply their counts without bound;
// the steps stop them in about a second of work. A statement costs a few
// steps, one more for every few bytes of its line and one more for every
// few expansion frames open around it (it records its path through them).
// A loop iteration costs one step. An expansion text made where the source
// can repeat it (inside a loop or another expansion) costs a setup, more
// for every level it is nested at, and one step for every few bytes. A
// pass may spend the base allowance and what the source's own statements
// cost once, so a long source is never cut short.
inline constexpr std::uint64_t statement_steps = 4;
inline constexpr std::uint64_t statement_bytes_per_step = 8;
inline constexpr std::uint64_t frames_per_step = 4;
inline constexpr std::uint64_t iteration_steps = 1;
inline constexpr std::uint64_t expansion_steps = 64;
inline constexpr std::uint64_t nesting_level_steps = 16;
inline constexpr std::uint64_t expansion_bytes_per_step = 4;
inline constexpr std::uint64_t base_execution_steps = std::uint64_t{6} << 20;

struct ExecutionControl {
    // The options expansion and included texts are parsed with.
    ParseOptions parse_options;
    // File access of the passes; null when the assembly reads no files.
    const fs::FileSystem* files = nullptr;
    // Include directories: those of the options (`base_include_paths`,
    // restored at every pass start), then each INCDIR's.
    std::vector<std::string> base_include_paths;
    std::vector<std::string> include_paths;
    // The options' path-prefix map, for files named at pass time.
    std::vector<PathMapping> path_map;
    // Files the passes included, by where they were looked for (including
    // file's folder, written name, search path): a macro or loop that
    // includes a file runs it many times, and the files do not change
    // while the run lasts. Shared by every pass of the run; null until
    // first needed.
    std::shared_ptr<std::unordered_map<std::string, IncludedFile>> included_files;

    // A GOTO target waiting for its list, and a MEXIT waiting for its
    // expansion to end.
    std::optional<std::string> pending_goto;
    bool mexit_pending = false;
    // Once set, no later expansion of this state runs.
    bool expansion_exhausted = false;
    // Every admitted expansion text, alive until the pass ends: statements
    // and diagnostics view into them.
    TextArena expansion_texts;
    // Statement lists of expansion and included texts that hold a REPT the
    // journal refers to, alive until the pass ends (a moved vector keeps
    // its elements in place); the count of such REPTs journaled so far
    // tells a text's runner to keep its list.
    std::deque<StatementList> kept_statements;
    std::uint64_t deferred_repeats_journaled = 0;
    // The body of the top-level REPT watched last and what its run made
    // (settled_lists.hpp); null until one is kept, dropped at every pass
    // start.
    std::shared_ptr<SettledRepeatBody> settled_repeat;

    // The execution paths met since pass 1 began: the records of pass 1,
    // of replay and of the final pass name paths by their index here.
    ExecutionPathTree paths;
    ConditionalOutcomes conditional_outcomes;
    // The loop iterations and conditional arms running now, each as the
    // number of frames open when it began: its path is theirs, and stays so
    // while it runs.
    std::vector<std::uint32_t> open_path_depths;
    std::vector<GotoSkipRecord> goto_skips;
    std::vector<EarlyExitRecord> early_exits;

    // Nameless LOCAL statements run so far; numbers the scopes they open.
    std::uint64_t local_scope_counter = 0;
    // What the source's own statements cost once, set with the source;
    // the steps spent in this pass, the statements executed in it, and
    // whether the pass ran out of steps.
    std::uint64_t source_steps = 0;
    std::uint64_t execution_steps = 0;
    std::uint64_t executed_statements = 0;
    bool statement_budget_exceeded = false;
    // The statement lists run as settled lists of bytes in their final
    // form so far (settled_lists.hpp), and the statement count of the last:
    // pass 1 tells by them that a macro call ran its expansion that way and
    // nothing else.
    std::uint64_t settled_lists_run = 0;
    std::uint32_t last_settled_list = 0;
    // Loops running now: an expansion text made inside one can repeat.
    std::uint32_t loops_running = 0;
    // Includes the passes run (inside macros, REPT blocks and undecided
    // conditionals) open now, bounded as the pre-pass bounds its own: input
    // can nest them without end. Every entry is left again on the way out,
    // so the count is back at 0 whenever no include runs.
    std::uint32_t include_depth = 0;
    // Definitions are being replayed: FAIL and ASSERT stay silent.
    bool replaying = false;

    // PRINT texts and cycle notes in the order they arose, handed to the
    // options' hooks after the passes.
    std::vector<HostOutputItem> host_output;
    // FILE numbers to names, and the LOC rows of the final pass.
    std::map<std::uint32_t, std::string> file_table;
    std::vector<LineRow> line_rows;
};

struct PassState;

// Clears what lives for one pass; before the final pass also the macro
// table, the LOCAL counter, the LOC rows and the outcome records.
void reset_execution_for_pass(PassState& state, bool pass2);

// Keeps a statement list parsed from an expansion or included text for the
// rest of the pass when a REPT of it was journaled since `journaled_before`
// (the count of `deferred_repeats_journaled` before the list ran).
void keep_statements_for_replay(PassState& state, StatementList& statements,
                                std::uint64_t journaled_before);

// Queue a text for the message hook, a cycle note for the timing hook.
void queue_host_text(PassState& state, std::string text);
void queue_cycle_note(PassState& state, std::uint32_t address, std::uint32_t cycles);

// Empties the queue through the hooks of the options, in order. Runs once,
// after the passes: a rerun must not show a message twice.
void flush_host_output(PassState& state);

// Whether execution stopped for the rest of the pass.
bool execution_halted(const PassState& state) noexcept;

// The steps a statement spanning [start, end) costs.
constexpr std::uint64_t statement_cost(std::uint32_t start, std::uint32_t end) noexcept {
    return statement_steps + (end > start ? (end - start) / statement_bytes_per_step : 0);
}


// Spends steps of the pass; false (reported once, at [start, end)) when the
// pass ran out of them, and execution halts.
bool charge_execution(PassState& state, std::uint64_t steps, std::uint32_t start,
                      std::uint32_t end, Diagnostics& sink);

// Counts one executed statement and charges its steps.
bool admit_statement_execution(PassState& state, std::uint32_t start, std::uint32_t end,
                               Diagnostics& sink);

// `admit_statement_execution` where it succeeds; where it would fail,
// false with nothing charged, counted or reported, so that the caller can
// take the reporting path instead.
bool try_admit_statement_execution(PassState& state, std::uint32_t start, std::uint32_t end);

// Charges one loop iteration.
bool admit_loop_iteration(PassState& state, std::uint32_t start, std::uint32_t end,
                          Diagnostics& sink);

// Marks a loop as running for its lifetime.
class RunningLoop {
public:
    explicit RunningLoop(ExecutionControl& control) noexcept : control_(control) {
        ++control_.loops_running;
    }
    ~RunningLoop() { --control_.loops_running; }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;

private:
    ExecutionControl& control_;
};

// The execution path of the open frames.
PathId current_execution_path(PassState& state);

// The execution path of the first `depth` open frames.
PathId execution_path_of_frames(PassState& state, std::size_t depth);

// The paths of the loop iterations and conditional arms running now,
// outermost first.
std::vector<PathId> open_execution_paths(PassState& state);

// Records an early exit of the final pass while a MEXIT or GOTO is pending.
void note_early_exit(PassState& state, bool pass2);

// Whether a list or loop must stop after its statement: a pending MEXIT or
// GOTO, or halted execution.
bool leaves_statement_list(const PassState& state) noexcept;

} // namespace asm_core
