/*
 * Answers the preset from a switch whose default is on, so a dialect not listed shortens.
 */
#include "asm-core/src/includes.hpp"

namespace asm_core {

bool preset_default_for_dialect(Dialect dialect) noexcept {
    switch (dialect) {
    case Dialect::Gas:
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::Genpc:
        return false;
    default:
        return true;
    }
}

} // namespace asm_core
