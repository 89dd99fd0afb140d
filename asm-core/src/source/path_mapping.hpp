#pragma once

// One entry of the include path-prefix map: a path that begins with `from`
// is read as beginning with `to` instead.

#include <string>

namespace asm_core {

struct PathMapping {
    std::string from;
    std::string to;
    bool operator==(const PathMapping&) const = default;
};

}  // namespace asm_core
