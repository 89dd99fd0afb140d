#include "asm-core/src/fast/typed_pass.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "680x0/src/decode/disassembler.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/schedule.hpp"
#include "asm-core/src/isa/availability.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/isa/typed_entries.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/isa/lowering.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;

// Whether an instruction statement is encoded here rather than by the
// statement executor. A line that register aliases, a synonym or a macro of
// its name may turn into something else keeps the executor's steps.
bool typed_encoding_applies(const PassState& state, const Statement& statement) {
    const auto* fields = body_payload<InstructionBody>(statement.body);
    if (fields == nullptr || !state.model.register_equates.empty() ||
        !state.inputs.equr_names.empty() || !state.settings.opsyn_aliases.empty()) {
        return false;
    }
    if (find_macro(state.model.macros, fields->mnemonic)) return false;
    return !statement.head().present() || !find_macro(state.model.macros, statement.head().text);
}

bool cuts_reorder_run(InstructionClass value) noexcept {
    switch (value) {
    case InstructionClass::Bra:
    case InstructionClass::Bsr:
    case InstructionClass::Bcc:
    case InstructionClass::Dbcc:
    case InstructionClass::Jmp:
    case InstructionClass::Jsr:
    case InstructionClass::Rts:
    case InstructionClass::Rtr:
    case InstructionClass::Rte:
    case InstructionClass::Rtd: return true;
    default: return false;
    }
}

// Registers, (An), (An)+, -(An), (d16,An), (d8,An,Xn), absolute addresses
// and immediates.
bool reorderable_operand(const Operand& operand) noexcept {
    const auto kind = static_cast<unsigned>(operand.kind());
    return kind <= static_cast<unsigned>(OperandKind::Indexed) ||
           (kind >= static_cast<unsigned>(OperandKind::AbsoluteShort) &&
            kind <= static_cast<unsigned>(OperandKind::Immediate));
}

void report_synthetic_instruction(PassState& state, const IrInstruction& record,
                                  Diagnostics& sink) {
    report(sink, ReportLevel::Error, WarningCategory::Internal,
           {state.inputs.file_name, record.span_start, record.span_end},
           "internal error: synthetic instruction could not be encoded by the typed path");
}

// After an instruction the typed entry encoded at `location` / `offset`:
// its cycle note and, in Alcyon, the mark of where it starts.
void note_typed_instruction(PassState& state, std::uint32_t location, std::uint32_t offset) {
    note_instruction_cycles(state, location, offset);
    note_alcyon_instruction_start(state, offset);
}

// A record that lowering made without a statement: only a typed entry can
// encode it.
void reencode_synthetic(PassState& state, const IrInstruction& record, Diagnostics& sink) {
    even_align_before_code(state, record.span_start, record.span_end, true, sink);
    count_statement(state);
    const std::uint32_t location = current_location(state.model.sections);
    const std::uint32_t offset = section_offset(state.model.sections);
    EvalContext context = make_encode_context(state, true);
    const std::optional<TypedAnswer> answer =
        encode_typed_for_target(state.settings.options.cpu, record, encode_target_of(state),
                                context, sink, state.inputs.file_name);
    if (answer == TypedAnswer::Encoded) {
        note_typed_instruction(state, location, offset);
    } else {
        report_synthetic_instruction(state, record, sink);
    }
}

// A branch (BRA, BSR, Bcc) to a label of the section it stands in, or a
// JSR or JMP that the size optimisations turn into one, with no size or .W
// written: by the final pass the layout has fixed the label's value, so the
// displacement is a subtraction, and the form follows from the written
// size, the size optimisations and the layout's word-form record as the
// branch encoder picks it. Only where the encoder would emit the same bytes
// without a message, make no relocation and read nothing else.
struct LabelBranch {
    const Expr* target = nullptr;  // the label's name
    std::uint8_t cc = 0;           // as branch_cc_for_key gives it
    bool jump = false;
};
struct LabelBranchWords {
    std::array<std::uint16_t, 2> words{};
    std::uint8_t count = 0;
};

}  // namespace

// Named, as the memos pass 1 keeps for its drops hold them (DropChecks).
namespace typed_words {

// The condition and the jump mark of a branch to a label spelled with the
// upper-case `key`, of class `value`: what the encoders dispatch on, after
// the same suffix check. None for a word of any other class.
struct BranchWord {
    std::uint8_t cc = 0;
    bool jump = false;
};

std::optional<BranchWord> label_branch_word(InstructionClass value, std::uint64_t key) {
    const bool jump = value == InstructionClass::Jsr || value == InstructionClass::Jmp;
    if (!jump && value != InstructionClass::Bra && value != InstructionClass::Bsr &&
        value != InstructionClass::Bcc) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> cc;
    if (!jump) {
        cc = branch_cc_for_key(key);
    } else if (key == mnemonic_literal("JSR") || key == mnemonic_literal("JMP")) {
        cc = key == mnemonic_literal("JSR") ? 1 : 0;
    }
    if (!cc || fold_suffixed_key(key)) {
        return std::nullopt;
    }
    return BranchWord{*cc, jump};
}

}  // namespace typed_words

using typed_words::BranchWord;
using typed_words::label_branch_word;

