/*
 * Tests the block scheduler from its parts up to whole blocks. Raw bytes are disassembled into
 * DecodedInstruction values, from which come the bonus for two neighbours, the registers and
 * memory an instruction touches, and finally an order given as indices into the block. Hand-made
 * blocks pin single rules. Random blocks from RunMaker then go through schedule_block, a reused
 * BlockScheduler and the plain scheduler in the reference namespace, and the three orders must be
 * identical, ties included.
 */
#include "680x0/src/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "680x0/src/decode/disassembler.hpp"

namespace m68k {
namespace {

// Decodes as a 68000 at a fixed address even in cases for another processor; there the CPU kind
// reaches only the function under test.
DecodedInstruction decode_for_pairing(std::vector<std::uint8_t> bytes) {
    return disassemble_instruction(bytes, 0x1000, CpuKind::M68000, false);
}

// The shift count sits in bits 9 to 11. A word shift takes 6 + 2 * count cycles on the 68000, so
// 0xE548 takes 10 and 0xE348 takes 8, the total named in the table below as not pairing.
const std::vector<std::uint8_t> lsl_2_d0 = {0xE5, 0x48};
const std::vector<std::uint8_t> lsl_1_d0 = {0xE3, 0x48};
const std::vector<std::uint8_t> move_indexed_d2 = {0x34, 0x30, 0x10, 0x02};  // move.w 2(a0,d1.w),d2
const std::vector<std::uint8_t> move_d1_d2 = {0x34, 0x01};
const std::vector<std::uint8_t> exg_d0_d1 = {0xC1, 0x41};
const std::vector<std::uint8_t> dbra_d0 = {0x51, 0xC8, 0xFF, 0xFE};

TEST(PairBonus, PairsOnlyWhenTheTotalsLineUp) {
    struct PairBonusCase {
        std::string_view name;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> second;
        CpuKind cpu;
        std::uint32_t bonus;
    };
    // The bonus belongs to an ordered pair and to a processor: the same two instructions earn 4 on
    // the 68000 and 68010 but 0 on the 68020 and ColdFire.
    const std::vector<PairBonusCase> cases = {
        {"shift then indexed move", lsl_2_d0, move_indexed_d2, CpuKind::M68000, 4},
        {"the same on the 68010", lsl_2_d0, move_indexed_d2, CpuKind::M68010, 4},
        {"the same on the 68020", lsl_2_d0, move_indexed_d2, CpuKind::M68020, 0},
        {"the same on ColdFire", lsl_2_d0, move_indexed_d2, CpuKind::ColdFire, 0},
        {"shift total 8 does not pair", lsl_1_d0, move_d1_d2, CpuKind::M68000, 0},
        {"second without indexed operand", lsl_2_d0, move_d1_d2, CpuKind::M68000, 0},
        {"exg then dbra", exg_d0_d1, dbra_d0, CpuKind::M68000, 4},
        {"groups that never pair", move_d1_d2, lsl_2_d0, CpuKind::M68000, 0},
    };
    for (const PairBonusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_pair_bonus(decode_for_pairing(c.first), decode_for_pairing(c.second), c.cpu),
                  c.bonus);
    }
}

TEST(RegisterEffects, PcIndexedSourceReadsItsIndex) {
    // move.w tab(pc,d3.w),d1
    const RegisterEffects effects = register_effects(decode_for_pairing({0x32, 0x3B, 0x30, 0x00}));
    // Bit n stands for Dn here, so the index D3 is the only register read; the PC does not count.
    // D1 appears as written but not as read, although a word move keeps its upper half.
    EXPECT_EQ(effects.reads.bits, 1U << 3);
    EXPECT_EQ(effects.writes.bits, (1U << 1) | RegSet::ccr_bit);
    EXPECT_TRUE(effects.reads_memory);
    EXPECT_FALSE(effects.writes_memory);
}

TEST(ScheduleBlock, ReordersOnlyWhenDependenciesAllowAndPairingGains) {
    struct ScheduleCase {
        std::string_view name;
        std::vector<std::vector<std::uint8_t>> block;
        // Position k holds the program index of the instruction placed k-th, so {0, 2, 1} swaps
        // the last two.
        std::vector<std::size_t> order;
    };
    const std::vector<std::uint8_t> clr_d4 = {0x42, 0x44};
    const std::vector<std::uint8_t> clr_a0_indirect = {0x42, 0x50};
    const std::vector<std::uint8_t> move_indexed_a1_d3 = {0x36, 0x31, 0x10, 0x02};  // move.w 2(a1,d1.w),d3
    const std::vector<std::uint8_t> not_d2 = {0x46, 0x42};
    const std::vector<std::uint8_t> move_indexed_d2_index = {0x36, 0x30, 0x20, 0x02};  // move.w 2(a0,d2.w),d3
    // In the first reordered row the indexed move earns 4 after the shift and the clear earns
    // nothing, so the move goes second. All three write the condition codes, but nothing in the
    // block reads them, so those writes do not fix the order. In the two rows that give {1, 0, 2},
    // instruction 1 must precede 2, so the shift can only pair by moving between them.
    const std::vector<ScheduleCase> cases = {
        {"empty block", {}, {}},
        {"one instruction", {lsl_2_d0}, {0}},
        {"independent neighbours move up to pair", {lsl_2_d0, clr_d4, move_indexed_a1_d3}, {0, 2, 1}},
        // The memory write and the register write stay ahead of their
        // readers; only the free shift moves in between to pair.
        {"a memory write keeps a later read behind it",
         {lsl_2_d0, clr_a0_indirect, move_indexed_a1_d3},
         {1, 0, 2}},
        {"a register write keeps its reader behind it",
         {lsl_2_d0, not_d2, move_indexed_d2_index},
         {1, 0, 2}},
        {"not d0 then move d0,d1 stays", {{0x46, 0x40}, {0x32, 0x00}}, {0, 1}},
        {"clr (a0) then move (a1),d0 stays", {clr_a0_indirect, {0x30, 0x11}}, {0, 1}},
        {"no gain keeps program order", {move_d1_d2, clr_d4, {0x32, 0x00}}, {0, 1, 2}},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecodedInstruction> block;
        for (const auto& bytes : c.block) block.push_back(decode_for_pairing(bytes));
        EXPECT_EQ(schedule_block(block, CpuKind::M68000), c.order);
    }
}

// The scheduler as first written: every pair of instructions checked for a
// dependency, every ready instruction looked at for every placement. Slow
// and plain, it is the measure the scheduler's order is held to.
namespace reference {

// An edge means that its source must be placed before its target; in_degree counts the
// predecessors of each instruction.
struct Graph {
    std::vector<std::vector<std::size_t>> successors;
    std::vector<std::size_t> in_degree;

