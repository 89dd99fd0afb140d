#include "680x0/src/schedule.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "680x0/src/timing.hpp"

namespace m68k {

namespace {

constexpr std::size_t pairing_group_count = 41;
constexpr std::uint8_t unpaired_group = 40;

// Pairing group of each class numbered below 66; every later class is in
// the unpaired group.
constexpr std::array<std::uint8_t, 66> pairing_groups = {
    20, 21, 20, 40, 40, 28, 29, 22, 23, 24,  // Move .. Ext
    40, 40, 40, 4, 5, 4, 4, 6, 0, 1,         // Link .. Suba
    0, 0, 2, 38, 38, 37, 37, 39, 39, 11,     // Subi .. Not
    8, 9, 10, 34, 35, 32, 33, 17, 19, 17,    // Neg .. Cmpi
    18, 12, 36, 36, 36, 36, 36, 36, 36, 36,  // Cmpm .. Roxr
    13, 16, 15, 14, 27, 27, 27, 30, 31, 26,  // Btst .. Jmp
    25, 40, 40, 40, 7, 3,                    // Jsr .. Sbcd
};

struct GroupPair {
    std::uint8_t first;
    std::uint8_t second;
};

// The pairs of groups that may pair (first group, second group).
constexpr std::array pairing_pairs = std::to_array<GroupPair>({
    {0, 20}, {1, 27}, {3, 30}, {4, 20}, {5, 27}, {7, 30}, {13, 27}, {17, 27}, {19, 27},
    {23, 20}, {23, 21}, {23, 30},
    {34, 20}, {34, 21}, {34, 25}, {34, 32}, {34, 33},
    {35, 20}, {35, 21}, {35, 25}, {35, 32}, {35, 33},
    {36, 0}, {36, 2}, {36, 3}, {36, 4}, {36, 6}, {36, 7}, {36, 8}, {36, 10}, {36, 11},
    {36, 20}, {36, 21}, {36, 26}, {36, 28}, {36, 30}, {36, 37}, {36, 38}, {36, 39},
});
static_assert(pairing_pairs.size() == 39);

using PairingTable = std::array<std::array<std::uint8_t, pairing_group_count>, pairing_group_count>;

constexpr PairingTable make_pairing_table() {
    PairingTable table{};
    for (const GroupPair& pair : pairing_pairs) table[pair.first][pair.second] = 1;
    return table;
}

constexpr PairingTable pairing_table = make_pairing_table();

// Per first group, a bit for each second group it pairs with.
constexpr std::array<std::uint64_t, pairing_group_count> make_pairing_masks() {
    std::array<std::uint64_t, pairing_group_count> masks{};
    for (const GroupPair& pair : pairing_pairs) masks[pair.first] |= std::uint64_t{1} << pair.second;
    return masks;
}

constexpr std::array<std::uint64_t, pairing_group_count> pairing_masks = make_pairing_masks();
static_assert(pairing_group_count + 1 <= 64, "the ready list keeps a bit per heap");

std::uint8_t pairing_group(InstructionClass cls) noexcept {
    const auto index = static_cast<std::size_t>(cls);
    return index < pairing_groups.size() ? pairing_groups[index] : unpaired_group;
}

// 2 for each of the first two operands that is indexed (address register or
// the decoder's PC-indexed form); for CMP only the second counts.
std::uint32_t indexed_adjustment(const DecodedInstruction& instruction) noexcept {
    auto indexed = [](const Operand& operand) {
        return operand.kind == OperandKind::Indexed || operand.kind == OperandKind::PcIndexed;
    };
    std::uint32_t adjustment = 0;
    if (instruction.instruction_class != InstructionClass::Cmp && indexed(instruction.operands[0])) {
        adjustment += 2;
    }
    if (indexed(instruction.operands[1])) adjustment += 2;
    return adjustment;
}

constexpr RegSet data_register_set(unsigned reg) noexcept { return RegSet{1U << (reg & 7)}; }
constexpr RegSet address_register_set(unsigned reg) noexcept { return RegSet{1U << (8 + (reg & 7))}; }
constexpr RegSet general_register_set(bool is_address, unsigned reg) noexcept {
    return is_address ? address_register_set(reg) : data_register_set(reg);
}
constexpr RegSet ccr_set{RegSet::ccr_bit};
constexpr RegSet a7_set = address_register_set(7);
constexpr RegSet everything_set{0xFFFFU | RegSet::ccr_bit};
// What a subroutine call may change: D0-D3, A0, A1, A7.
constexpr RegSet call_clobbers{0x0FU | (1U << 8) | (1U << 9) | (1U << 15)};

RegSet special_register_set(unsigned reg) noexcept {
    const unsigned bit = reg ^ 16U;
    return bit < 32 ? RegSet{1U << bit} : RegSet{};
}

RegSet index_set(const Operand& operand) noexcept {
    if (operand.index_suppressed) return {};
    return general_register_set(operand.index_is_address, operand.index_reg);
}

RegSet named_registers(const Operand& operand) noexcept {
    switch (operand.kind) {
    case OperandKind::DataRegister: return data_register_set(operand.reg);
    case OperandKind::RegisterPair: return data_register_set(operand.reg) | data_register_set(operand.low);
    case OperandKind::AddressRegister:
    case OperandKind::AddressIndirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::Displacement:
    case OperandKind::DisplacementSymbol: return address_register_set(operand.reg);
    case OperandKind::Indexed: {
        RegSet set = index_set(operand);
        if (operand.reg != 0xFF) set |= address_register_set(operand.reg);
        return set;
    }
    case OperandKind::PcIndexed:
    case OperandKind::PcIndexedAlt: return index_set(operand);
    case OperandKind::RegisterList: return RegSet{operand.word};
    case OperandKind::SpecialRegister: return special_register_set(operand.reg);
    default: return {};
    }
}

RegSet written_registers(const Operand& operand) noexcept {
    switch (operand.kind) {
    case OperandKind::DataRegister: return data_register_set(operand.reg);
    case OperandKind::AddressRegister:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement: return address_register_set(operand.reg);
    case OperandKind::RegisterPair: return data_register_set(operand.reg) | data_register_set(operand.low);
    case OperandKind::RegisterList: return RegSet{operand.word};
    case OperandKind::SpecialRegister: return special_register_set(operand.reg);
    default: return {};
    }
}

RegSet memory_address_registers(const Operand& operand) noexcept {
    return is_memory_operand(operand) ? named_registers(operand) : RegSet{};
}

// The address register that a postincrement or predecrement operand changes.
RegSet stepped_register(const Operand& operand) noexcept {
    if (operand.kind == OperandKind::PostIncrement || operand.kind == OperandKind::PreDecrement) {
        return address_register_set(operand.reg);
    }
    return {};
}

void set_register_effects(const DecodedInstruction& instruction, RegisterEffects& effects) noexcept {
    using C = InstructionClass;
    const Operand& src = instruction.operands[0];
    const Operand& dst = instruction.operands[1];
    const RegSet s_plus = stepped_register(src);
    const RegSet both_named = named_registers(src) | named_registers(dst);
    const C cls = instruction.instruction_class;
    RegSet& reads = effects.reads;
    RegSet& writes = effects.writes;
    switch (cls) {
    case C::Move:
        writes = written_registers(dst) | s_plus;
        if (dst.kind != OperandKind::AddressRegister) writes |= ccr_set;
        reads = named_registers(src) | memory_address_registers(dst);
        return;
    case C::Movea:
        writes = written_registers(dst) | s_plus;
        reads = named_registers(src);
        return;
    case C::Moveq:
        writes = written_registers(dst) | ccr_set;
        return;
    case C::Movem:
        if (src.kind == OperandKind::RegisterList) {
            const RegSet list = named_registers(src);
            if (dst.kind == OperandKind::PreDecrement) {
                writes = address_register_set(dst.reg);
                reads = address_register_set(dst.reg) | list;
            } else {
                reads = named_registers(dst) | list;
            }
        } else {
            const RegSet list = dst.kind == OperandKind::RegisterList ? named_registers(dst) : RegSet{};
            if (src.kind == OperandKind::PostIncrement) {
                writes = address_register_set(src.reg) | list;
                reads = address_register_set(src.reg);
            } else {
                writes = list;
                reads = named_registers(src);
            }
        }
        return;
    case C::Lea:
        writes = written_registers(dst);
        reads = named_registers(src);
        return;
    case C::Pea:
        writes = s_plus | a7_set;
        reads = named_registers(src) | a7_set;
        return;
    case C::Swap:
    case C::Ext:
    case C::Not:
    case C::Neg:
    case C::Clr:
    case C::Negx:
        writes = written_registers(src) | ccr_set;
        reads = named_registers(src);
        if (cls == C::Negx) reads |= ccr_set;
        return;
    case C::Scc:
        writes = written_registers(src);
        reads = named_registers(src) | ccr_set;
        return;
    case C::Link:
    case C::Unlk:
        writes = named_registers(src) | a7_set;
        reads = writes;
        return;
    case C::Exg:
        writes = both_named;
        reads = both_named;
        return;
    case C::Adda:
    case C::Suba:
        writes = written_registers(dst) | s_plus;
        reads = both_named;
        return;
    case C::Addq:
    case C::Subq:
        writes = written_registers(dst);
        if (dst.kind != OperandKind::AddressRegister) writes |= ccr_set;
        reads = named_registers(dst);
        return;
    case C::Cmp:
    case C::Cmpi:
    case C::Tst:
    case C::Btst:
        writes = s_plus | stepped_register(dst) | ccr_set;
        reads = both_named;
        return;
    case C::Cmpa:
        writes = s_plus | ccr_set;
        reads = both_named;
        return;
    case C::Lsl:
    case C::Lsr:
    case C::Asl:
    case C::Asr:
    case C::Rol:
    case C::Ror:
    case C::Roxl:
    case C::Roxr:
        writes = written_registers(dst) | ccr_set;
        reads = both_named;
        if (cls == C::Roxl || cls == C::Roxr) reads |= ccr_set;
        return;
    case C::Bra:
    case C::Nop: return;
    case C::Bcc: reads = ccr_set; return;
    case C::Dbcc: {
        const RegSet counter = src.kind == OperandKind::DataRegister ? named_registers(src) : named_registers(dst);
        writes = counter | ccr_set;
        reads = counter;
        return;
    }
    case C::Bsr:
    case C::Jsr:
        writes = call_clobbers | ccr_set;
        reads = named_registers(src) | call_clobbers;
        return;
    case C::Rts:
        writes = a7_set;
        reads = a7_set;
        return;
    case C::Movep:
    case C::MoveUsp:
    case C::Cmpm:
    case C::Jmp:
    case C::Rtr:
    case C::Rte:
    case C::Abcd:
    case C::Sbcd:
    case C::Nbcd:
    case C::Chk:
    case C::Tas:
    case C::Trapv:
    case C::Trap:
        writes = everything_set;
        reads = writes;
        return;
    default:
        if (static_cast<std::uint8_t>(cls) >= static_cast<std::uint8_t>(C::Stop)) {
            writes = everything_set;
            reads = writes;
            return;
        }
        writes = s_plus | written_registers(dst) | ccr_set;
        reads = both_named;
        if (cls == C::Addx || cls == C::Subx) reads |= ccr_set;
        return;
    }
}

void set_memory_effects(const DecodedInstruction& instruction, RegisterEffects& effects) noexcept {
    using C = InstructionClass;
    const Operand& src = instruction.operands[0];
    const Operand& dst = instruction.operands[1];
    const bool m1 = is_memory_operand(src);
    const bool m2 = is_memory_operand(dst);
    switch (instruction.instruction_class) {
    case C::Move:
    case C::Movea:
    case C::Moveq:
    case C::Movem:
    case C::Bfins:
        effects.reads_memory = m1;
        effects.writes_memory = m2;
        return;
    case C::Clr:
    case C::Scc:
        effects.writes_memory = m1;
        return;
    case C::Lea: return;
    case C::Pea:
    case C::Link:
    case C::Bsr:
    case C::Jsr: effects.writes_memory = true; return;
    case C::Unlk:
    case C::Rts:
    case C::Rtr:
    case C::Rte:
    case C::Rtd: effects.reads_memory = true; return;
    case C::Cmp:
    case C::Cmpa:
    case C::Cmpi:
    case C::Cmpm:
    case C::Tst:
    case C::Btst: effects.reads_memory = m1 || m2; return;
    default:
        effects.reads_memory = m1 || m2;
        effects.writes_memory = dst.kind == OperandKind::Absent ? m1 : m2;
        return;
    }
}

[[noreturn]] void scheduler_fault(const char* message) {
    std::fprintf(stderr, "internal error: %s\n", message);
    std::abort();
}

}  // namespace

// The parts of the block scheduler. Each keeps its storage from one block
// to the next and is made ready for a block by reset().
namespace scheduling {

constexpr std::uint32_t no_node = UINT32_MAX;

// What pairing reads of an instruction: its group, whether its total lets
// it lead a pair and whether its own total or an indexed operand lets it
// follow one.
struct PairingTraits {
    std::uint8_t group = unpaired_group;
    bool leads = false;
    bool follows = false;
};

PairingTraits pairing_traits(const DecodedInstruction& instruction, CpuKind cpu) noexcept {
    const std::uint32_t total = time_instruction(instruction, cpu).total;
    const std::uint32_t adjustment = indexed_adjustment(instruction);
    return PairingTraits{.group = pairing_group(instruction.instruction_class),
                         .leads = (total + adjustment) % 4 == 2,
                         .follows = total % 4 == 2 || adjustment != 0};
}

// compute_pair_bonus on the traits, for the 68000 and 68010.
std::uint32_t traits_bonus(const PairingTraits& first, const PairingTraits& second) noexcept {
    return pairing_table[first.group][second.group] == 1 && first.leads && second.follows ? 4 : 0;
}

std::uint32_t order_bonus(std::span<const PairingTraits> traits, std::span<const std::size_t> order) {
    std::uint32_t sum = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        sum += traits_bonus(traits[order[k - 1]], traits[order[k]]);
    }
    return sum;
}

// The dependency graph of a block. Nodes 0 .. n-1 are the instructions; a
// node from n on is a junction that stands for edges from each of its
// predecessors to each of its successors, so that a set of flag readers
// ahead of a set of flag writers costs their sum in edges instead of their
// product. A junction is placed on no order and adds no length to a path.
//
// Only the order between instructions that the edges imply (their closure)
// and the longest chain below each instruction reach the schedule; both are
// those of the graph that links every dependent pair directly, since a
// direct edge between two nodes also joined by a longer path is never on a
// longest chain and never the last to make a node ready.
class DependencyGraph {
public:
    void reset(std::size_t n) {
        instruction_count_ = n;
        junction_count_ = 0;
        last_target_.assign(n, no_node);
        edges_.clear();
        topological_.clear();
    }