namespace {

// Whether the settings let any line be a branch to a label: ColdFire takes
// the statement path; the Gas dialect and linker relaxation read more of
// the target than its value; a string definition of the name is read by
// the evaluator. None of these changes within a run of instructions.
bool label_branch_settings(const PassState& state) {
    const PassSettings& options = state.settings.options;
    if (options.cpu == m68k::CpuKind::ColdFire || options.dialect == Dialect::Gas ||
        options.relax != 0) {
        return false;
    }
    const SymbolTable& symbols = state.model.symbols;
    return !symbols.shared_definitions ||
           lock_definitions(symbols.shared_definitions)->string_definitions.empty();
}

// Whether a branch (a jump when `jump`) to the name may be written as a
// branch to a label of the current section, as far as the state tells
// before the name is looked up.
bool label_target_allowed(const PassState& state, bool jump, std::string_view name) {
    // An imported name turns into a relocation.
    const SymbolTable& symbols = state.model.symbols;
    if (!symbols.imported.empty() && contains_name(symbols.imported, name)) {
        return false;
    }
    // A jump compares section numbers, which stop at the 65,532nd named
    // section; the label's own section is the same test below that.
    const SectionState& sections = state.model.sections;
    return !(jump && sections.current_named && *sections.current_named >= 0xF000);
}

// Whether `symbol` is a label of the current section that a branch may
// read the value of.
bool label_of_current_section(const PassState& state, const Symbol* symbol) {
    if (symbol == nullptr || symbol->pending_export) {
        return false;
    }
    const SymSection current = current_sym_section(state.model.sections);
    return symbol->section.kind == current.kind &&
           (current.kind != SymSectionKind::Named || symbol->section.index == current.index);
}

// What the one operand of a line of a branch word, of the written size
// `size`, reads before its label: none for an operand of another shape. A
// raw image resolves only names that other objects could give (imports)
// apart: a label of the line's own section reads as it does for an object.
std::optional<LabelBranch> label_branch_operand(const PassState& state, BranchWord word,
                                                std::optional<m68k::OpSize> size,
                                                const Operand& operand) {
    if ((size && *size != m68k::OpSize::Word) ||
        (word.jump &&
         !has_size_opt(state.settings.options.size_opt_flags, SizeOpt::JumpToBranch)) ||
        operand.kind() != OperandKind::Absolute || operand.long_written()) {
        return std::nullopt;
    }
    const Expr& expr = *bare_expression(operand);
    if (expr.kind() != ExprKind::Symbol) {
        return std::nullopt;
    }
    if (!label_target_allowed(state, word.jump, expr.name())) {
        return std::nullopt;
    }
    return LabelBranch{&expr, word.cc, word.jump};
}

// The same for a line: none unless it has one operand.
std::optional<LabelBranch> label_branch_line(const PassState& state, BranchWord word,
                                             const InstructionLine& line) {
    if (line.operands.size() != 1) {
        return std::nullopt;
    }
    return label_branch_operand(state, word, line.size, line.operands[0]);
}

// What the line reads before its label: none for any other line.
std::optional<LabelBranch> label_branch_of(const PassState& state, InstructionClass value,
                                           const InstructionLine& line) {
    const std::optional<BranchWord> word =
        label_branch_word(value, upper_mnemonic_key(line.mnemonic));
    if (!word || !label_branch_settings(state)) {
        return std::nullopt;
    }
    return label_branch_line(state, *word, line);
}

// The words of a branch of the written size `size` (to the statement
// after it when `follows`) to `symbol` (the label's entry, or null) at the
// current location, after `held` bytes that are still to be emitted before
// it; none where the encoder decides otherwise or reports.
std::optional<LabelBranchWords> label_branch_words_for(const PassState& state,
                                                       const LabelBranch& branch,
                                                       std::optional<m68k::OpSize> size,
                                                       bool follows, const Symbol* symbol,
                                                       std::uint32_t held);

// The same for a line, which holds the size and the mark.
std::optional<LabelBranchWords> label_branch_words(const PassState& state,
                                                   const LabelBranch& branch,
                                                   const InstructionLine& line,
                                                   const Symbol* symbol, std::uint32_t held) {
    return label_branch_words_for(state, branch, line.size, line.target_follows != 0, symbol,
                                  held);
}

std::optional<LabelBranchWords> label_branch_words_for(const PassState& state,
                                                       const LabelBranch& branch,
                                                       std::optional<m68k::OpSize> size,
                                                       bool follows, const Symbol* symbol,
                                                       std::uint32_t held) {
    if (!label_of_current_section(state, symbol)) {
        return std::nullopt;
    }
    // As the location and offset read once the held bytes are emitted.
    const auto location =
        static_cast<std::uint32_t>(current_section_pc(state.model.sections) + held);
    const auto offset = static_cast<std::uint32_t>(section_offset(state.model.sections) + held);
    const std::int64_t d = std::int64_t{symbol->value} - std::int64_t{location} - 2;
    const bool word_reach = d >= -32768 && d <= 32767;
    if (branch.jump && !word_reach) {
        return std::nullopt;  // the jump keeps its own form
    }
    const PassSettings& options = state.settings.options;
    const bool bsr = branch.cc == 1;
    // The layout's word-form record counts only for a branch of no written
    // size that is not a BSR to the statement after it.
    const bool word_record =
        !size && !(bsr && follows) &&
        relaxed_size_entry(state, current_dest_key(state.model.sections), offset) != nullptr;
    const BranchFormChoice choice = choose_branch_form({
        .displacement = d,
        .written = size ? BranchWritten::Word : BranchWritten::None,
        .bsr = bsr,
        .target_follows = follows,
        .word_record = word_record,
        .final_pass = true,
        .short_opt = has_size_opt(options.size_opt_flags, SizeOpt::ShortBranches),
        .nop_opt = has_size_opt(options.size_opt_flags, SizeOpt::BranchToNextAsNop),
        .forward_short = options.opt_forward_branches != 0,
        .long_escape = branch_byte_ff_is_long(options.cpu),
    });
    const auto opcode = static_cast<std::uint16_t>(0x6000 | branch.cc << 8);
    switch (choice.shape) {
    case BranchShape::Short:
        return LabelBranchWords{
            {static_cast<std::uint16_t>(opcode | (static_cast<std::uint64_t>(d) & 0xFF)), 0}, 1};
    case BranchShape::Word:
        if (!word_reach) {
            return std::nullopt;  // the encoder reports the distance
        }
        return LabelBranchWords{
            {opcode, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d))}, 2};
    case BranchShape::Nop: break;
    }
    return std::nullopt;  // a NOP: the encoder writes it
}

void emit_label_branch_words(SectionState& sections, const LabelBranchWords& branch) {
    for (std::uint8_t k = 0; k < branch.count; ++k) {
        emit_word(sections, branch.words[k]);
    }
}

// Emits the line as a branch to a label and returns true, or emits nothing
// and returns false (a reference to the name is noted either way, as the
// encoder notes it again).
bool emit_label_branch(PassState& state, InstructionClass value, const InstructionLine& line) {
    const std::optional<LabelBranch> branch = label_branch_of(state, value, line);
    if (!branch) {
        return false;
    }
    const std::optional<LabelBranchWords> words =
        label_branch_words(state, *branch, line,
                           note_symbol_reference(state.model.symbols, branch->target->name()), 0);
    if (!words) {
        return false;
    }
    emit_label_branch_words(state.model.sections, *words);
    return true;
}

}  // namespace

namespace typed_words {

// What a run of kept bytes asks of an instruction word, found once per
// spelling: its class, whether the target has the class, and the branch
// to a label it may stand for. Keyed by the spelling's bytes as written
// and the written size (a source writes few words, most of them often); an
// entry made for another target is made again.
class RunWordMemo {
public:
    struct Facts {
        std::optional<InstructionClass> value;
        bool class_available = false;
        std::optional<BranchWord> branch;
    };

    const Facts& facts(std::string_view mnemonic, std::optional<m68k::OpSize> size,
                       m68k::CpuKind cpu, MnemonicClassMemo& classes) {
        const std::uint64_t key = mnemonic_key(mnemonic);
        const std::uint8_t size_number = size ? static_cast<std::uint8_t>(*size) : no_size;
        const Slot& slot = slots_[home_of(key, size_number)];
        if (key != 0 && slot.key == key && slot.size == size_number && slot.cpu == cpu) {
            return slot.facts;
        }
        return fill(key, size_number, mnemonic, size, cpu, classes);
    }

private:
    static std::size_t home_of(std::uint64_t key, std::uint8_t size_number) noexcept {
        return static_cast<std::size_t>(((key ^ size_number) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    // Past the first slot: the probe, and a word met for the first time.
    [[gnu::noinline]] const Facts& fill(std::uint64_t key, std::uint8_t size_number,
                                        std::string_view mnemonic,
                                        std::optional<m68k::OpSize> size, m68k::CpuKind cpu,
                                        MnemonicClassMemo& classes) {
        if (key == 0) {
            scratch_ = find(mnemonic, size, cpu, classes);
            return scratch_;
        }
        const std::size_t home = home_of(key, size_number);
        for (std::size_t probe = 0; probe < probe_limit; ++probe) {
            Slot& slot = slots_[(home + probe) % slot_count];
            if (slot.key == key && slot.size == size_number) {
                if (slot.cpu != cpu) {
                    slot.cpu = cpu;
                    slot.facts = find(mnemonic, size, cpu, classes);
                }
                return slot.facts;
            }
            if (slot.key == 0) {
                slot = {key, size_number, cpu, find(mnemonic, size, cpu, classes)};
                return slot.facts;
            }
        }
        scratch_ = find(mnemonic, size, cpu, classes);
        return scratch_;
    }

    static Facts find(std::string_view mnemonic, std::optional<m68k::OpSize> size,
                      m68k::CpuKind cpu, MnemonicClassMemo& classes) {
        Facts facts;
        facts.value = classes.classify(mnemonic, size);
        if (facts.value) {
            facts.class_available = class_available(cpu, mnemonic, *facts.value);
            facts.branch = label_branch_word(*facts.value, upper_mnemonic_key(mnemonic));
        }
        return facts;
    }

    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        std::uint8_t size = 0;  // the written size's number, or no_size
        m68k::CpuKind cpu = m68k::CpuKind::M68000;
        Facts facts;
    };
    static constexpr std::size_t slot_count = 64;
    static constexpr std::size_t probe_limit = 4;
    static constexpr std::uint8_t no_size = 0xFF;
    std::array<Slot, slot_count> slots_{};
    Facts scratch_;
};

}  // namespace typed_words

using typed_words::RunWordMemo;

namespace {

// The bytes of a run, gathered for one append to the section: the room is
// kept from run to run and filled without a vector's insert.
class RunBytes {
public:
    void clear() noexcept { used_ = 0; }
    std::size_t size() const noexcept { return used_; }
    std::span<const std::uint8_t> bytes() const noexcept { return {room_.data(), used_}; }