    explicit Graph(std::size_t n) : successors(n), in_degree(n, 0) {}

    // The self-edge test matters for an instruction that both reads and writes the condition
    // codes, such as ADDX: it would otherwise wait for itself and never become ready. A repeated
    // edge is dropped because the condition code pass may ask for one that the data pass already
    // made.
    void add_edge(std::size_t from, std::size_t to) {
        if (from == to) return;
        for (std::size_t existing : successors[from]) {
            if (existing == to) return;
        }
        successors[from].push_back(to);
        ++in_degree[to];
    }
};

// Adds an edge from i to a later j when j reads what i writes, or writes what i reads or writes.
// The condition codes are masked out here because so many instructions write them;
// add_condition_code_edges orders them by their readers instead.
void add_data_edges(const std::vector<RegisterEffects>& effects, Graph& graph) {
    const std::size_t n = effects.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RegSet writes_i = effects[i].writes.without_ccr();
        const RegSet reads_i = effects[i].reads.without_ccr();
        for (std::size_t j = i + 1; j < n; ++j) {
            const RegSet writes_j = effects[j].writes.without_ccr();
            const RegSet reads_j = effects[j].reads.without_ccr();
            bool depends = writes_i.intersects(reads_j) || (writes_i | reads_i).intersects(writes_j);
            // Memory counts as one location, with no comparison of addresses, so two reads are the
            // only memory accesses free to change places.
            if (effects[i].writes_memory) {
                depends = depends || effects[j].reads_memory || effects[j].writes_memory;
            } else if (effects[i].reads_memory && effects[j].writes_memory) {
                depends = true;
            }
            if (depends) graph.add_edge(i, j);
        }
    }
}

// Ties each reader of the condition codes to the nearest writer before it and keeps other writers
// from coming between. With writers at 0, 1 and 3 and a reader at 2, the edges are 1 to 2, 0 to 1
// and 2 to 3. These edges, like the data edges, run from a lower index to a higher one, so the
// graph has no cycle and program order is a valid schedule.
void add_condition_code_edges(const std::vector<RegisterEffects>& effects, Graph& graph) {
    const std::size_t n = effects.size();
    for (std::size_t r = 0; r < n; ++r) {
        if (!effects[r].reads.has_ccr()) continue;
        std::size_t writer = n;
        for (std::size_t k = r; k-- > 0;) {
            if (effects[k].writes.has_ccr()) {
                writer = k;
                break;
            }
        }
        // With no writer before it, the reader depends on codes from before the block, so later
        // writers must stay behind it.
        if (writer == n) {
            for (std::size_t v = r + 1; v < n; ++v) {
                if (effects[v].writes.has_ccr()) graph.add_edge(r, v);
            }
            continue;
        }
        graph.add_edge(writer, r);
        for (std::size_t v = 0; v < n; ++v) {
            if (v == writer || !effects[v].writes.has_ccr()) continue;
            if (v < r) graph.add_edge(v, writer);
            else graph.add_edge(r, v);
        }
    }
}

std::uint32_t order_bonus(std::span<const DecodedInstruction> block, const std::vector<std::size_t>& order,
                          CpuKind cpu) {
    std::uint32_t sum = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        sum += compute_pair_bonus(block[order[k - 1]], block[order[k]], cpu);
    }
    return sum;
}