    std::uint32_t add_junction() {
        const auto node = static_cast<std::uint32_t>(instruction_count_ + junction_count_);
        ++junction_count_;
        last_target_.push_back(no_node);
        topological_.push_back(node);
        return node;
    }

    // Every edge into an instruction is added before the next instruction
    // is placed, so an edge repeated from the same node is seen at once.
    void add_edge(std::uint32_t from, std::uint32_t to) {
        if (from == no_node || from == to || last_target_[from] == to) return;
        last_target_[from] = to;
        edges_.push_back({from, to});
    }

    // The instruction whose incoming edges are now all added.
    void place_instruction(std::uint32_t node) { topological_.push_back(node); }

    std::size_t node_count() const noexcept { return instruction_count_ + junction_count_; }
    bool is_junction(std::uint32_t node) const noexcept { return node >= instruction_count_; }

    // Fixes the edges into successor lists and counts the predecessors.
    void finish(std::vector<std::uint32_t>& in_degree) {
        const std::size_t nodes = node_count();
        first_successor_.assign(nodes + 1, 0);
        in_degree.assign(nodes, 0);
        for (const Edge& edge : edges_) {
            ++first_successor_[edge.from + 1];
            ++in_degree[edge.to];
        }
        for (std::size_t k = 0; k < nodes; ++k) first_successor_[k + 1] += first_successor_[k];
        successors_.resize(edges_.size());
        cursor_.assign(first_successor_.begin(), first_successor_.end() - 1);
        for (const Edge& edge : edges_) successors_[cursor_[edge.from]++] = edge.to;
    }

