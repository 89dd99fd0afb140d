/*
 * Stores each distinct path once: a node keeps its last step, its parent and its length, and the
 * hash index maps parent plus step back to the node.
 */
#include "asm-core/src/passes/execution_path.hpp"

namespace asm_core {

ExecutionPathTree::ExecutionPathTree() { nodes_.emplace_back(); }

std::size_t ExecutionPathTree::KeyHash::operator()(const Key& key) const noexcept {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 0x100000001B3ull;
        hash ^= hash >> 29;
    };
    mix(key.parent);
    mix(key.step.ordinal);
    mix((std::uint64_t{key.step.start} << 32) | key.step.end);
    mix(key.step.loop);
    return static_cast<std::size_t>(hash);
}

PathId ExecutionPathTree::extend(PathId parent, const ExecutionPathStep& step) {
    const auto next = static_cast<PathId>(nodes_.size());
    // `next` is the index a new node would take; a known key keeps its old index and adds no node.
    auto [found, added] = index_.try_emplace(Key{parent, step}, next);
    if (added) {
        nodes_.push_back({step, parent, nodes_[parent].length + 1});
    }
    return found->second;
}

PathId ExecutionPathTree::prefix(PathId path, std::uint32_t length) const noexcept {
    while (nodes_[path].length > length) {
        path = nodes_[path].parent;
    }
    return path;
}

void ExecutionPathTree::clear() {
    // Node 0 survives as the empty path, the root `prefix` can always reach.
    nodes_.resize(1);
    index_.clear();
}

} // namespace asm_core
