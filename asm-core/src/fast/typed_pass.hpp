#pragma once

// The record-driven final pass: the statements lowered once into
// instruction records, every instruction record encoded through the typed
// entry of the target, every other statement (and whatever a typed entry
// hands back) through the statement executor. With --opt-reorder, runs of
// independent straight-line instructions of one size in the text section
// are rewritten in the order the pairing scheduler picks.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/isa/lowering.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"
#include "680x0/src/schedule.hpp"

namespace asm_core {

// One instruction encoded into the text section; the entries of a run lie
// back to back and share the size of the first.
struct PairingRun {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// The final pass on the typed path.
void run_typed_pass(PassState& state, Diagnostics& sink);

// What pass 1 run while the source is parsed asks of a top-level statement
// it has just run before taking it out of the list, answered from memos of
// the words met.
class DropChecks {
public:
    DropChecks();
    DropChecks(const DropChecks&) = delete;
    DropChecks& operator=(const DropChecks&) = delete;
    ~DropChecks();

    // Before the statements of a part: what the settings allow of branches.
    void begin_part(const PassState& state);
    // Whether the target has the instruction's class and operands, which
    // the final pass reports otherwise.
    bool class_held(const PassState& state, const InstructionFields& fields);
    // The record the final pass can write the statement from, when it is a
    // branch to a label without a label of its own, whose label is defined
    // already in the branch's section and whose words the final pass would
    // write as it writes such a branch in a run of kept bytes; none
    // otherwise.
    std::optional<DroppedBranch> branch(const PassState& state, const Statement& statement);
    // The record the final pass can bind the labels of an instruction
    // statement at `index` (as the kept bytes count it) from: one label,
    // written as the statement's first token, whose name stands there in
    // the source text and names no macro; none otherwise.
    // The record the final pass can make an equate statement at `index`
    // again from (see DroppedEquate); none for any other statement.
    static std::optional<DroppedEquate> equate(const PassState& state, const Statement& statement,
                                               std::int64_t index);
    // The same for a DC statement (see DroppedData).
    static std::optional<DroppedData> data(const PassState& state, const Statement& statement,
                                           std::int64_t index);
    static std::optional<DroppedLabel> label(const PassState& state, const Statement& statement,
                                             std::int64_t index);

private:
    struct Memos;
    std::unique_ptr<Memos> memos_;
    bool branch_settings_ = false;
    // The next of the part's far branches (SettledEncodings::far_branches).
    std::size_t far_at_ = 0;
};

// Whether a run of statements with kept bytes may be emitted as one: with
// no cycle note, Alcyon start mark, frontier stop or layout record to make
// per statement, and no register alias or synonym to turn a line into
// something else.
bool kept_runs_apply(const PassState& state);

// One instruction record of the final pass.
void reencode_instruction(PassState& state, const IrInstruction& record, Diagnostics& sink);

// The run being collected, and what rewriting a run works in, kept from one
// run to the next.
struct PairingRuns {
    std::vector<PairingRun> entries;
    std::vector<m68k::DecodedInstruction> decoded;
    std::vector<std::uint8_t> saved;
    m68k::BlockScheduler scheduler;
    // With a cycle capture: the instruction met before the run, which the
    // first instruction of the rewritten run pairs with.
    std::optional<m68k::DecodedInstruction> before;
};

// Rewrites the collected run in the scheduler's order when that differs
// from the emitted one, and empties the list. Section size, relocations and
// labels stay as they are.
void flush_pairing_runs(PassState& state, PairingRuns& runs);

// Whether the record may join a reorder run: a label-free instruction of the
// text section with operands that are registers, simple memory forms,
// absolute addresses or immediates, and no branch, jump or return.
bool reorder_eligible(const PassState& state, const IrInstruction& record);

}  // namespace asm_core