    std::span<const std::uint32_t> successors(std::uint32_t node) const noexcept {
        return std::span<const std::uint32_t>(successors_).subspan(
            first_successor_[node], first_successor_[node + 1] - first_successor_[node]);
    }
    std::span<const std::uint32_t> topological_order() const noexcept { return topological_; }

private:
    struct Edge {
        std::uint32_t from;
        std::uint32_t to;
    };

    std::size_t instruction_count_ = 0;
    std::size_t junction_count_ = 0;
    std::vector<std::uint32_t> last_target_;
    std::vector<Edge> edges_;
    std::vector<std::uint32_t> topological_;
    std::vector<std::uint32_t> first_successor_;
    std::vector<std::uint32_t> cursor_;
    std::vector<std::uint32_t> successors_;
};

// Registers other than the condition codes, one resource per bit, and
// memory as one more. Two instructions depend on each other when both use a
// resource and one of them writes it: each instruction follows the last
// writer of what it uses, and a writer also follows the readers since that
// writer; every other dependent pair is joined through these.
class ResourceTracker {
public:
    void reset() {
        last_writer_.fill(no_node);
        first_reader_.fill(no_link);
        readers_.clear();
    }

    void add_edges_into(std::uint32_t node, const RegisterEffects& effects, DependencyGraph& graph) {
        const std::uint32_t writes = effects.writes.without_ccr().bits;
        std::uint32_t used = writes | effects.reads.without_ccr().bits;
        while (used != 0) {
            const auto resource = static_cast<unsigned>(std::countr_zero(used));
            used &= used - 1;
            use(resource, ((writes >> resource) & 1U) != 0, node, graph);
        }
        if (effects.reads_memory || effects.writes_memory) use(memory, effects.writes_memory, node, graph);
    }

private:
    static constexpr unsigned memory = 32;
    static constexpr std::uint32_t no_link = UINT32_MAX;

