#pragma once

// Whether a FILESIZE query naming a file has been built in this process. It
// is set by the first one (in Expr::query) and never cleared: until then no
// statement can ask for a file size, and the statements need not be searched
// for names.

namespace asm_core {

bool file_size_name_queries_built() noexcept;

} // namespace asm_core