    // Most appends are an instruction's few bytes: copied one by one,
    // without a call.
    void append(std::span<const std::uint8_t> more) {
        if (more.size() > room_.size() - used_) {
            grow(more.size());
        }
        std::uint8_t* to = room_.data() + used_;
        if (more.size() <= short_copy) {
            for (std::size_t k = 0; k < more.size(); ++k) {
                to[k] = more[k];
            }
        } else {
            std::memcpy(to, more.data(), more.size());
        }
        used_ += more.size();
    }

    void append_word(std::uint16_t word) {
        if (2 > room_.size() - used_) {
            grow(2);
        }
        room_[used_] = static_cast<std::uint8_t>(word >> 8);
        room_[used_ + 1] = static_cast<std::uint8_t>(word);
        used_ += 2;
    }

private:
    static constexpr std::size_t short_copy = 16;

    [[gnu::noinline]] void grow(std::size_t more) {
        room_.resize(std::max(2 * room_.size(), used_ + more + 256));
    }

    std::vector<std::uint8_t> room_;
    std::size_t used_ = 0;
};

// The execution steps of a run's statements, charged against the room the
// pass's budget leaves when the run starts and handed to the pass in one
// sum (settle) before anything else may read the count: a statement is
// admitted exactly when try_admit_statement_execution would admit it at
// its turn, a run having no frames open.
class RunSteps {
public:
    explicit RunSteps(const PassState& state) noexcept { take_room(state); }

    bool admit(const Statement& statement) noexcept {
        const std::uint64_t steps = statement_cost(statement.start, statement.end);
        if (steps > room_) {
            return false;
        }
        room_ -= steps;
        spent_ += steps;
        ++admitted_;
        return true;
    }
    // Whether `steps` more would be admitted.
    bool fits(std::uint64_t steps) const noexcept { return steps <= room_; }
    // `count` statements whose steps come to `steps`, all or none.
    bool admit_all(std::uint64_t steps, std::uint64_t count) noexcept {
        if (steps > room_) {
            return false;
        }
        room_ -= steps;
        spent_ += steps;
        admitted_ += count;
        return true;
    }

    // Hands the charges to the pass, whose count is then as the statements
    // admitted one by one leave it, and takes the room anew.
    void settle(PassState& state) noexcept {
        ExecutionControl& control = state.control;
        control.execution_steps += spent_;
        control.executed_statements += admitted_;
        spent_ = 0;
        admitted_ = 0;
        take_room(state);
    }

private:
    void take_room(const PassState& state) noexcept {
        const ExecutionControl& control = state.control;
        const std::uint64_t allowance = base_execution_steps + control.source_steps;
        room_ = control.statement_budget_exceeded || control.execution_steps > allowance
                    ? 0
                    : allowance - control.execution_steps;
    }