    // The readers of a resource since its last writer, newest first.
    struct ReaderLink {
        std::uint32_t node;
        std::uint32_t next;
    };

    void use(unsigned resource, bool writes, std::uint32_t node, DependencyGraph& graph) {
        graph.add_edge(last_writer_[resource], node);
        std::uint32_t& first = first_reader_[resource];
        if (!writes) {
            readers_.push_back({node, first});
            first = static_cast<std::uint32_t>(readers_.size() - 1);
            return;
        }
        for (std::uint32_t link = first; link != no_link; link = readers_[link].next) {
            graph.add_edge(readers_[link].node, node);
        }
        first = no_link;
        last_writer_[resource] = node;
    }

    std::array<std::uint32_t, memory + 1> last_writer_{};
    std::array<std::uint32_t, memory + 1> first_reader_{};
    std::vector<ReaderLink> readers_;
};

// The condition-code rules: a reader follows the last writer before it, and
// every earlier writer comes before that writer; a reader comes before
// every later writer. Writers with no reader between them stay free of each
// other, and so do readers with no writer between them.
//
// Readers since the last writer form the open group; the first writer
// after them opens a junction that all of the group lead to, and it leads
// to every writer until the next reader closes the group. A closed group
// reaches that reader, and through its group every later writer. Writers
// that become the last writer before a reader are joined in a chain, each
// writer since the previous one leading to the new one.
class ConditionCodeTracker {
public:
    void reset() {
        last_writer_ = no_node;
        chained_writer_ = no_node;
        writers_since_chained_.clear();
        group_.clear();
        group_junction_ = no_node;
        writer_after_group_ = false;
    }

