#include "680x0/src/schedule.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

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

// Successor lists with in-degrees; edges are added once.
struct DependencyGraph {
    std::vector<std::vector<std::size_t>> successors;
    std::vector<std::size_t> in_degree;

    explicit DependencyGraph(std::size_t n) : successors(n), in_degree(n, 0) {}

    void add_edge(std::size_t from, std::size_t to) {
        if (from == to) return;
        if (from >= successors.size() || to >= successors.size()) scheduler_fault("dependency index out of range");
        auto& list = successors[from];
        for (std::size_t existing : list) {
            if (existing == to) return;
        }
        list.push_back(to);
        ++in_degree[to];
    }
};

void add_data_edges(std::span<const RegisterEffects> effects, DependencyGraph& graph) {
    const std::size_t n = effects.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RegSet writes_i = effects[i].writes.without_ccr();
        const RegSet reads_i = effects[i].reads.without_ccr();
        for (std::size_t j = i + 1; j < n; ++j) {
            const RegSet writes_j = effects[j].writes.without_ccr();
            const RegSet reads_j = effects[j].reads.without_ccr();
            bool depends = writes_i.intersects(reads_j) || (writes_i | reads_i).intersects(writes_j);
            if (effects[i].writes_memory) {
                depends = depends || effects[j].reads_memory || effects[j].writes_memory;
            } else if (effects[i].reads_memory && effects[j].writes_memory) {
                depends = true;
            }
            if (depends) graph.add_edge(i, j);
        }
    }
}

void add_condition_code_edges(std::span<const RegisterEffects> effects, DependencyGraph& graph) {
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

// Heights in reverse topological order: every edge points forward in the
// block, so walking from the end sees each successor before its node.
std::vector<std::size_t> node_heights(const DependencyGraph& graph) {
    const std::size_t n = graph.successors.size();
    std::vector<std::size_t> heights(n, 0);
    for (std::size_t i = n; i-- > 0;) {
        const auto& list = graph.successors[i];
        if (list.empty()) continue;
        std::size_t highest = 0;
        for (std::size_t next : list) highest = std::max(highest, heights[next]);
        heights[i] = 1 + highest;
    }
    return heights;
}

std::uint32_t order_bonus(std::span<const DecodedInstruction> block, std::span<const std::size_t> order,
                          CpuKind cpu) {
    std::uint32_t sum = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        sum += compute_pair_bonus(block[order[k - 1]], block[order[k]], cpu);
    }
    return sum;
}

}  // namespace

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

std::vector<std::size_t> schedule_block(std::span<const DecodedInstruction> block, CpuKind cpu) {
    const std::size_t n = block.size();
    std::vector<std::size_t> program_order(n);
    for (std::size_t i = 0; i < n; ++i) program_order[i] = i;
    if (n < 2) return program_order;

    std::vector<RegisterEffects> effects;
    effects.reserve(n);
    for (const DecodedInstruction& instruction : block) effects.push_back(register_effects(instruction));

    DependencyGraph graph(n);
    add_data_edges(effects, graph);
    add_condition_code_edges(effects, graph);
    const std::vector<std::size_t> heights = node_heights(graph);

    std::vector<std::size_t> in_degree = graph.in_degree;
    std::vector<bool> scheduled(n, false);
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t best = n;
        std::uint32_t best_bonus = 0;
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
        if (best == n) scheduler_fault("an acyclic dependency DAG always has a ready node");
        order.push_back(best);
        scheduled[best] = true;
        for (std::size_t next : graph.successors[best]) --in_degree[next];
    }

    if (order_bonus(block, order, cpu) > order_bonus(block, program_order, cpu)) return order;
    return program_order;
}

}  // namespace m68k
