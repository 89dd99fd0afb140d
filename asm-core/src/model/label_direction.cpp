/*
 * Gives a direction's display name; any value but Forward yields "Backward".
 */
#include "asm-core/src/model/label_direction.hpp"

namespace asm_core {

std::string_view direction_name(Direction direction) noexcept {
    return direction == Direction::Forward ? "Forward" : "Backward";
}

}  // namespace asm_core
