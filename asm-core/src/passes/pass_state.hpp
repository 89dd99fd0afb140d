#pragma once

// The mutable record of one 680x0 assembly, in named parts by lifetime: the
// inputs a run is given and hands on, the settings in force, the model the
// passes build, the progress of the pass running, the layout record of a
// run, what callers capture, and the execution control, journal and
// shortcuts' parts the pass driver keeps.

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

// What a run is given, and what it hands on whole to the next run: the
// statements and the text they view (borrowed from the builder), where
// each part of the expanded source came from, the file-size cache, the
// options as the assembly was set up and the -D definitions, what the
// statements were surveyed to hold, the include-once names of include
// expansion, and the files the assembly read.
struct RunInputs {
    std::span<const Statement> statements;
    std::string_view source_text;
    // The file of the statement running: the source's own name between
    // statements, which a statement from an included file swaps for its
    // file's while it runs and puts back. It is carried as the own name.
    std::string file_name;
    // Top-level statements take their file name from this map.
    std::shared_ptr<const SourceMap> source_map;
    // Sizes of files by name, shared with every context built in a pass,
    // and the including file and include directories they were looked up
    // under: a statement under others looks its names up again.
    std::shared_ptr<const FileSizeMap> file_size_cache;
    std::string file_size_file;
    std::vector<std::string> file_size_dirs;
    // The options as the assembly was set up; `settings.options` returns to
    // them before pass 2.
    PassSettings base_options;
    // Defined as absolute symbols at every pass start (-D definitions).
    std::vector<std::pair<std::string, std::int64_t>> predefined_symbols;
    // Names of every EQUR statement of the source (unique under ASCII case
    // folding).
    std::vector<std::string_view> equr_names;
    // OPT INCONCE: the names include expansion read under the rule, and
    // whether the source itself is one; every pass starts from them.
    bool include_once_initial_flag = false;
    std::optional<NameSet> include_once_initial;
    // The files the assembly read: include expansion's, then the passes'.
    // Not an input but a record of the whole assembly, which every run adds
    // to and hands on.
    std::set<std::string, std::less<>> dependencies;
};

// The settings in force, which directives change as a pass runs and each
// pass starts again from the assembly's setup.
struct AssemblySettings {
    // The target CPU, its units and FPU, the dialect, the size
    // optimisations and the output flags. CPU directives change them.
    PassSettings options;
    Dialect dialect = Dialect::Vasm;
    // Targets saved by PUSHCPU, one packed word each (pack_cpu_target).
    std::vector<std::uint64_t> cpu_stack;
    // The program-header flag word that PRGFLAGS sets. Not reset between
    // passes: the final pass sets it again as the first did.
    std::uint32_t program_flags = 0;
    // Evaluation flag byte; contexts built from the state add bit 0x0004.
    std::uint8_t eval_flags = 0;
    // OPT INCONCE: include each file once.
    bool include_once_mode = false;
    // OPSYN synonyms: new mnemonic to the one it stands for.
    OpsynAliasMap opsyn_aliases;
};

// What the passes build of the program: sections, symbols, macros and
// labels, string definitions, register equates and the object header's
// records. Pass 2 builds on pass 1's symbols; a new run starts from the
// symbols the last one computed.
struct AssemblyModel {
    SectionState sections;
    SymbolTable symbols;
    MacroTable macros;
    // The last global label: the scope under which local labels are qualified.
    std::string global_scope;
    // Scratch buffer for qualified local names: no lifetime of its own, kept
    // here so its room is reused.
    std::string qualify_buffer;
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
    // Numeric local-label definitions of this pass with their tape entries.
    std::vector<NumericLabelRecord> numeric_labels;
    // What the source declares for the object file's header records: the
    // module name (MODULE) and the comment text (COMMENT).
    std::optional<std::string> module_name;
    std::optional<std::string> source_comment;
    // An Mwc source selected TEXT, DATA or BSS by a plain section directive;
    // the l.out header then gives the text size in its second text slot.
    bool mwc_section_directive_seen = false;
    // The include-once names included so far in this pass.
    std::optional<NameSet> include_once_names;
    // The register equates executed in this pass.
    std::vector<std::pair<std::string, std::uint8_t>> register_equates;
    // The RS, SO and FO structure counters (__RS, __SO, __FO).
    std::array<std::int64_t, 3> structure_counters{};
    // The source holds an OPSYN statement, or one has run.
    bool has_opsyn = false;
};

// Where the pass running is: the text being executed, the open frames and
// expansions, the statement ordinal. A pass begins with no frame open and
// the ordinal at zero; the rest returns to its start as each expansion,
// repeat or replacement ends.
struct PassProgress {
    // The text being executed (an expansion's while one runs).
    std::string_view current_text;
    // Open macro, repeat and loop frames, and the ordinal of the next
    // top-level statement.
    std::vector<ExpansionFrame> frames;
    std::uint64_t top_ordinal = 0;
    // Set while alignment-like statements record their size as a decision.
    bool recording = false;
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
    // Set while a statement re-parsed from its line is handed to execution,
    // which then runs it without parsing the line again.
    bool running_replacement = false;
};

// The layout of a run: what pass 1 records on the tape and in its
// decisions, what relaxation converged on, and what pass 2 is held to.
// A new run starts from an empty record but for the converged sizes and
// numeric labels of the last one.
struct LayoutRecord {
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
    // The layout pass 2 must reproduce, taken when relaxation converged (the
    // symbols in the table's walk order), and the symbols pass 2 left.
    std::vector<NumericLabelRecord> converged_numeric_labels;
    std::vector<SymbolWalkEntry> converged_symbol_layout;
    std::vector<SymbolLayoutEntry> symbol_layout;
    std::vector<std::uint32_t> converged_section_sizes;
    // Set when pass 2 took other value-dependent decisions than pass 1: the
    // run is repeated with the symbols it computed.
    bool rerun_requested = false;
};

// What the callers of the passes capture of the final pass or of the host.
struct PassCaptures {
    // Rows of the final pass for listings, snapshots and summaries, while
    // cycle costing is asked for.
    std::optional<CycleCapture> cycle_capture;
    // Set up by mixed 680x0 + DSP56000 assembly to learn what the host knows
    // at its frontier label or checkpoints.
    std::optional<FrontierCapture> frontier_capture;
};

// The mutable record of one 680x0 assembly, in parts by lifetime: a new
// run keeps the inputs and the caches and starts the progress afresh.
struct PassState {
    RunInputs inputs;
    AssemblySettings settings;
    AssemblyModel model;
    PassProgress progress;
    LayoutRecord layout;
    // Jumps, exits, budgets, outcomes, included files and line rows.
    ExecutionControl control;
    // Pass 1's definitions for replay, and the deferred REPT counts.
    DefinitionJournal journal;
    PassCaptures captures;
    // The shortcuts' record (the bytes of instructions that pass 1 already
    // encoded in their final form, for the final pass to emit again ...)
    // and the steps that reach them.
    ShortcutPart shortcuts;
};

// The view of the state the encoders take, for the statement running now.
inline EncodeTarget encode_target_of(PassState& state) {
    EncodeTarget target{state.model.sections, state.model.symbols, state.settings.options,
                        state.layout.tape, state.layout.relaxed_sizes,
                        state.progress.current_text, std::nullopt};
    if (state.progress.expansion_depth != 0) {
        target.expansion_line =
            ExprSpan{state.progress.expansion_anchor_start, state.progress.expansion_anchor_end};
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
