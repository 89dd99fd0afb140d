#include "asm/src/lsp/include_walk.hpp"

#include <set>
#include <utility>

#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm/src/lsp/overlay_fs.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"

namespace asm_tool::lsp {
namespace {

// A '*' that starts a line opens a comment in every dialect the editor
// analyses, so such a line never includes.
constexpr bool kIncludeWalkStarComments = true;

// The last name of an include path, when it is one; else the whole path.
std::string_view include_file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return path;
    const std::string_view tail = path.substr(slash + 1);
    if (tail.empty() || tail == "." || tail == "..") return path;
    return tail;
}

// The whole last name: "x.s" is no file named by ".../box.s".
const Document* open_document_named(const LspServer& server, std::string_view path) {
    const std::string name = "/" + std::string(include_file_name(path));
    for (const auto& [key, open] : server.documents) {
        if (open.uri().ends_with(name)) return &open;
    }
    return nullptr;
}

// One resolution of include operands, over the open documents laid on the
// server's files.
class IncludeResolver {
 public:
    IncludeResolver(const LspServer& server, const std::optional<std::string>& root_path)
        : server_(server), overlay_(*server.fs, server.documents) {
        if (root_path) {
            const std::string directory = asm_core::include_base_directory(*root_path);
            const std::string listed[] = {directory};
            search_directories_ = asm_core::include_search_directories(*root_path, listed);
        }
    }

    struct Found {
        std::string key;            // the file's path as the overlay keys it
        std::string path;           // as resolved
        const Document* open = nullptr;
    };

    // `including_path`: the including file's path, none when its URI names no file.
    std::optional<Found> resolve(const std::optional<std::string>& including_path,
                                 std::string_view operand) const {
        if (including_path) {
            const std::string path = asm_core::normalize_include_path(operand);
            if (auto resolved = asm_core::resolve_include_path(
                    overlay_, asm_core::include_base_directory(*including_path),
                    search_directories_, {}, path)) {
                Found found{overlay_key(*resolved), std::move(*resolved), nullptr};
                found.open = overlay_.lookup(found.path);
                return found;
            }
        }
        if (const Document* open = open_document_named(server_, operand)) {
            const auto path = uri_to_path(open->uri());
            return Found{path ? overlay_key(*path) : open->uri(), path.value_or(open->uri()), open};
        }
        return std::nullopt;
    }

    // An INCDIR line: the directory below the including file's when it
    // exists there, else as written; searched after those before it.
    void add_directory(const std::optional<std::string>& including_path, std::string_view directory) {
        if (!including_path) return;
        std::string joined =
            asm_core::join_include_path(asm_core::include_base_directory(*including_path), directory);
        if (overlay_.exists(joined)) {
            search_directories_.push_back(std::move(joined));
        } else {
            search_directories_.emplace_back(directory);
        }
    }

    std::optional<std::string> read(const std::string& path) const {
        auto text = asm_core::read_decoded_file(overlay_, path);
        if (!text) return std::nullopt;
        return std::move(*text);
    }

 private:
    const LspServer& server_;
    OverlayFs overlay_;
    std::vector<std::string> search_directories_;
};

}  // namespace

IncludedDocuments::IncludedDocuments(const LspServer& server, const Document& root) {
    const std::optional<std::string> root_path = uri_to_path(root.uri());
    IncludeResolver resolver(server, root_path);
    std::set<std::string> seen{root_path ? overlay_key(*root_path) : root.uri()};

    // The lines in the order the assembler reads them, with an explicit
    // stack: an include's lines come where it stands.
    struct Frame {
        const Document* document;
        std::optional<std::string> path;
        std::uint32_t next_line = 0;
    };
    std::vector<Frame> stack{{&root, root_path}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::optional<std::string_view> line = frame.document->line_text(frame.next_line++);
        if (!line) {
            stack.pop_back();
            continue;
        }
        if (const auto directory = asm_core::parse_incdir_line(*line, kIncludeWalkStarComments)) {
            resolver.add_directory(frame.path, *directory);
            continue;
        }
        const auto include = asm_core::parse_include_line(*line, kIncludeWalkStarComments);
        if (!include) continue;
        auto found = resolver.resolve(frame.path, include->path);
        if (!found || !seen.insert(found->key).second) continue;
        const Document* document = found->open;
        if (document == nullptr) {
            auto text = resolver.read(found->path);
            if (!text) continue;
            document = &read_.emplace_back(path_to_uri(found->key), 0, std::move(*text));
        }
        files_.push_back({document, found->open != nullptr});
        // `frame` is not used past this point: the push may move it.
        stack.push_back({document, uri_to_path(document->uri())});
    }
}

std::optional<std::string> resolve_include_uri(const LspServer& server, const Document& including,
                                               std::uint32_t line, std::string_view operand) {
    const std::optional<std::string> path = uri_to_path(including.uri());
    IncludeResolver resolver(server, path);
    for (std::uint32_t i = 0; i < line; ++i) {
        const auto text = including.line_text(i);
        if (!text) break;
        if (const auto directory = asm_core::parse_incdir_line(*text, kIncludeWalkStarComments)) {
            resolver.add_directory(path, *directory);
        }
    }
    auto found = resolver.resolve(path, operand);
    if (!found) return std::nullopt;
    if (found->open != nullptr) return found->open->uri();
    return path_to_uri(found->key);
}

}  // namespace asm_tool::lsp
