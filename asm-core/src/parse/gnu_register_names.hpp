#pragma once

// The register names GNU syntax may write after a '%': every register of
// the 680x0 family, its FPU, MMU, caches and the ColdFire MAC units, in any
// letter case. A '%' name outside this set names no register, and GNU as
// refuses it rather than reading it as a symbol.

#include <string_view>

namespace asm_core {

// `name` without its '%'; a size suffix (`d0.w`) is not part of it.
bool is_gnu_register_name(std::string_view name) noexcept;

} // namespace asm_core
