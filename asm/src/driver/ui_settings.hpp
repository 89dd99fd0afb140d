#pragma once

// How one run talks to the user.

#include <cstdint>

#include "asm/src/cli/value_sets.hpp"

namespace asm_tool {

struct UiSettings {
    bool colour = false;    // terminal styles may be used
    bool unicode = true;    // box-drawing, block and braille characters may be used
    bool tables = false;    // function and summary tables go to the console
    bool progress = false;  // a progress spinner may run
    BannerKind banner = BannerKind::None;

    bool operator==(const UiSettings&) const = default;
};

}  // namespace asm_tool