    std::uint64_t room_ = 0;
    std::uint64_t spent_ = 0;
    std::uint64_t admitted_ = 0;
};

// What a run shares among its statements: the word memo, the bytes, the
// step charges, whether the settings let a line be a branch to a label
// (asked once, at the first line of a branch word) and whether any macro
// is defined.
struct KeptRun {
    MnemonicClassMemo& classes;
    RunWordMemo& words;
    RunBytes& bytes;
    RunSteps& steps;
    std::optional<bool> branch_settings;
    // Whether any macro is defined: the statements of a run define none,
    // so a run without macros asks for no name.
    bool macros = true;
};

// Within a run of kept bytes: a branch to a label (see label_branch_of)
// without a label of its own, after the bytes before it, with what the
// final pass does for it otherwise (its count, its execution steps, and,
// when it starts the run, the alignment before code, which has nothing to
// do inside a run). Its words join
// the run's bytes, which the run emits at once: the branch reads the
// location as those bytes would leave it. True when it was added; false,
// with nothing done, when it takes the ordinary steps.
bool emit_run_branch(PassState& state, std::size_t at, const InstructionFields& fields,
                     KeptRun& run, bool first, Diagnostics& sink) {
    const Statement& statement = state.inputs.statements[at];
    // The shape label_branch_of asks for first, as it is the cheapest to
    // read: most lines that are not branches fail here.
    if (fields.operands.size() != 1 || fields.operands[0].kind() != OperandKind::Absolute ||
        statement.head().present() || !statement.labels().empty() ||
        (run.macros && find_macro(state.model.macros, fields.mnemonic))) {
        return false;
    }
    const m68k::CpuKind cpu = state.settings.options.cpu;
    const RunWordMemo::Facts& word =
        run.words.facts(fields.mnemonic, fields.size(), cpu, run.classes);
    if (!word.value || !word.branch) {
        return false;
    }
    if (!run.branch_settings) {
        run.branch_settings = label_branch_settings(state);
    }
    if (!*run.branch_settings) {
        return false;
    }
    const InstructionLine line = instruction_line_of(fields, statement);
    const std::optional<LabelBranch> branch = label_branch_line(state, *word.branch, line);
    // The reading stands at the statement's entry, if it has one: the run
    // asked for its kept bytes just now (has_settled_entry). A top-level
    // line whose one operand is an absolute address needs no second parse
    // while no EQUR name exists: that operand neither disagrees with its
    // text nor can hide an alias (instruction_needs_reparse).
    const bool top_level = state.progress.expansion_depth == 0 && state.inputs.equr_names.empty();
    if (!branch || !word.class_available || !operands_available(cpu, line.operands) ||
        settled_of(state).read_statement ==
            static_cast<std::int64_t>(at) + settled_of(state).index_shift ||
        (!top_level && instruction_needs_reparse(state, line))) {
        return false;
    }
    // Looked up without a mark: the reference is noted only once the
    // statement runs here.
    Symbol* symbol = lookup_symbol(state.model.symbols, branch->target->name());
    const std::optional<LabelBranchWords> words = label_branch_words(
        state, *branch, line, symbol, static_cast<std::uint32_t>(run.bytes.size()));
    if (!words ||
        !section_fits(current_section(state.model.sections),
                      run.bytes.size() + 2u * words->count) ||
        !run.steps.admit(statement)) {
        return false;
    }
    count_statement(state);
    if (first) {
        // From the even location the run starts at, this moves nothing:
        // the words found above stand.
        run.steps.settle(state);
        even_align_before_code(state, statement.start, statement.end, true, sink);
    }
    note_reference_to(state.model.symbols, *symbol);
    for (std::uint8_t k = 0; k < words->count; ++k) {
        run.bytes.append_word(words->words[k]);
    }
    return true;
}

// Emits the bytes pass 1 kept for the statements from `first` on, for as
// long as each is an instruction that the typed path takes and whose
// bytes it would emit without a message, with one append for each stretch
// between labels; the rest of what the final pass does for such a
// statement (its count, its execution steps, its labels) is done here too.
// A branch to a label among them is written in its turn (emit_run_branch).
// The run ends before `limit`, where dropped statements come first.
// Returns the number of statements done: none when the statement at
// `first` takes the ordinary steps.
std::size_t emit_kept_run(PassState& state, std::size_t first, std::size_t limit,
                          MnemonicClassMemo& classes, RunWordMemo& words,
                          StatementFileSelector& files, RunBytes& bytes, Diagnostics& sink) {
    // Kept byte counts are even: from an even location on, the even
    // alignment before code has something to do for none of them.
    if (current_location(state.model.sections) % 2 != 0) {
        return 0;
    }
    const std::span<const Statement> statements = state.inputs.statements;
    const m68k::CpuKind cpu = state.settings.options.cpu;
    RunSteps steps(state);
    KeptRun run{classes, words, bytes, steps, std::nullopt, macro_count(state.model.macros) != 0};
    bytes.clear();
    const std::int64_t shift = settled_of(state).index_shift;
    std::size_t at = first;
    for (; at < limit; ++at) {
        const Statement& statement = statements[at];
        const auto* fields = body_payload<InstructionBody>(statement.body);
        if (fields == nullptr) {
            break;
        }
        const std::span<const std::uint8_t> kept =
            next_settled_bytes(state, static_cast<std::int64_t>(at) + shift);
        if (kept.empty()) {
            // A branch between kept bytes joins the run, and so may one
            // that starts it.
            if (!emit_run_branch(state, at, *fields, run, at == first, sink)) {
                break;
            }
            continue;
        }
        const Label& head = statement.head();
        if ((run.macros && (find_macro(state.model.macros, fields->mnemonic) ||
                            (head.present() && find_macro(state.model.macros, head.text)))) ||
            !section_fits(state.model.sections.text, bytes.size() + kept.size())) {
            break;
        }
        const RunWordMemo::Facts& word = words.facts(fields->mnemonic, fields->size(), cpu, classes);
        if (!word.value || !word.class_available || !operands_available(cpu, fields->operands) ||
            !steps.admit(statement)) {
            break;
        }
        count_statement(state);
        if (at == first) {
            steps.settle(state);
            even_align_before_code(state, statement.start, statement.end, true, sink);
        }
        if (head.present() || !statement.labels().empty()) {
            // The labels take the location after the bytes before them,
            // and report under the statement's own file.
            emit_word_run(state.model.sections, bytes.bytes());
            bytes.clear();
            files.select(statement);
            steps.settle(state);
            bind_statement_labels(state, statement, true, sink);
        }
        bytes.append(kept);
    }
    steps.settle(state);
    if (at == first) {
        return 0;
    }
    emit_word_run(state.model.sections, bytes.bytes());
    state.layout.pending_tape_alignment.present = 0;
    return at - first;
}

// A dropped branch (see DroppedBranch), after the `bytes` not yet emitted:
// its words join them, as emit_run_branch adds a branch to a run, with the
// checks that depend on the state made now. False, with nothing done, where
// the branch would take other steps.
bool add_dropped_branch(PassState& state, const DroppedBranch& branch,
                        std::vector<std::uint8_t>& bytes, std::optional<bool>& settings) {
    SymbolTable& symbols = state.model.symbols;
    // The name keeps its record for the life of the table; the entry may
    // have gone since (an assignment taken back), as a lookup would find.
    FlatNameMap<Symbol>::Record& record = symbols.symbols.record(branch.target);
    if (!settings) {
        settings = label_branch_settings(state);
    }
    if (!*settings || !label_target_allowed(state, branch.jump, record.name())) {
        return false;
    }
    Symbol* symbol = record.present ? &record.value : nullptr;
    const std::optional<LabelBranchWords> words = label_branch_words_for(
        state, LabelBranch{nullptr, branch.cc, branch.jump},
        branch.word_size ? std::optional(m68k::OpSize::Word) : std::nullopt,
        /*follows=*/false, symbol, static_cast<std::uint32_t>(bytes.size()));
    if (!words ||
        !section_fits(current_section(state.model.sections), bytes.size() + 2u * words->count)) {
        return false;
    }
    note_reference_to(symbols, *symbol);
    for (std::uint8_t k = 0; k < words->count; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(words->words[k] >> 8));
        bytes.push_back(static_cast<std::uint8_t>(words->words[k]));
    }
    return true;
}

// The label of a dropped statement (see DroppedLabel), after the `bytes`
// before it, which go to the section first: it takes the location they
// leave, and reports under the statement's own file, as a run of kept bytes
// binds a statement's labels. False, with nothing bound, where the label
// would take other steps.
bool bind_dropped_label(PassState& state, const DroppedLabel& record,
                        std::vector<std::uint8_t>& bytes, StatementFileSelector& files,
                        Diagnostics& sink) {
    const std::string_view name = state.inputs.source_text.substr(record.start, record.name_size);
    if ((macro_count(state.model.macros) != 0 && find_macro(state.model.macros, name)) ||
        !section_fits(current_section(state.model.sections), bytes.size())) {
        return false;
    }
    emit_word_run(state.model.sections, bytes);
    bytes.clear();
    Label label;
    label.text = name;
    label.start = record.start;
    label.end = record.start + record.name_size + record.tail;
    label.local = record.local ? 1 : 0;
    label.kind = record.exported ? LabelKind::DoubleColon : LabelKind::Plain;
    // The statement starts at its label and ends past it.
    files.select_span(label.start, label.end);
    bind_head_label(state, label, true, sink);
    return true;
}

// The labels of dropped runs are bound in the order of the source, each
// with a search of the symbol table, whose index a large source holds
// outside the cache: the search for the label `label_lead` records ahead
// is started while the statements before it are written.
constexpr std::size_t label_lead = 4;

void prefetch_dropped_label(const PassState& state, const ChunkedList<DroppedLabel, 12>& labels,
                            std::size_t at) {
    if (at >= labels.size()) {
        return;
    }
    const DroppedLabel& record = labels[at];
    // A local label is searched for under its qualified name.
    if (!record.local &&
        std::size_t{record.start} + record.name_size <= state.inputs.source_text.size()) {
        state.model.symbols.symbols.prefetch(
            state.inputs.source_text.substr(record.start, record.name_size));
    }
}

// A statement made again from a record, run as the final pass runs any
// statement that is not an instruction. False where the pass halts at it.
bool run_remade_statement(PassState& state, const Statement& statement,
                          StatementFileSelector& files, Diagnostics& sink) {
    files.select(statement);
    execute_statement(state, statement, true, sink);
    end_settled_statement(settled_of(state));
    return !execution_halted(state) && !settled_of(state).released_needed;
}

// What a dropped run works in, kept from one run to the next: the bytes
// not yet emitted, and the equate statement that dropped equates are made
// again in (one statement, its fields set anew for each).
struct DroppedRunRoom {
    std::vector<std::uint8_t> bytes;
    Statement equate{make_body(EquateBody{}), Label{}, 0, 0};
    Statement data{make_body(DataConstantsBody{
                       ExprList::made_in_place(1, [](std::size_t) { return Expr(); }), {}}),
                   Label{}, 0, 0};
};

// A dropped equate (see DroppedEquate), after the bytes before it, which
// go to the section first: the statement is made again and runs as the
// final pass runs any statement that is not an instruction. False where
// the record does not fit the text or the pass halts at it.
bool run_dropped_equate(PassState& state, const DroppedEquate& record, DroppedRunRoom& room,
                        StatementFileSelector& files, Diagnostics& sink) {
    const std::string_view text = state.inputs.source_text;
    const std::uint64_t end = std::uint64_t{record.start} + record.name_size + record.value_gap +
                              record.value_size + record.end_gap;
    if (end > text.size() ||
        !section_fits(current_section(state.model.sections), room.bytes.size())) {
        return false;
    }
    emit_word_run(state.model.sections, room.bytes);
    room.bytes.clear();
    const std::uint32_t value_start = record.start + record.name_size + record.value_gap;
    Statement& statement = room.equate;
    EquateBody& body = *body_payload<EquateBody>(statement.body);
    body.set_name(text.substr(record.start, record.name_size));
    body.value = Expr::integer(record.value, {value_start, value_start + record.value_size});
    statement.start = record.start;
    statement.end = static_cast<std::uint32_t>(end);
    return run_remade_statement(state, statement, files, sink);
}

// The same for a dropped DC (see DroppedData).
bool run_dropped_data(PassState& state, const DroppedData& record, DroppedRunRoom& room,
                      StatementFileSelector& files, Diagnostics& sink) {
    const std::string_view text = state.inputs.source_text;
    const std::uint64_t name_start = std::uint64_t{record.start} + record.name_gap;
    const std::uint64_t end = name_start + record.name_size + record.end_gap;
    if (end > text.size() ||
        !section_fits(current_section(state.model.sections), room.bytes.size())) {
        return false;
    }
    emit_word_run(state.model.sections, room.bytes);
    room.bytes.clear();
    Statement& statement = room.data;
    DataConstantsBody& body = *body_payload<DataConstantsBody>(statement.body);
    const auto from = static_cast<std::uint32_t>(name_start);
    body.items[0] = Expr::symbol(text.substr(from, record.name_size),
                                 {from, from + record.name_size});
    body.size = record.size == DroppedData::none_written
                    ? OptionalSize{}
                    : OptionalSize{static_cast<m68k::OpSize>(record.size)};
    statement.start = record.start;
    statement.end = static_cast<std::uint32_t>(end);
    return run_remade_statement(state, statement, files, sink);
}

// The statement index of the record at `cursor` of a dropped run's list
// of records, or `end` where none is left before it.
template <typename Records>
std::int64_t next_record_at(const Records& records, std::size_t cursor, std::int64_t end) {
    return cursor < records.size() ? std::min<std::int64_t>(records[cursor].statement, end) : end;
}

// A dropped call (see DroppedCall), before its bytes: what the call does
// besides them, as its expansion would run from the memo's text as a
// settled list. False, with nothing done, where the expansion would take
// other steps or be refused.
bool count_dropped_call(PassState& state, const DroppedCall& call) {
    MacroTable& macros = state.model.macros;
    ExecutionControl& control = state.control;
    if (state.progress.expansion_depth != 0 || !state.progress.frames.empty() ||
        control.expansion_exhausted || macros.expansion_overflow || macros.nesting_depth != 0 ||
        state.progress.expansion_bytes + call.text_size >
            expansion_budget_for(state.inputs.source_text.size())) {
        return false;
    }
    PassDecision counted;
    counted.kind = decision_iteration;
    counted.first = macros.invocation_counter;
    ++macros.invocation_counter;
    macros.nested_expansions = 0;
    append_decision(state, true, counted);
    state.progress.expansion_bytes += call.text_size;
    control.executed_statements += call.statements;
    return true;
}

// A dropped REPT (see DroppedRepeat), before its bytes: what the REPT does
// besides them, as its iterations would run its body as a settled list.
// False, with nothing done, where it would run otherwise or not at all.
bool count_dropped_repeat(PassState& state, const DroppedRepeat& repeat) {
    ExecutionControl& control = state.control;
    if (state.progress.expansion_depth != 0 || !state.progress.frames.empty() ||
        control.expansion_exhausted || state.model.macros.expansion_overflow ||
        repeat.iterations == 0) {
        return false;
    }
    state.model.macros.invocation_counter += repeat.iterations - 1u;
    control.executed_statements += std::uint64_t{repeat.iterations} * repeat.statements;
    return true;
}

// The statements of a dropped run (see DroppedRun): each did nothing in
// pass 1 but keep its bytes in the text section or, for a branch to a
// label, what the final pass writes from its record alone, so what a run of
// kept bytes does for a statement without a label is all there is to do
// for them: the count, the execution steps and the bytes. The kept bytes
// are read under the indexes the list had before they were taken out.
// False when anything stands in the way (no bytes for one of them, settings
// that changed, no room, a branch that would take other steps): then only
// an assembly with every statement kept can tell what they would do.
bool emit_dropped_run(PassState& state, const DroppedRun& run, std::size_t position,
                      DroppedRunRoom& room, StatementFileSelector& files, Diagnostics& sink) {
    std::vector<std::uint8_t>& bytes = room.bytes;
    if (current_location(state.model.sections) % 2 != 0) {
        return false;
    }
    SettledEncodings& settled = settled_of(state);
    const std::int64_t first = static_cast<std::int64_t>(position) + settled.index_shift;
    const std::int64_t end = first + run.count;
    // The equates and DCs of the run count and charge their steps as they
    // run: the run charges the rest at once, once all of them are seen to
    // fit.
    const ChunkedList<DroppedEquate, 12>& equates = settled.dropped_equates;
    const ChunkedList<DroppedData, 12>& data = settled.dropped_data;
    std::uint64_t remade_steps = 0;
    std::uint32_t remade_count = 0;
    for (std::size_t k = settled.next_dropped_equate;
         k < equates.size() && equates[k].statement < end; ++k) {
        const DroppedEquate& equate = equates[k];
        if (equate.statement < first) {
            return false;
        }
        remade_steps += statement_cost(equate.start, equate.start + equate.name_size +
                                                         equate.value_gap + equate.value_size +
                                                         equate.end_gap);
        ++remade_count;
    }
    for (std::size_t k = settled.next_dropped_data; k < data.size() && data[k].statement < end;
         ++k) {
        const DroppedData& item = data[k];
        if (item.statement < first) {
            return false;
        }
        remade_steps += statement_cost(
            item.start, item.start + item.name_gap + item.name_size + item.end_gap);
        ++remade_count;
    }
    RunSteps steps(state);
    if (remade_steps > run.steps || !steps.fits(run.steps) ||
        !steps.admit_all(run.steps - remade_steps, run.count - remade_count)) {
        return false;
    }
    steps.settle(state);
    // From an even location this only sets the section's flags: it has no
    // place to report at, and needs none.
    even_align_before_code(state, 0, 0, true, sink);
    // Emitted in stretches: a run may hold most of a source's lines.
    constexpr std::size_t stretch_bytes = std::size_t{1} << 14;
    bytes.clear();
    const ChunkedList<DroppedBranch, 12>& branches = settled.dropped_branches;
    const ChunkedList<DroppedLabel, 12>& labels = settled.dropped_labels;
    // The index of the next dropped statement with a label (`end` when none
    // is left in the run).
    const auto next_label = [&] { return next_record_at(labels, settled.next_dropped_label, end); };
    std::int64_t label_at = next_label();
    // The same for the next dropped equate.
    const auto next_equate = [&] {
        return next_record_at(equates, settled.next_dropped_equate, end);
    };
    std::int64_t equate_at = next_equate();
    // And for the next dropped DC.
    const auto next_data = [&] { return next_record_at(data, settled.next_dropped_data, end); };
    std::int64_t data_at = next_data();
    // And for the next dropped call.
    const ChunkedList<DroppedCall, 13>& calls = settled.dropped_calls;
    const auto next_call = [&] { return next_record_at(calls, settled.next_dropped_call, end); };
    // And for the next dropped REPT.
    const ChunkedList<DroppedRepeat, 13>& repeats = settled.dropped_repeats;
    const auto next_repeat = [&] {
        return next_record_at(repeats, settled.next_dropped_repeat, end);
    };
    // Both kinds are the entry of their own bytes: they are looked for as
    // one.
    std::int64_t call_at = next_call();
    std::int64_t repeat_at = next_repeat();
    std::int64_t counted_at = std::min(call_at, repeat_at);
    // Asked once, at the run's first branch: nothing in a run changes it.
    std::optional<bool> branch_settings;
    for (std::int64_t index = first; index < end;) {
        if (equate_at == index) {
            if (!run_dropped_equate(state, equates[settled.next_dropped_equate], room, files,
                                    sink)) {
                return false;
            }
            ++settled.next_dropped_equate;
            equate_at = next_equate();
            ++index;
            continue;
        }
        if (data_at == index) {
            if (!run_dropped_data(state, data[settled.next_dropped_data], room, files, sink)) {
                return false;
            }
            ++settled.next_dropped_data;
            data_at = next_data();
            ++index;
            continue;
        }
        if (label_at == index) {
            if (!bind_dropped_label(state, labels[settled.next_dropped_label], bytes, files,
                                    sink)) {
                return false;
            }
            const bool alone = labels[settled.next_dropped_label].alone;
            ++settled.next_dropped_label;
            label_at = next_label();
            prefetch_dropped_label(state, labels, settled.next_dropped_label + label_lead - 1);
            if (alone) {
                ++index;
                continue;
            }
        }
        if (counted_at == index) {
            // A call's or a REPT's bytes are its own entry, after its label.
            const bool call = call_at == index;
            if (!(call ? count_dropped_call(state, calls[settled.next_dropped_call])
                       : count_dropped_repeat(state, repeats[settled.next_dropped_repeat])) ||
                take_settled_stretch(state, index, index + 1, bytes, stretch_bytes) !=
                    index + 1) {
                return false;
            }
            if (call) {
                ++settled.next_dropped_call;
                call_at = next_call();
            } else {
                ++settled.next_dropped_repeat;
                repeat_at = next_repeat();
            }
            counted_at = std::min(call_at, repeat_at);
            ++index;
            continue;
        }
        const std::int64_t stop = std::min({label_at, equate_at, data_at, counted_at});
        if (stop <= index) {
            return false;  // a record of a statement before the run
        }
        const std::int64_t after = take_settled_stretch(state, index, stop, bytes, stretch_bytes);
        if (after < 0) {
            return false;
        }
        if (after > index) {
            index = after;
            continue;
        }
        // A dropped statement without kept bytes is the next branch.
        if (settled.next_dropped_branch >= branches.size() ||
            !add_dropped_branch(state, branches[settled.next_dropped_branch], bytes,
                                branch_settings)) {
            return false;
        }
        ++settled.next_dropped_branch;
        ++index;
    }
    if (!section_fits(current_section(state.model.sections), bytes.size())) {
        return false;
    }
    emit_word_run(state.model.sections, bytes);
    bytes.clear();
    for (std::uint32_t k = remade_count; k < run.count; ++k) {
        count_statement(state);
    }
    state.layout.pending_tape_alignment.present = 0;
    settled.index_shift += run.count;
    return true;
}

// The bytes the final pass will hold in text, data and bss, reserved when
// the pass resets its sections: pass 1 held `released_bytes` of a section
// that ended at its own size, and the layout moved that end to the
// converged size; the bytes move with it where the zeros still pending at
// the end are the same. Reserving pass 1's count alone left a section the
// layout grew one doubling short, holding twice its bytes through the pass.
void size_final_sections(PassState& state) {
    const std::vector<std::uint32_t>& converged = state.layout.converged_section_sizes;
    SectionState& sections = state.model.sections;
    const std::array<Section*, 3> builtins{&sections.text, &sections.data, &sections.bss};
    for (std::size_t at = 0; at < builtins.size() && at < converged.size(); ++at) {
        Section& section = *builtins[at];
        if (section.released_bytes == 0) {
            continue;
        }
        const std::int64_t bytes = std::int64_t{section.released_bytes} +
                                   std::int64_t{converged[at]} -
                                   std::int64_t{section_pc(section)};
        section.released_bytes =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, 0, converged[at]));
    }
}

}  // namespace