// Greedy list scheduling: each step places the ready instruction with the highest bonus after the
// one just placed, then releases its successors. The result is a choice step by step, not a search
// for the best total, which is why it is weighed against program order at the end.
std::vector<std::size_t> schedule_block(std::span<const DecodedInstruction> block, CpuKind cpu) {
    const std::size_t n = block.size();
    std::vector<std::size_t> program_order(n);
    for (std::size_t i = 0; i < n; ++i) program_order[i] = i;
    if (n < 2) return program_order;
    std::vector<RegisterEffects> effects;
    for (const DecodedInstruction& instruction : block) effects.push_back(register_effects(instruction));
    Graph graph(n);
    add_data_edges(effects, graph);
    add_condition_code_edges(effects, graph);
    std::vector<std::size_t> heights(n, 0);
    // A height is the longest chain of edges below an instruction: a chain 0 to 1 to 2 gives 2, 1,
    // 0. Going backwards works because successors have higher indices and are finished first.
    for (std::size_t i = n; i-- > 0;) {
        if (graph.successors[i].empty()) continue;
        std::size_t highest = 0;
        for (std::size_t next : graph.successors[i]) highest = std::max(highest, heights[next]);
        heights[i] = 1 + highest;
    }
    std::vector<std::size_t> in_degree = graph.in_degree;
    std::vector<bool> scheduled(n, false);
    std::vector<std::size_t> order;
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t best = n;
        std::uint32_t best_bonus = 0;
        // Candidates are tried in program order and replaced only by a strictly better one, so
        // equal bonus and height leave the lowest index in place. The first step has no
        // predecessor, so height alone decides it. Since the graph has no cycle, some candidate is
        // ready at each step and best is a real index when it is pushed.
        for (std::size_t candidate = 0; candidate < n; ++candidate) {
            if (scheduled[candidate] || in_degree[candidate] != 0) continue;
            const std::uint32_t bonus =
                order.empty() ? 0 : compute_pair_bonus(block[order.back()], block[candidate], cpu);
            if (best == n || bonus > best_bonus ||
                (bonus == best_bonus && heights[candidate] > heights[best])) {
                best = candidate;
                best_bonus = bonus;
            }
        }
        order.push_back(best);
        scheduled[best] = true;
        for (std::size_t next : graph.successors[best]) --in_degree[next];
    }
    // An equal total is not enough to leave program order.
    if (order_bonus(block, order, cpu) > order_bonus(block, program_order, cpu)) return order;
    return program_order;
}

}  // namespace reference