    void add_edges_into(std::uint32_t node, const RegisterEffects& effects, DependencyGraph& graph) {
        const bool reads = effects.reads.has_ccr();
        const bool writes = effects.writes.has_ccr();
        if (writes) {
            if (!group_.empty()) {
                if (group_junction_ == no_node) {
                    group_junction_ = graph.add_junction();
                    for (std::uint32_t reader : group_) graph.add_edge(reader, group_junction_);
                }
                graph.add_edge(group_junction_, node);
            }
            writer_after_group_ = true;
        }
        if (reads) {
            if (last_writer_ != no_node) {
                graph.add_edge(last_writer_, node);
                if (last_writer_ != chained_writer_) {
                    for (std::uint32_t writer : writers_since_chained_) graph.add_edge(writer, last_writer_);
                    writers_since_chained_.clear();
                    chained_writer_ = last_writer_;
                }
            }
            if (writer_after_group_) {
                group_.clear();
                group_junction_ = no_node;
                writer_after_group_ = false;
            }
            group_.push_back(node);
        }
        if (writes) {
            if (last_writer_ != no_node) writers_since_chained_.push_back(last_writer_);
            last_writer_ = node;
        }
    }

private:
    std::uint32_t last_writer_ = no_node;
    std::uint32_t chained_writer_ = no_node;
    // The writers before the last one back to the chained writer.
    std::vector<std::uint32_t> writers_since_chained_;
    std::vector<std::uint32_t> group_;
    std::uint32_t group_junction_ = no_node;
    bool writer_after_group_ = false;
};

// Per node the longest chain of instructions below it, counted in edges
// between instructions: a junction passes its successors' lengths through.
void node_heights(const DependencyGraph& graph, std::vector<std::uint32_t>& heights) {
    heights.assign(graph.node_count(), 0);
    const std::span<const std::uint32_t> order = graph.topological_order();
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t node = order[k];
        std::uint32_t highest = 0;
        for (std::uint32_t next : graph.successors(node)) {
            highest = std::max(highest, graph.is_junction(next) ? heights[next] : 1 + heights[next]);
        }
        heights[node] = highest;
    }
}

