/*
 * Fills a context with a POSIX in-memory file system or the host's own, and offers a fixed debug
 * text that ignores its argument.
 */
#include "link-core/src/link_context.hpp"

#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/real_fs.hpp"

namespace link_core {

LinkContext LinkContext::in_memory() {
    return {fs::shared_posix_mem_fs()};
}

LinkContext LinkContext::host() {
    return {fs::new_shared_real_fs()};
}

std::string link_context_debug_text(const LinkContext&) {
    return "LinkContext { fs: dyn vz_fs::traits::FileSystem }";
}

} // namespace link_core