// Instruction words of the shapes the scheduler meets: moves and ALU
// operations between registers and memory in every addressing form a run
// may hold, shifts, quick forms, flag setters and readers (Scc, NEGX, ADDX,
// ROXL), stack use (PEA, MOVEM, LINK), branches, and now and then any word
// at all. Register numbers come from the first `span` of each bank, so a
// small span makes dense dependencies and a large one sparse.
class RunMaker {
public:
    explicit RunMaker(std::uint32_t seed) : random_(seed) {}

    // Builds one instruction: the arms write the opcode word to bytes_ and queue its extension
    // words, which are appended after it, high byte first. span must be 1 to 8, since register
    // fields have three bits and pick divides by it. The result ends in padding, so the caller
    // must advance by the decoded length and not by the size of the vector.
    std::vector<std::uint8_t> instruction(unsigned span) {
        span_ = span;
        bytes_.clear();
        extension_.clear();
        const unsigned size = pick(3);       // byte, word, long in the ALU encoding
        const unsigned move_size = 1 + pick(3);  // byte, long, word in the MOVE encoding
        switch (pick(22)) {
        case 0:
        case 1:
        case 2: {
            // Source before destination, in separate statements: MOVE stores the source's
            // extension words first, and ea queues them as it is called.
            const unsigned source = ea(true);
            const unsigned dest = ea(false);
            // MOVE puts the destination's register before its mode.
            const unsigned dest_field = ((dest & 7) << 3) | (dest >> 3);
            // For move.w d1,d3 the destination 0x03 becomes field 0x18, and 0x3000 | 0x0600 | 0x01
            // gives 0x3601.
            word(0x0000U | (move_size << 12) | (dest_field << 6) | source);
            break;
        }
        case 3: word(0x7000U | (reg() << 9) | pick(256)); break;  // MOVEQ
        case 4:
        case 5: {  // ADD, SUB, AND, OR, CMP <ea>,Dn
            static constexpr unsigned bases[] = {0xD000, 0x9000, 0xC000, 0x8000, 0xB000};
            word(bases[pick(5)] | (reg() << 9) | (size << 6) | ea(true));
            break;
        }
        case 6: {  // ADD, SUB, AND, OR Dn,<ea>
            static constexpr unsigned bases[] = {0xD100, 0x9100, 0xC100, 0x8100};
            word(bases[pick(4)] | (reg() << 9) | (size << 6) | ea(false));
            break;
        }
        case 7:
        case 8:  // shifts and rotates of a data register by a count
            // A count of 8 is encoded as 0, hence the modulo. When bit 5 is set, the same field
            // names the register that holds the count, and it may then lie outside the span.
            word(0xE000U | ((1 + pick(8)) % 8 << 9) | (pick(2) << 8) | (size << 6) | (pick(2) << 5) |
                 (pick(4) << 3) | reg());
            break;
        case 9:  // ADDQ, SUBQ
            word(0x5000U | (pick(8) << 9) | (pick(2) << 8) | (size << 6) | ea(false));
            break;
        case 10: {  // NEGX, CLR, NEG, NOT, TST
            static constexpr unsigned bases[] = {0x4000, 0x4200, 0x4400, 0x4600, 0x4A00};
            word(bases[pick(5)] | (size << 6) | ea(false));
            break;
        }
        case 11: word(0x50C0U | (pick(16) << 8) | ea(false)); break;  // Scc (DBcc for An)
        case 12:  // ADDX, SUBX
            word((pick(2) != 0 ? 0xD100U : 0x9100U) | (reg() << 9) | (size << 6) | reg());
            break;
        case 13: {  // EXG
            static constexpr unsigned modes[] = {0xC140, 0xC148, 0xC188};
            word(modes[pick(3)] | (reg() << 9) | reg());
            break;
        }
        case 14: word(0x41C0U | (reg() << 9) | control_ea()); break;  // LEA
        case 15: word(0x4840U | control_ea()); break;                  // PEA
        case 16: {  // SWAP, EXT
            static constexpr unsigned bases[] = {0x4840, 0x4880, 0x48C0};
            word(bases[pick(3)] | reg());
            break;
        }
        case 17:  // MOVEM to -(A7) or from (A7)+
            word(pick(2) != 0 ? 0x48E7U : 0x4CDFU);
            extension_.push_back(static_cast<std::uint16_t>(random_()));
            break;
        case 18:  // BTST, CMPI and the other immediates
            if (pick(2) != 0) {
                word(0x0800U | ea(false));
                // The immediate comes before the address's extension words in the encoding, but ea
                // has already queued those, so it goes in at the front.
                extension_.insert(extension_.begin(), static_cast<std::uint16_t>(pick(32)));
            } else {
                word((pick(7) << 9) | (size << 6) | ea(false));
                const std::uint16_t immediate = static_cast<std::uint16_t>(random_());
                extension_.insert(extension_.begin(), immediate);
                if (size == 2) extension_.insert(extension_.begin(), immediate);
            }
            break;
        case 19: {  // branches, returns, NOP
            static constexpr unsigned words[] = {0x6002, 0x6702, 0x6104, 0x4E75, 0x4E71, 0x51C8};
            const unsigned chosen = words[pick(6)];
            // Only the DBcc word has a register in its low bits; in the short branches they belong
            // to the displacement.
            word(chosen == 0x51C8 ? chosen | reg() : chosen);
            if (chosen == 0x51C8) extension_.push_back(0xFFFE);
            break;
        }
        case 20:  // LINK, UNLK
            if (pick(2) != 0) {
                word(0x4E50U | reg());
                extension_.push_back(0xFFF8);
            } else {
                word(0x4E58U | reg());
            }
            break;
        default:  // any word at all
            word(static_cast<std::uint16_t>(random_()));
            for (int k = 0; k < 4; ++k) extension_.push_back(static_cast<std::uint16_t>(random_()));
            break;
        }
        for (std::uint16_t extension : extension_) {
            bytes_.push_back(static_cast<std::uint8_t>(extension >> 8));
            bytes_.push_back(static_cast<std::uint8_t>(extension));
        }
        // Room for what a random word may read.
        bytes_.resize(bytes_.size() + 10, 0);
        return bytes_;
    }

