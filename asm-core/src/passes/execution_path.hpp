#pragma once

// Execution paths as nodes of one tree. A path names the open frames from
// the outermost in, and the paths of a pass share long prefixes: a
// statement deep inside nested expansions and loops has the path of its
// enclosing statement plus one step. Each path is the index of its last
// node, so recording one costs an index, and two recorded paths are equal
// when their indices are.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "asm-core/src/model/pass_records.hpp"

namespace asm_core {

using PathId = std::uint32_t;

// The path of no open frame: statements at the top level.
inline constexpr PathId empty_path = 0;

class ExecutionPathTree {
public:
    ExecutionPathTree();

    // The path `parent` followed by `step`; the same index whenever the
    // same steps are met again.
    PathId extend(PathId parent, const ExecutionPathStep& step);

    std::uint32_t length(PathId path) const noexcept { return nodes_[path].length; }
    PathId parent(PathId path) const noexcept { return nodes_[path].parent; }
    const ExecutionPathStep& last_step(PathId path) const noexcept { return nodes_[path].step; }

    // The first `length` steps of `path`; `length` is at most its length.
    PathId prefix(PathId path, std::uint32_t length) const noexcept;

    // Forgets every path but the empty one.
    void clear();

private:
    struct Node {
        ExecutionPathStep step;
        PathId parent = empty_path;
        std::uint32_t length = 0;
    };
    struct Key {
        PathId parent = empty_path;
        ExecutionPathStep step;

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    std::vector<Node> nodes_;
    std::unordered_map<Key, PathId, KeyHash> index_;
};

} // namespace asm_core
