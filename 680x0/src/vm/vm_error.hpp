#pragma once

// The failure record of the machine model's operations.

#include <string>

namespace m68k {

struct VmError {
    std::string message;

    bool operator==(const VmError&) const = default;
};

}  // namespace m68k