    // Gives 0 to count - 1; count must not be 0. The test draws from the same generator, so an
    // added draw changes all the blocks after it.
    unsigned pick(unsigned count) { return static_cast<unsigned>(random_() % count); }

private:
    unsigned reg() { return pick(span_); }

    void word(unsigned value) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }

    // Mode and register of an effective address, its extension words queued.
    unsigned ea(bool may_read_immediate) {
        const unsigned r = reg();
        switch (pick(may_read_immediate ? 10 : 9)) {
        case 0:
        case 1:
        case 2: return r;             // Dn
        case 3: return 0x08 | r;      // An
        case 4: return 0x10 | r;      // (An)
        case 5: return 0x18 | r;      // (An)+
        case 6: return 0x20 | r;      // -(An)
        case 7: return control_ea_with(r, pick(3));
        // The mask keeps the address even and clears bit 15, so the word is not sign-extended to
        // the top of memory.
        case 8: extension_.push_back(static_cast<std::uint16_t>(random_() & 0x7FFE)); return 0x38;  // abs.w
        default: extension_.push_back(static_cast<std::uint16_t>(pick(100))); return 0x3C;  // #imm
        }
    }

    // LEA and PEA take no register, postincrement or predecrement operand, so they draw from the
    // control forms alone.
    unsigned control_ea() { return control_ea_with(reg(), pick(3)); }

    unsigned control_ea_with(unsigned r, unsigned form) {
        if (form == 0) return 0x10 | r;
        if (form == 1) {
            extension_.push_back(static_cast<std::uint16_t>(pick(64) * 2));
            return 0x28 | r;  // (d16,An)
        }
        // Bit 15 picks an address or data register as index, bits 12 to 14 number it, and bit 11
        // picks its long or word form. The number comes from reg(), so index registers add to the
        // dependencies too.
        const unsigned index = (pick(2) << 15) | (reg() << 12) | (pick(2) << 11) | pick(64);
        extension_.push_back(static_cast<std::uint16_t>(index));
        return 0x30 | r;  // (d8,An,Xn)
    }

    std::mt19937 random_;
    unsigned span_ = 8;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint16_t> extension_;
};

