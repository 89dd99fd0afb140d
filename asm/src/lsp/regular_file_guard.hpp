#pragma once

// The language server's view of the host file system: reading a path that
// is not a regular file (the protocol's own standard input, a FIFO, a
// device) fails instead of stealing frames, blocking, or filling memory on
// every keystroke. A file larger than a document may be is refused before
// it is read.

#include "fs/src/regular_file.hpp"

namespace asm_tool::lsp {

class RegularFileGuard final : public fs::RegularReadsFs {
 public:
    using RegularReadsFs::RegularReadsFs;

    void describe(std::string& out) const override;

 private:
    // FileTooLarge "<path>: file too large (<N> bytes)" for a file read
    // whole past the document limit: it is read whole or not at all.
    std::expected<void, fs::IoError> admit_read(std::string_view path, bool whole) const override;
};

}  // namespace asm_tool::lsp