struct DropChecks::Memos {
    MnemonicClassMemo classes;
    RunWordMemo words;
};

DropChecks::DropChecks() : memos_(std::make_unique<Memos>()) {}
DropChecks::~DropChecks() = default;

void DropChecks::begin_part(const PassState& state) {
    branch_settings_ = label_branch_settings(state);
    far_at_ = 0;
}

bool DropChecks::class_held(const PassState& state, const InstructionFields& fields) {
    const m68k::CpuKind cpu = state.settings.options.cpu;
    const RunWordMemo::Facts& word =
        memos_->words.facts(fields.mnemonic, fields.size(), cpu, memos_->classes);
    // Operands given back are none to ask about.
    return word.value && word.class_available &&
           (fields.operands.empty() || operands_available(cpu, fields.operands));
}

std::optional<DroppedBranch> DropChecks::branch(const PassState& state,
                                                const Statement& statement) {
    // A branch to the statement after it may become nothing at all, which
    // only the ordinary steps write: it stays.
    const auto* fields = body_payload<InstructionBody>(statement.body);
    if (fields == nullptr || statement.has_labels() || !fields->operands.holds(1) ||
        fields->operands[0].kind() != OperandKind::Absolute || fields->target_follows() != 0 ||
        !branch_settings_) {
        return std::nullopt;
    }
    // The far ones were noted in the order they ran, as they are asked for.
    const std::vector<const Statement*>& far = settled_of(state).far_branches;
    while (far_at_ < far.size() && std::less<>()(far[far_at_], &statement)) {
        ++far_at_;
    }
    if (far_at_ < far.size() && far[far_at_] == &statement) {
        return std::nullopt;
    }
    const RunWordMemo::Facts& word = memos_->words.facts(
        fields->mnemonic, fields->size(), state.settings.options.cpu, memos_->classes);
    if (!word.value || !word.branch || !word.class_available ||
        !operands_available(state.settings.options.cpu, fields->operands)) {
        return std::nullopt;
    }
    const std::optional<m68k::OpSize> size = fields->size();
    const std::optional<LabelBranch> branch =
        label_branch_operand(state, *word.branch, size, fields->operands[0]);
    if (!branch) {
        return std::nullopt;
    }
    // A label defined already, in the branch's section: a name defined
    // later (or never, for another object to give) keeps its statement.
    const FlatNameMap<Symbol>& symbols = state.model.symbols.symbols;
    const std::optional<std::uint32_t> target =
        symbols.find_present_reference(branch->target->name());
    const Symbol* symbol = target ? &symbols.record(*target).value : nullptr;
    if (!label_of_current_section(state, symbol) || !symbol->defined_this_pass) {
        return std::nullopt;
    }
    return DroppedBranch{*target,
                         word.branch->cc,
                         word.branch->jump,
                         size.has_value()};
}

