#pragma once

// The record the object writers read, made from the pass state of a finished
// assembly.

#include "asm-core/src/model/assembled_object.hpp"

namespace asm_core {

struct PassState;

// Views the state's sections and symbols: valid while `state` is alive and
// unchanged.
AssembledObject assembled_object(const PassState& state);

} // namespace asm_core
