/*
 * Works out which files a run reads and writes, and reports the first output that would land on an
 * input or an earlier output. plan_680x0_run_files collects names from the command line into a
 * RunFiles; find_output_clash reduces each path to a FileKey through file_key and compares the
 * keys, inputs first, then outputs in the order they were added. It only queries the file system,
 * so ask before the first write, and again once more files have been read or another output is
 * known.
 */
#include "asm/src/driver/output_clash.hpp"

#include <cstdint>
#include <expected>
#include <utility>

#include <fmt/format.h>

#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/output_kind.hpp"
#include "asm/src/driver/resolve.hpp"
#include "asm/src/driver/paths.hpp"
#include "fs/src/host_io.hpp"
#include "fs/src/path.hpp"
#include "fs/src/traits.hpp"

namespace asm_tool {
namespace {

// What a path names, to compare: the device and inode of an existing host
// file, else a normalised absolute path. None for a device or FIFO, which
// any number of outputs may share.
struct FileKey {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::string path;  // when no inode is known

    // An inode key leaves path empty and a path key leaves ino at 0, so the two sorts never
    // compare equal.
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The path made absolute against the current folder, with "." and empty
// pieces dropped and each ".." taking the piece before it.
std::string normalised_absolute(const fs::FileSystem& fs, std::string_view path) {
    std::string whole;
    if (!path.starts_with('/')) {
        // When the current folder cannot be resolved, a relative path is taken from the root:
        // "a.s" becomes "/a.s".
        whole = fs.canonicalize(".").value_or(std::string());
        whole.push_back('/');
    }
    whole.append(path);
    // The pieces are views into whole, which must stay unchanged until out is built.
    std::vector<std::string_view> pieces;
    std::string_view rest = whole;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('/');
        const std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!pieces.empty()) pieces.pop_back();
            continue;
        }
        pieces.push_back(piece);
    }
    std::string out;
    for (const std::string_view piece : pieces) out.append("/").append(piece);
    return out.empty() ? std::string("/") : out;
}

// The key of an existing file, none for a device; fails when it is not there.
std::expected<std::optional<FileKey>, bool> existing_key(const fs::FileSystem& fs,
                                                         std::string_view path) {
    const auto metadata = fs.metadata(path);
    if (!metadata) return std::unexpected(false);
    if (fs.is_host()) {
        // A failed query counts as a regular file, so the path still gets a key and is still
        // checked.
        if (!fs::host_io::is_regular_file(path).value_or(true) && !metadata->is_dir) {
            return std::optional<FileKey>();
        }
    } else if (!metadata->is_file && !metadata->is_dir) {
        return std::optional<FileKey>();
    }
    // Inode 0 means that none is known; the resolved path then serves as the key.
    if (metadata->ino != 0) return FileKey{metadata->dev, metadata->ino, {}};
    if (auto real = fs.canonicalize(path)) return FileKey{0, 0, std::move(*real)};
    return std::unexpected(false);
}

// Tries run from the most exact to the least. An empty key (a device) is an answer and ends the
// search; only the error result moves on to the next try.
std::optional<FileKey> file_key(const fs::FileSystem& fs, std::string_view path) {
    if (auto key = existing_key(fs, path)) return *key;
    // "missing/../x" names x lexically although the host cannot follow it.
    std::string whole = normalised_absolute(fs, path);
    if (auto key = existing_key(fs, whole)) return *key;
    // Not there yet: the folder it would be made in, links resolved, and its
    // name.
    const std::size_t slash = whole.rfind('/');
    if (slash != std::string::npos && slash != 0) {
        // With /w/link leading to /d, "/w/link/x.o" becomes "/d/x.o"; when the folder cannot be
        // resolved either, the lexical path stands.
        if (auto folder = fs.canonicalize(whole.substr(0, slash))) {
            whole = *folder + whole.substr(slash);
        }
    }
    return FileKey{0, 0, std::move(whole)};
}

}  // namespace

