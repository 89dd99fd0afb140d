#pragma once

// The mutable record of one 680x0 assembly. Laid down here are the parts the
// assembler core model works on: the section part, the symbol table, the
// macro table, the label scope, the shared string-definition state, the
// numeric-label definitions that evaluation searches and the evaluation flag
// byte. The pass driver adds the rest of its bookkeeping.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/cycle_capture.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/passes/decision_log.hpp"
#include "asm-core/src/passes/definition_journal.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/frontier_capture.hpp"
#include "asm-core/src/passes/shortcut_part.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/pass_records.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/model/numeric_label_index.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

struct PassState {
    SectionState sections;
    Dialect dialect = Dialect::Vasm;
    SymbolTable symbols;
    MacroTable macros;
    // The last global label: the scope under which local labels are qualified.
    std::string global_scope;
    std::string qualify_buffer;  // scratch buffer for qualified local names
    // The string-definition (SETSTR) state shared with the parsers of this
    // assembly, and whether lookups in it are enabled (some string
    // definition exists).
    DefinitionTable setstr_state = new_definition_table();
    bool shared_definitions_enabled = false;
    // Numeric local-label definitions searched by backward and forward
    // references.
    std::vector<NumericLabelEntry> backward_labels;
    std::vector<NumericLabelEntry> forward_labels;
    NumericLabelIndex backward_index;
    NumericLabelIndex forward_index;
    // Evaluation flag byte; contexts built from the state add bit 0x0004.
    std::uint8_t eval_flags = 0;
    // What the source declares for the object file's header records: the
    // module name (MODULE) and the comment text (COMMENT).
    std::optional<std::string> module_name;
    std::optional<std::string> source_comment;
    // An Mwc source selected TEXT, DATA or BSS by a plain section directive;
    // the l.out header then gives the text size in its second text slot.
    bool mwc_section_directive_seen = false;
    // The settings in force: the target CPU, its units and FPU, the dialect,
    // the size optimisations and the output flags. CPU directives change them.
    PassSettings options;
    // Targets saved by PUSHCPU, one packed word each (pack_cpu_target).
    std::vector<std::uint64_t> cpu_stack;
    // The program-header flag word that PRGFLAGS sets.
    std::uint32_t program_flags = 0;
    // OPT INCONCE: include each file once, and the names included so far.
    // Every pass starts from the initial set and mode: the files include
    // expansion read under the rule, and whether the source itself is one.
    bool include_once_mode = false;
    std::optional<NameSet> include_once_names;
    bool include_once_initial_flag = false;
    std::optional<NameSet> include_once_initial;
    // OPSYN synonyms: new mnemonic to the one it stands for.
    OpsynAliasMap opsyn_aliases;
    // Sizes of files by name, shared with every context built in a pass,
    // and the including file and include directories they were looked up
    // under: a statement under others looks its names up again.
    std::shared_ptr<const FileSizeMap> file_size_cache;
    std::string file_size_file;
    std::vector<std::string> file_size_dirs;

    // The options as the assembly was set up; `options` returns to them
    // before pass 2.
    PassSettings base_options;
    // The parsed statements and the text they view, borrowed from the
    // builder; `current_text` is the text being executed (an expansion's
    // while one runs); `file_name` names the file of the statement running.
    std::span<const Statement> statements;
    std::string_view source_text;
    std::string_view current_text;
    std::string file_name;
    // Where each part of the expanded source came from; top-level
    // statements take their file name from it.
    std::shared_ptr<const SourceMap> source_map;
    // Open macro, repeat and loop frames, and the ordinal of the next
    // top-level statement.
    std::vector<ExpansionFrame> frames;
    std::uint64_t top_ordinal = 0;
    // Set while alignment-like statements record their size as a decision.
    bool recording = false;
    // The value-dependent decisions of pass 1 and pass 2, compared after
    // pass 2. Pass 2 counts the decisions that repeat pass 1's, from the
    // first on, in place of a second copy of them (pass2_repeated), and
    // keeps those from the first that differs on (final_pass_decisions
    // gives the whole list).
    DecisionLog pass1_decisions;
    std::size_t pass2_repeated = 0;
    std::vector<PassDecision> pass2_decisions;
    PendingTapeAlignment pending_tape_alignment;
    // The size decisions of the converged layout, sorted by section key and
    // then offset: the forms the encoders keep in pass 2. Replaced before
    // pass 2; kept by the section reset.
    std::vector<WordBranchRecord> relaxed_sizes;
    std::vector<ReservationRecord> reserve_records;
    LayoutTape tape;
    // Names of every EQUR statement of the source (unique under ASCII case
    // folding), and the register equates executed in this pass.
    std::vector<std::string_view> equr_names;
    std::vector<std::pair<std::string, std::uint8_t>> register_equates;
    // Defined as absolute symbols at every pass start (-D definitions).
    std::vector<std::pair<std::string, std::int64_t>> predefined_symbols;
    // Depth of running macro expansions and the expanded text used in this
    // pass.
    std::uint32_t expansion_depth = 0;
    std::uint64_t expansion_bytes = 0;
    // The source span of the outermost expansion running (its call, or its
    // REPT): offsets inside an expansion index its own text, so what its
    // statements record for messages is placed here, as its diagnostics are.
    std::uint32_t expansion_anchor_start = 0;
    std::uint32_t expansion_anchor_end = 0;
    // Nesting of running repeats.
    std::int32_t repeat_nesting = 0;
    bool end_seen = false;
    // The RS, SO and FO structure counters (__RS, __SO, __FO).
    std::array<std::int64_t, 3> structure_counters{};
    // The source holds an OPSYN statement, or one has run.
    bool has_opsyn = false;

