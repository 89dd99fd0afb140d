#pragma once

// A record holding a shared file system handle for the linker. No link path
// creates or reads one: the linker is given bytes and returns bytes.

#include <memory>
#include <string>

namespace fs {
class FileSystem;
}

namespace link_core {

struct LinkContext {
    std::shared_ptr<fs::FileSystem> fs;

    // Over a fresh, empty in-memory file system (POSIX paths).
    static LinkContext in_memory();
    // Over the host's file system.
    static LinkContext host();
};

// "LinkContext { fs: dyn vz_fs::traits::FileSystem }".
std::string link_context_debug_text(const LinkContext& context);

} // namespace link_core