// The ready instructions, one heap per pairing group for those that can
// follow a pair and one for the rest. A heap's top is its instruction with
// the longest chain below it, of those the first in the block.
class ReadyList {
public:
    void reset() {
        for (std::vector<std::uint64_t>& heap : heaps_) heap.clear();
        filled_ = 0;
    }

    void add(std::uint32_t node, std::uint32_t height, const PairingTraits& traits) {
        const std::size_t chosen = traits.follows ? traits.group : cannot_follow;
        std::vector<std::uint64_t>& heap = heaps_[chosen];
        heap.push_back((std::uint64_t{height} << 32) | (no_node - node));
        std::ranges::push_heap(heap);
        filled_ |= std::uint64_t{1} << chosen;
    }

    // The instruction the plain scan picks: the most pairing bonus after
    // an instruction with `previous` traits, then the longest chain, then
    // the first in the block.
    std::uint32_t take(const PairingTraits* previous) {
        std::uint64_t candidates = 0;
        if (previous != nullptr && previous->leads) candidates = filled_ & pairing_masks[previous->group];
        if (candidates == 0) candidates = filled_;
        if (candidates == 0) scheduler_fault("an acyclic dependency DAG always has a ready node");
        auto best = static_cast<std::size_t>(std::countr_zero(candidates));
        for (candidates &= candidates - 1; candidates != 0; candidates &= candidates - 1) {
            const auto bucket = static_cast<std::size_t>(std::countr_zero(candidates));
            if (heaps_[bucket].front() > heaps_[best].front()) best = bucket;
        }
        std::vector<std::uint64_t>& heap = heaps_[best];
        std::ranges::pop_heap(heap);
        const std::uint64_t top = heap.back();
        heap.pop_back();
        if (heap.empty()) filled_ &= ~(std::uint64_t{1} << best);
        return no_node - static_cast<std::uint32_t>(top);
    }

private:
    static constexpr std::size_t cannot_follow = pairing_group_count;

    std::array<std::vector<std::uint64_t>, pairing_group_count + 1> heaps_;
    std::uint64_t filled_ = 0;  // a bit for each heap that is not empty
};

}  // namespace scheduling

