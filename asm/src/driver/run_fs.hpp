#pragma once

// The command line's view of the host file system. A read of a path that
// is not a regular file (a FIFO, a device, a terminal) fails with the
// file-io message instead of blocking or filling memory, as in the editor;
// and every path read is kept, so that no output of the run replaces a file
// the run has read.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/src/regular_file.hpp"

namespace asm_tool {

class RunFileSystem final : public fs::RegularReadsFs {
 public:
    using RegularReadsFs::RegularReadsFs;

    void describe(std::string& out) const override;
    std::string temp_dir() const override;
    std::expected<fs::TempEntry, fs::IoError> create_temp_file(
        const fs::TempSpec& spec) const override;
    std::expected<fs::TempEntry, fs::IoError> create_temp_dir(
        const fs::TempSpec& spec) const override;

    // The paths read so far, in the order first read, each once.
    std::vector<std::string> read_paths() const;

 private:
    // Notes the path as read.
    std::expected<void, fs::IoError> admit_read(std::string_view path, bool whole) const override;

    mutable std::mutex mutex_;
    mutable std::vector<std::string> read_;
};

}  // namespace asm_tool