void RunFiles::add_input(std::string_view path, std::string_view role) {
    if (is_stdout_name(path)) return;
    // The path is copied but role is only a view, so its text must outlive the RunFiles; string
    // literals do.
    inputs.push_back({std::string(path), role});
}

void RunFiles::add_output(std::string_view path, std::string_view role) {
    if (is_stdout_name(path)) return;
    outputs.push_back({std::string(path), role});
}

std::optional<std::string> find_output_clash(const fs::FileSystem& fs, const RunFiles& files,
                                             std::span<const std::string> reads) {
    // seen holds pointers into this vector, so it is filled completely before the first one is
    // taken and lives until the return.
    std::vector<RunFile> read_files;
    read_files.reserve(reads.size());
    for (const std::string& path : reads) read_files.push_back({path, "included file"});
    std::vector<std::pair<FileKey, const RunFile*>> seen;
    seen.reserve(files.inputs.size() + read_files.size() + files.outputs.size());
    for (const std::vector<RunFile>* list : {&files.inputs, &std::as_const(read_files)}) {
        for (const RunFile& input : *list) {
            // Inputs are stored without being compared with each other, since one file may be read
            // twice.
            if (auto key = file_key(fs, input.path)) seen.emplace_back(std::move(*key), &input);
        }
    }
    for (const RunFile& output : files.outputs) {
        auto key = file_key(fs, output.path);
        if (!key) continue;
        for (const auto& [other_key, other] : seen) {
            if (other_key == *key) {
                return fmt::format("{} {} is the same file as {} {}", output.role,
                                   display_text(output.path), other->role,
                                   display_text(other->path));
            }
        }
        // Stored only after the comparison, so an output is held against earlier entries and not
        // against itself.
        seen.emplace_back(std::move(*key), &output);
    }
    return std::nullopt;
}

RunFiles plan_680x0_run_files(const Cli& cli, const InputPartition& inputs, OutputKind kind) {
    RunFiles files;
    for (const std::string_view source : inputs.sources) files.add_input(source);
    for (const std::string_view object : inputs.objects) files.add_input(object);
    if (cli.header) files.add_input(*cli.header, "header file");
    if (cli.equ_file) files.add_input(*cli.equ_file, "equate file");

    const bool linking = is_linking(kind);
    const bool products = !cli.no_emit && !wants_stdout_dependencies(cli);
    const std::optional<std::string> explicit_path = explicit_output_path(cli);
    // A named dependency file wins over one derived from the target, mf before depfile; with
    // neither, "out/a.o" gives "out/a.d".
    const auto depfile_of = [&](const std::string& target) {
        return cli.mf ? *cli.mf : cli.depfile ? *cli.depfile : with_extension(target, "d");
    };
    if (linking) {
        std::optional<std::string_view> first;
        if (!inputs.sources.empty()) first = inputs.sources.front();
        const std::string target = explicit_path.value_or(default_executable_path(first));
        if (products) files.add_output(target, "output");
        if (wants_depfile(cli) && !inputs.sources.empty()) {
            files.add_output(depfile_of(target), "dependency file");
        }
    } else {
        for (const std::string_view source : inputs.sources) {
            // An explicit path serves every source, so two sources with one regular output file
            // plan it twice and find_output_clash reports the second.
            const std::string target =
                explicit_path.value_or(default_output_path(kind, source));
            if (products) files.add_output(target, "output");
            // One named dependency file serves every source, each writing
            // it in turn as before.
            if (wants_depfile(cli) && (source == inputs.sources.front() || (!cli.mf && !cli.depfile))) {
                files.add_output(depfile_of(target), "dependency file");
            }
        }
    }
    if (cli.listing) files.add_output(*cli.listing, "listing");
    if (cli.cycles) files.add_output(*cli.cycles, "cycles snapshot");
    if (cli.errors) files.add_output(*cli.errors, "errors file");
    return files;
}

}  // namespace asm_tool