TEST(ScheduleBlock, ChoosesTheOrderOfThePlainScheduler) {
    RunMaker maker(2026);
    constexpr unsigned spans[] = {1, 2, 3, 8};
    // The 68000 is listed twice and gets about half the runs. The choice steers the pairing only,
    // as the blocks are decoded as 68000 code.
    constexpr CpuKind cpus[] = {CpuKind::M68000, CpuKind::M68000, CpuKind::M68010, CpuKind::M68020};
    std::size_t reordered = 0;
    BlockScheduler reused;
    for (int run = 0; run < 1500; ++run) {
        // Every fifth run may reach 300 instructions and the others 40, so the reused scheduler
        // often meets a short block after a long one.
        const std::size_t length = 1 + maker.pick(run % 5 == 0 ? 300 : 40);
        const unsigned span = spans[maker.pick(4)];
        const CpuKind cpu = cpus[maker.pick(4)];
        std::vector<DecodedInstruction> block;
        std::uint32_t address = 0x1000;
        for (std::size_t k = 0; k < length; ++k) {
            const std::vector<std::uint8_t> bytes = maker.instruction(span);
            block.push_back(disassemble_instruction(bytes, address, CpuKind::M68000, false));
            address += block.back().raw_len;
        }
        SCOPED_TRACE(::testing::Message() << "run " << run << ", length " << length << ", span " << span);
        const std::vector<std::size_t> expected = reference::schedule_block(block, cpu);
        ASSERT_EQ(schedule_block(block, cpu), expected);
        // One scheduler for every run: what a longer run left must not
        // reach a shorter one.
        const std::span<const std::size_t> again = reused.schedule(block, cpu);
        ASSERT_EQ(std::vector<std::size_t>(again.begin(), again.end()), expected);
        // Counts the runs whose expected order is not ascending, that is, not program order.
        reordered += std::ranges::is_sorted(expected) ? 0 : 1;
    }
    // The table reaches the reordering road, not only program order.
    EXPECT_GT(reordered, 250U);
}

// The same block gives {0, 2, 1} on the 68000 in the table above. On the 68020 the shift and the
// indexed move earn no bonus, so no order beats the program's.
TEST(ScheduleBlock, LaterCpusKeepProgramOrder) {
    const std::vector<DecodedInstruction> block = {
        decode_for_pairing(lsl_2_d0), decode_for_pairing({0x42, 0x44}),
        decode_for_pairing({0x36, 0x31, 0x10, 0x02})};
    EXPECT_EQ(schedule_block(block, CpuKind::M68020), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace m68k
