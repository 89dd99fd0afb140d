#pragma once

// One pass over the parsed statements: the pass state of a source, the
// per-pass reset and statement loop, and the executor of one statement
// (frames and ordinals, the tape bracket of pass 1, the even alignment
// before code, the label step, the alignment decision and the dispatch).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The pass state of one source: empty sections (text current), tables and
// lists; the options in force and as built; the EQUR names of the source
// and whether it holds an OPSYN statement.
PassState new_pass_state(std::span<const Statement> statements, std::string_view source_text,
                         std::string file_name, const PassSettings& options);
// Takes what one walk over `statements` tells a pass (see StatementSurvey):
// new_pass_state takes it from its own statements, and a state whose
// statements are read anew takes it from those.
void take_statement_survey(PassState& state, std::span<const Statement> statements);

// Installs the include-once names that include expansion gathered: every
// pass starts from them, in include-once mode exactly when the source's own
// name is among them. Without a set there is neither set nor mode.
void with_dependency_names(PassState& state, std::optional<NameSet> names);

// The file a top-level statement of the expanded source came from, by the
// source map; none inside other texts (expansions, included texts) or when
// the map names no file there.
std::optional<std::string_view> statement_file_name(const PassState& state,
                                                    const Statement& statement);

// Names the file of each top-level statement of a pass before it runs: the
// mapped name, else the source's own name, which the pass state holds when
// the selector is made and gets back from `restore` at the pass end. The
// statements come in order, so the map is read forward from the last
// answer; the name is only copied where the file changes.
class StatementFileSelector {
public:
    explicit StatementFileSelector(PassState& state);
    // Asked before every statement: a statement of the file that the state
    // names already, in the segment of the map last read, is answered here
    // without a call.
    void select(const Statement& statement) { select_span(statement.start, statement.end); }
    // The same for a statement that spans `start` to `end` of the text.
    void select_span(std::uint32_t start, std::uint32_t end) {
        const PassState& state = *state_;
        if (map_ != nullptr && state.inputs.source_map.get() == map_ && start < end &&
            state.progress.current_text.data() == state.inputs.source_text.data() &&
            state.progress.current_text.size() == state.inputs.source_text.size()) {
            const std::optional<std::string_view> name = files_.file_at(start);
            if (name && !name->empty() && name->data() == chosen_.data() &&
                name->size() == chosen_.size()) {
                return;
            }
        }
        select_any(start, end);
    }
    void restore();

private:
    // Any statement, as `select_span` answers it.
    void select_any(std::uint32_t start, std::uint32_t end);

    PassState* state_;
    std::string own_name_;
    const SourceMap* map_ = nullptr;
    SourceFileCursor files_;
    // The name the state was last given or found to hold (a view of the
    // map or of own_name_), none before the first statement.
    std::string_view chosen_;
};

// The per-pass reset and then every statement in order; pass2 is the
// final-pass flag.
void run_statement_pass(PassState& state, bool pass2, Diagnostics& sink);

// A statement pass whose top-level statements come in consecutive parts,
// as `run_statement_pass` runs them all at once: made, it resets the pass;
// each `run` executes the next part; `finish` ends the pass.
class StatementPassRun {
public:
    StatementPassRun(PassState& state, bool pass2);
    StatementPassRun(const StatementPassRun&) = delete;
    StatementPassRun& operator=(const StatementPassRun&) = delete;

    // Executes `statements`, the part after the last one run, unless
    // execution halted before.
    void run(std::span<const Statement> statements, Diagnostics& sink);
    void finish();

private:
    PassState& state_;
    bool pass2_;
    bool capturing_;
    bool halted_ = false;
    StatementFileSelector files_;
};

// The per-pass reset of a statement pass on its own (frames, ordinals,
// register equates, sections in the final pass, the pass part of the
// symbol table with the predefined symbols, execution control).
void begin_statement_pass(PassState& state, bool pass2);

// The statement counter step of one executed statement: the innermost
// frame's counter or the top-level ordinal; answers the value before it.
std::uint64_t count_statement(PassState& state);

// Runs one statement in pass 1 or the final pass.
void execute_statement(PassState& state, const Statement& statement, bool pass2,
                       Diagnostics& sink);

// Binds the statement's labels at the current location (in pass 1 also on
// the tape); also called the label step.
void bind_statement_labels(PassState& state, const Statement& statement, bool pass2,
                           Diagnostics& sink);
// The label step for the first label of an instruction statement that has
// no other, as bind_statement_labels takes it.
void bind_head_label(PassState& state, const Label& head, bool pass2, Diagnostics& sink);

// Aligns the current section to 2 without fill when automatic even
// alignment is on and no OFFSET block is open.
void even_align_before_code(PassState& state, std::uint32_t start, std::uint32_t end, bool pass2,
                            Diagnostics& sink);

// Reserves count bytes; false (reported) past the section size limit.
bool reserve_space_checked(PassState& state, std::uint32_t count, std::uint32_t start,
                           std::uint32_t end, Diagnostics& sink);
void report_section_limit(std::string_view file, std::uint32_t needed, std::uint32_t start,
                          std::uint32_t end, Diagnostics& sink);

// While recording, the bytes emitted since start_pc as a layout decision.
void record_layout_destination(PassState& state, std::uint32_t start_pc, bool pass2);

// The decisions list of the pass.
void append_decision(PassState& state, bool pass2, PassDecision decision);

// Whether pass 2 took pass 1's decisions, all and in order.
bool final_pass_repeats_decisions(const PassState& state);

// Pass 2's decisions in order, those that repeat pass 1's included.
std::vector<PassDecision> final_pass_decisions(const PassState& state);

} // namespace asm_core