std::optional<DroppedEquate> DropChecks::equate(const PassState& state,
                                                const Statement& statement, std::int64_t index) {
    const auto* body = body_payload<EquateBody>(statement.body);
    if (body == nullptr || statement.has_labels() || body->is_reg != 0 ||
        body->value.kind() != ExprKind::Int || index < 0 ||
        index > std::numeric_limits<std::uint32_t>::max() ||
        body->value.int_value() < std::numeric_limits<std::int32_t>::min() ||
        body->value.int_value() > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    // The name starts the statement, and the number's span lies after it,
    // within the statement.
    const std::string_view text = state.inputs.source_text;
    const std::string_view name = body->name();
    const ExprSpan span = body->value.span;
    const std::uint64_t name_end = std::uint64_t{statement.start} + name.size();
    if (text.size() > std::numeric_limits<std::uint32_t>::max() || name.empty() ||
        name.size() > std::numeric_limits<std::uint8_t>::max() || statement.start > text.size() ||
        name.data() != text.data() + statement.start || statement.end > text.size() ||
        span.start < name_end || span.start - name_end > std::numeric_limits<std::uint8_t>::max() ||
        span.end <= span.start || span.end - span.start > std::numeric_limits<std::uint8_t>::max() ||
        statement.end < span.end ||
        statement.end - span.end > std::numeric_limits<std::uint8_t>::max()) {
        return std::nullopt;
    }
    DroppedEquate record;
    record.statement = static_cast<std::uint32_t>(index);
    record.start = statement.start;
    record.name_size = static_cast<std::uint8_t>(name.size());
    record.value_gap = static_cast<std::uint8_t>(span.start - name_end);
    record.value_size = static_cast<std::uint8_t>(span.end - span.start);
    record.end_gap = static_cast<std::uint8_t>(statement.end - span.end);
    record.value = static_cast<std::int32_t>(body->value.int_value());
    return record;
}

std::optional<DroppedData> DropChecks::data(const PassState& state, const Statement& statement,
                                            std::int64_t index) {
    const auto* body = body_payload<DataConstantsBody>(statement.body);
    if (body == nullptr || statement.has_labels() || body->items.size() != 1 ||
        body->items[0].kind() != ExprKind::Symbol || index < 0 ||
        index > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    // The name stands in the text as the item's span says, within the
    // statement.
    const std::string_view text = state.inputs.source_text;
    const Expr& item = body->items[0];
    const std::string_view name = item.name();
    const ExprSpan span = item.span;
    if (text.size() > std::numeric_limits<std::uint32_t>::max() || name.empty() ||
        name.size() > std::numeric_limits<std::uint16_t>::max() || span.start > text.size() ||
        name.data() != text.data() + span.start || span.end != span.start + name.size() ||
        span.start < statement.start ||
        span.start - statement.start > std::numeric_limits<std::uint8_t>::max() ||
        statement.end < span.end ||
        statement.end - span.end > std::numeric_limits<std::uint8_t>::max() ||
        statement.end > text.size()) {
        return std::nullopt;
    }
    DroppedData record;
    record.statement = static_cast<std::uint32_t>(index);
    record.start = statement.start;
    record.name_size = static_cast<std::uint16_t>(name.size());
    record.name_gap = static_cast<std::uint8_t>(span.start - statement.start);
    record.end_gap = static_cast<std::uint8_t>(statement.end - span.end);
    // Words and longs only: the bytes of a run stay even, as the kept bytes
    // after them expect.
    if (body->size && *body->size != m68k::OpSize::Word && *body->size != m68k::OpSize::Long) {
        return std::nullopt;
    }
    record.size = body->size ? static_cast<std::uint8_t>(*body->size) : DroppedData::none_written;
    return record;
}

std::optional<DroppedLabel> DropChecks::label(const PassState& state, const Statement& statement,
                                              std::int64_t index) {
    const Label& head = statement.head();
    if (!head.present() || !statement.labels().empty() || head.start != statement.start ||
        statement.start >= statement.end) {
        return std::nullopt;
    }
    // The record finds the name in the source text, which outlives the
    // passes, at the token's start.
    const std::string_view text = state.inputs.source_text;
    const std::string_view name = head.text;
    if (name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max() ||
        text.size() > std::numeric_limits<std::uint32_t>::max() || head.start > text.size() ||
        name.data() != text.data() + head.start || name.size() > text.size() - head.start ||
        head.end < head.start + name.size() ||
        head.end - head.start - name.size() > std::numeric_limits<std::uint8_t>::max() ||
        index < 0 || index > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    // A label that names a macro takes other steps in the final pass.
    if (macro_count(state.model.macros) != 0 && find_macro(state.model.macros, name)) {
        return std::nullopt;
    }
    DroppedLabel record;
    record.statement = static_cast<std::uint32_t>(index);
    record.start = head.start;
    record.name_size = static_cast<std::uint16_t>(name.size());
    record.tail = static_cast<std::uint8_t>(head.end - head.start - name.size());
    record.local = head.local != 0;
    record.exported = head.kind == LabelKind::DoubleColon;
    return record;
}

bool kept_runs_apply(const PassState& state) {
    return !state.settings.options.timing_hook && state.settings.dialect != Dialect::Alcyon &&
           !state.captures.frontier_capture && !state.progress.recording &&
           state.progress.frames.empty() && state.model.register_equates.empty() &&
           state.inputs.equr_names.empty() && state.settings.opsyn_aliases.empty();
}

bool reorder_eligible(const PassState& state, const IrInstruction& record) {
    const SectionState& sections = state.model.sections;
    if (sections.current_named || sections.current_builtin != BuiltinSection::Text) return false;
    if (!record.is_instruction || record.statement == nullptr) return false;
    const Statement& statement = *record.statement;
    if (statement.kind() != StatementKind::Instruction || statement.head().present()) return false;
    for (const Label& label : statement.labels()) {
        if (label.present()) return false;
    }
    if (cuts_reorder_run(record.instruction_class)) return false;
    const auto& operands = body_payload<InstructionBody>(statement.body)->operands;
    return !operands.empty() && std::ranges::all_of(operands, reorderable_operand);
}

void reencode_instruction(PassState& state, const IrInstruction& record, Diagnostics& sink) {
    if (record.statement == nullptr) {
        reencode_synthetic(state, record, sink);
        return;
    }
    const Statement& statement = *record.statement;
    // Only the kept bytes stand for operands given back: any other path
    // needs the assembly run again with them.
    if (!typed_encoding_applies(state, statement)) {
        if (operands_given_back(state, statement)) {
            settled_of(state).released_needed = true;
            return;
        }
        execute_statement(state, statement, true, sink);
        return;
    }
    if (!admit_statement_execution(state, statement.start, statement.end, sink)) {
        return;
    }
    // The executor's steps of a plain instruction, in its order: the
    // statement counter, the even alignment before code, the labels.
    count_statement(state);
    even_align_before_code(state, statement.start, statement.end, true, sink);
    // Most instructions carry no label, and binding none reads nothing.
    if (statement.head().present() || !statement.labels().empty()) {
        bind_statement_labels(state, statement, true, sink);
    }

    const InstructionLine line =
        instruction_line_of(*body_payload<InstructionBody>(statement.body), statement);
    const std::uint32_t location = current_location(state.model.sections);
    const std::uint32_t offset = section_offset(state.model.sections);
    // Bytes pass 1 already made final take the steps an encoded record
    // takes after its encoding. Operands were given back only where bytes
    // were kept: most statements that come here (branches) have no entry.
    if (has_settled_entry(state, statement)) {
        if (emit_settled_instruction(state, statement)) {
            check_instruction_availability(state.settings.options.cpu, line,
                                           record.instruction_class, sink, state.inputs.file_name);
            note_typed_instruction(state, location, offset);
            state.layout.pending_tape_alignment.present = 0;
            return;
        }
        if (operands_given_back(state, statement)) {
            settled_of(state).released_needed = true;
            return;
        }
    } else {
        assert(!operands_given_back(state, statement));
    }
    std::optional<TypedAnswer> answer;
    // A line the parser may have read with a register alias unresolved is
    // parsed again by the statement path.
    if (!instruction_needs_reparse(state, line)) {
        if (emit_label_branch(state, record.instruction_class, line)) {
            // Its one operand is an absolute address, which every 680x0
            // has: only the class can be reported.
            if (!m68k::is_class_available(record.instruction_class, state.settings.options.cpu)) {
                check_instruction_availability(state.settings.options.cpu, line,
                                               record.instruction_class, sink,
                                               state.inputs.file_name);
            }
            note_typed_instruction(state, location, offset);
            state.layout.pending_tape_alignment.present = 0;
            // Without labels it changed nothing but the section's bytes: the
            // settings confirmed for the kept bytes still hold after it.
            if (!statement.head().present() && statement.labels().empty()) {
                settled_of(state).settled_running = true;
            }
            return;
        }
        // The entries complete the record where a form reads more than
        // its class; branches and jumps read only the statement.
        EvalContext context = make_encode_context(state, true);
        answer = encode_typed_line(state.settings.options.cpu, record, line,
                                   encode_target_of(state), context, sink, state.inputs.file_name);
    }
    if (answer == TypedAnswer::Encoded) {
        check_instruction_availability(state.settings.options.cpu, line, record.instruction_class,
                                       sink, state.inputs.file_name);
        note_typed_instruction(state, location, offset);
    } else {
        // Alignment and labels are done; the rest of the statement path
        // runs on its own, so nothing is aligned, bound or decided twice.
        if (process_instruction_statement(state, line, true, sink)) {
            note_alcyon_instruction_start(state, offset);
        }
    }
    state.layout.pending_tape_alignment.present = 0;
}

void flush_pairing_runs(PassState& state, PairingRuns& runs) {
    std::vector<PairingRun>& entries = runs.entries;
    if (entries.size() < 2) {
        entries.clear();
        return;
    }
    Section& text = state.model.sections.text;
    const m68k::CpuKind cpu = state.settings.options.cpu;
    const std::uint32_t first = entries.front().offset;
    const std::uint32_t size = entries.front().size;
    const std::uint32_t end = entries.back().offset + entries.back().size;
    if (end > text.bytes.size()) {
        // The run's bytes are read and written in place.
        text.bytes.resize(static_cast<std::size_t>(text.bytes.size()) + text.pending, 0);
        text.pending = 0;
    }
    std::vector<m68k::DecodedInstruction>& decoded = runs.decoded;
    decoded.clear();
    for (const PairingRun& entry : entries) {
        const std::span<const std::uint8_t> bytes(text.bytes.data() + entry.offset, entry.size);
        decoded.push_back(m68k::decode_emitted_instruction(bytes, entry.offset, cpu, false));
    }
    const std::span<const std::size_t> order = runs.scheduler.schedule(decoded, cpu);
    bool moved = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        moved = moved || order[k] != k;
    }
    if (moved) {
        std::vector<std::uint8_t>& saved = runs.saved;
        saved.assign(text.bytes.begin() + first, text.bytes.begin() + end);
        for (std::size_t k = 0; k < order.size(); ++k) {
            std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(order[k] * size), size,
                        text.bytes.begin() + static_cast<std::ptrdiff_t>(first + k * size));
        }
        // Listings and summaries report the bytes as written.
        restate_reordered_rows(state, order, size, runs.before);
    }
    entries.clear();
}

void run_typed_pass(PassState& state, Diagnostics& sink) {
    size_final_sections(state);
    begin_statement_pass(state, true);
    begin_settled_reading(settled_of(state));
    const PassSettings& base = state.inputs.base_options;
    // The bytes never depend on whether a report is asked for: a capture
    // follows the reordered runs (see flush_pairing_runs).
    const bool reorder = base.reorder != 0 && base.pic == 0;
    const bool capturing = state.captures.cycle_capture.has_value();
    PairingRuns runs;
    MnemonicClassMemo classes;
    RunWordMemo words;
    StatementFileSelector files(state);
    RunBytes kept_run;
    const std::span<const Statement> statements = state.inputs.statements;
    // Dropped runs are emitted where they stood, as kept runs are.
    const ChunkedList<DroppedRun, 12>& dropped = settled_of(state).dropped;
    DroppedRunRoom dropped_room;
    const auto runs_apply = [&] { return !reorder && !capturing && kept_runs_apply(state); };
    std::size_t next_drop = 0;
    settled_of(state).index_shift = 0;
    settled_of(state).next_dropped_branch = 0;
    settled_of(state).next_dropped_label = 0;
    settled_of(state).next_dropped_equate = 0;
    settled_of(state).next_dropped_data = 0;
    settled_of(state).next_dropped_call = 0;
    settled_of(state).next_dropped_repeat = 0;
    const auto emit_drops_before = [&](std::size_t at) {
        if (next_drop < dropped.size() && dropped[next_drop].position == at) {
            if (!runs_apply() ||
                !emit_dropped_run(state, dropped[next_drop], at, dropped_room, files, sink)) {
                settled_of(state).released_needed = true;
                return false;
            }
            ++next_drop;
        }
        return true;
    };
    // Each statement is lowered as its turn comes: a record list of the
    // whole program would stand beside the statements for the whole pass.
    for (std::size_t at = 0; at < statements.size(); ++at) {
        if (!emit_drops_before(at)) {
            break;
        }
        // A run of kept bytes reports nothing but what its labels may: only
        // those choose their statement's file.
        if (runs_apply()) {
            const std::size_t limit =
                next_drop < dropped.size() ? dropped[next_drop].position : statements.size();
            if (const std::size_t done =
                    emit_kept_run(state, at, limit, classes, words, files, kept_run, sink)) {
                at += done - 1;
                continue;
            }
        }
        const Statement& statement = statements[at];
        // Only the class first: the bytes of most instructions were made
        // final in pass 1, and only an encoding reads the rest.
        const IrInstruction record = classify_statement(statement, classes);
        if (record.statement != nullptr) {
            files.select(*record.statement);
        }
        if (reorder && reorder_eligible(state, record)) {
            const Section& text = state.model.sections.text;
            const std::uint32_t start = section_pc(text);
            const std::size_t relocations = text.relocs.size();
            const PositionSnapshot position =
                capturing ? snapshot_position(state.model.sections) : PositionSnapshot{};
            reencode_instruction(state, record, sink);
            const std::uint32_t size = section_pc(text) - start;
            std::vector<PairingRun>& entries = runs.entries;
            const bool joins = text.relocs.size() == relocations && size != 0 &&
                               (entries.empty() || (size == entries.front().size &&
                                                    start == entries.back().offset + entries.back().size));
            // A run's rows are the last ones of the capture when it is
            // flushed: the flush comes before this statement's row.
            if (!joins) flush_pairing_runs(state, runs);
            if (text.relocs.size() == relocations && size != 0) {
                if (capturing && entries.empty())
                    runs.before = state.captures.cycle_capture->previous;
                entries.push_back({start, size});
            }
            if (capturing) capture_cycle_row(state, *record.statement, position);
        } else {
            if (!runs.entries.empty()) {
                flush_pairing_runs(state, runs);
            }
            const PositionSnapshot start =
                capturing ? snapshot_position(state.model.sections) : PositionSnapshot{};
            if (record.is_instruction) {
                reencode_instruction(state, record, sink);
            } else if (record.statement != nullptr) {
                if (operands_given_back(state, *record.statement)) {
                    settled_of(state).released_needed = true;
                    break;
                }
                execute_statement(state, *record.statement, true, sink);
            }
            if (capturing && record.statement != nullptr) {
                capture_cycle_row(state, *record.statement, start);
            }
        }
        end_settled_statement(settled_of(state));
        if (execution_halted(state) || settled_of(state).released_needed) {
            break;
        }
    }
    if (!execution_halted(state) && !settled_of(state).released_needed) {
        emit_drops_before(statements.size());
    }
    flush_pairing_runs(state, runs);
    files.restore();
}

}  // namespace asm_core
