#pragma once

// A read GST object turned straight into the linker's object model, without
// the detour through ELF. The result's names and section contents are views
// into the GST object, which must outlive it.

#include "asm-core/src/object/gst_reader.hpp"
#include "link-core/src/link_object.hpp"

namespace asm_tool {

link_core::LinkObject gst_to_link_object(const asm_core::GstObject& object);

} // namespace asm_tool