struct BlockScheduler::Storage {
    std::vector<scheduling::PairingTraits> traits;
    scheduling::DependencyGraph graph;
    scheduling::ResourceTracker resources;
    scheduling::ConditionCodeTracker condition_codes;
    std::vector<std::uint32_t> heights;
    std::vector<std::uint32_t> in_degree;
    scheduling::ReadyList ready;
    std::vector<std::size_t> order;
    std::vector<std::size_t> program_order;
};

RegisterEffects register_effects(const DecodedInstruction& instruction) noexcept {
    RegisterEffects effects;
    set_register_effects(instruction, effects);
    set_memory_effects(instruction, effects);
    return effects;
}

std::uint32_t compute_pair_bonus(const DecodedInstruction& first, const DecodedInstruction& second,
                                 CpuKind cpu) noexcept {
    if (cpu != CpuKind::M68000 && cpu != CpuKind::M68010) return 0;
    if (pairing_table[pairing_group(first.instruction_class)][pairing_group(second.instruction_class)] != 1) {
        return 0;
    }
    const std::uint32_t first_total = time_instruction(first, cpu).total + indexed_adjustment(first);
    if (first_total % 4 != 2) return 0;
    if (time_instruction(second, cpu).total % 4 == 2) return 4;
    return indexed_adjustment(second) != 0 ? 4 : 0;
}

BlockScheduler::BlockScheduler() : storage_(std::make_unique<Storage>()) {}
BlockScheduler::~BlockScheduler() = default;
BlockScheduler::BlockScheduler(BlockScheduler&&) noexcept = default;
BlockScheduler& BlockScheduler::operator=(BlockScheduler&&) noexcept = default;

std::span<const std::size_t> BlockScheduler::schedule(std::span<const DecodedInstruction> block,
                                                      CpuKind cpu) {
    using scheduling::no_node;
    Storage& s = *storage_;
    const std::size_t n = block.size();
    s.program_order.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.program_order[i] = i;
    // Without pairing no order gains anything over program order.
    if (n < 2 || (cpu != CpuKind::M68000 && cpu != CpuKind::M68010)) return s.program_order;
    if (n >= no_node / 2) scheduler_fault("block too long to schedule");

    s.traits.clear();
    s.graph.reset(n);
    s.resources.reset();
    s.condition_codes.reset();
    for (std::size_t i = 0; i < n; ++i) {
        s.traits.push_back(scheduling::pairing_traits(block[i], cpu));
        const RegisterEffects effects = register_effects(block[i]);
        const auto node = static_cast<std::uint32_t>(i);
        s.resources.add_edges_into(node, effects, s.graph);
        s.condition_codes.add_edges_into(node, effects, s.graph);
        s.graph.place_instruction(node);
    }
    s.graph.finish(s.in_degree);
    scheduling::node_heights(s.graph, s.heights);

    s.ready.reset();
    for (std::uint32_t node = 0; node < n; ++node) {
        if (s.in_degree[node] == 0) s.ready.add(node, s.heights[node], s.traits[node]);
    }
    s.order.clear();
    const scheduling::PairingTraits* previous = nullptr;
    for (std::size_t step = 0; step < n; ++step) {
        const std::uint32_t picked = s.ready.take(previous);
        previous = &s.traits[picked];
        s.order.push_back(picked);
        for (std::uint32_t next : s.graph.successors(picked)) {
            if (--s.in_degree[next] != 0) continue;
            if (!s.graph.is_junction(next)) {
                s.ready.add(next, s.heights[next], s.traits[next]);
                continue;
            }
            // A junction passes on at once: its successors are instructions.
            for (std::uint32_t beyond : s.graph.successors(next)) {
                if (--s.in_degree[beyond] == 0) s.ready.add(beyond, s.heights[beyond], s.traits[beyond]);
            }
        }
    }

    if (scheduling::order_bonus(s.traits, s.order) > scheduling::order_bonus(s.traits, s.program_order)) {
        return s.order;
    }
    return s.program_order;
}

std::vector<std::size_t> schedule_block(std::span<const DecodedInstruction> block, CpuKind cpu) {
    BlockScheduler scheduler;
    const std::span<const std::size_t> order = scheduler.schedule(block, cpu);
    return std::vector<std::size_t>(order.begin(), order.end());
}

}  // namespace m68k
