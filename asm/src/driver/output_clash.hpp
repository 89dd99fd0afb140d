#pragma once

// Outputs that would replace a file the run reads, or that two outputs of
// one run would both write: found before anything is written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs {
class FileSystem;
}

namespace asm_tool {

struct Cli;
struct InputPartition;
enum class OutputKind : std::uint8_t;

// A file the run reads or writes, with what it is to the run ("input",
// "output", "listing", ...), for the message.
struct RunFile {
    std::string path;
    std::string_view role;
};

// The files a run reads and writes. Standard output ("-", ":stdout:") is no
// file.
struct RunFiles {
    std::vector<RunFile> inputs;
    std::vector<RunFile> outputs;

    void add_input(std::string_view path, std::string_view role = "input");
    void add_output(std::string_view path, std::string_view role);
};

// "{role} {path} is the same file as {role} {path}" for the first output
// that names an input or an earlier output, else none. Two paths name one
// file when they reach the same device and inode (links of either kind
// followed) where the file exists, else when their normalised absolute paths
// are equal. An existing output that is no regular file or folder (a device
// such as /dev/null) may be named any number of times. `reads` are the
// other files the run has read so far (includes, binaries), checked as
// inputs.
std::optional<std::string> find_output_clash(const fs::FileSystem& fs, const RunFiles& files,
                                             std::span<const std::string> reads = {});

}  // namespace asm_tool

namespace asm_tool {

// The files a 680x0 run names before it reads a source: its inputs, header
// and equate files, and the outputs whose names the command line decides
// (the symbol listing of a link is added once the link makes one).
RunFiles plan_680x0_run_files(const Cli& cli, const InputPartition& inputs, OutputKind kind);

}  // namespace asm_tool