    // Numeric local-label definitions of this pass with their tape entries.
    std::vector<NumericLabelRecord> numeric_labels;
    // The layout pass 2 must reproduce, taken when relaxation converged (the
    // symbols in the table's walk order), and the symbols pass 2 left.
    std::vector<NumericLabelRecord> converged_numeric_labels;
    std::vector<SymbolWalkEntry> converged_symbol_layout;
    std::vector<SymbolLayoutEntry> symbol_layout;
    std::vector<std::uint32_t> converged_section_sizes;
    // Set when pass 2 took other value-dependent decisions than pass 1: the
    // run is repeated with the symbols it computed.
    bool rerun_requested = false;
    // The files the assembly read: include expansion's, then the passes'.
    std::set<std::string, std::less<>> dependencies;
    // Set while a statement re-parsed from its line is handed to execution,
    // which then runs it without parsing the line again.
    bool running_replacement = false;
    // Jumps, exits, budgets, outcomes, included files and line rows.
    ExecutionControl control;
    // Pass 1's definitions for replay, and the deferred REPT counts.
    DefinitionJournal journal;
    // Rows of the final pass for listings, snapshots and summaries, while
    // cycle costing is asked for.
    std::optional<CycleCapture> cycle_capture;
    // The shortcuts' record (the bytes of instructions that pass 1 already
    // encoded in their final form, for the final pass to emit again ...)
    // and the steps that reach them.
    ShortcutPart shortcuts;
    // Set up by mixed 680x0 + DSP56000 assembly to learn what the host knows
    // at its frontier label or checkpoints.
    std::optional<FrontierCapture> frontier_capture;
};

// The view of the state the encoders take, for the statement running now.
inline EncodeTarget encode_target_of(PassState& state) {
    EncodeTarget target{state.sections, state.symbols, state.options, state.tape,
                        state.relaxed_sizes, state.current_text, std::nullopt};
    if (state.expansion_depth != 0) {
        target.expansion_line = ExprSpan{state.expansion_anchor_start, state.expansion_anchor_end};
    }
    return target;
}

// The evaluation context of the current location for directives: scope,
// label lists, macro and symbol tables, no recorder; pc = base + PC of the
// current section; abscount = the open OFFSET counter, else the last one;
// the default size optimisations; the position-independent, full-format
// and raw-image bits of the options; the section id of the current section.
// refresh_encode_context completes it (date, time, file sizes, dialect bits,
// value overrides).
EvalContext make_location_context(PassState& state, std::uint8_t carried_byte);

// The fields every context of the current location shares: scope, label
// lists and their indexes, macro and symbol tables, pc, abscount and the
// section id. Flags, size optimisations and the carried byte are the
// caller's.
void fill_location_fields(PassState& state, EvalContext& context);

// The mode bits the options give every context: position-independent code,
// the full extension formats of the 68020 to 68060, raw image output.
std::uint16_t target_mode_flags(const PassSettings& options);

// The relaxed-size entry at this section key and section offset, or null
// (a binary search); relaxed_size_recorded answers whether there is one.
const WordBranchRecord* relaxed_size_entry(const PassState& state, DestKey key,
                                           std::uint32_t offset);
bool relaxed_size_recorded(const PassState& state, DestKey key, std::uint32_t offset);

// The same without the position-independent bit: conditions are evaluated
// in it.
EvalContext make_condition_context(PassState& state, std::uint8_t carried_byte);

// Evaluates at the current location; the low 32 bits of an integer of at
// least 2, else 1 (the alignment operand of .comm).
std::uint32_t eval_at_location(PassState& state, std::uint8_t carried_byte, const Expr& expr);

} // namespace asm_core
