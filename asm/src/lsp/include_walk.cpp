#include "asm/src/lsp/include_walk.hpp"

#include <set>
#include <utility>

#include "asm-core/src/include_lines.hpp"
#include "asm-core/src/source_loading.hpp"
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

const Document* open_document_named(const LspServer& server, std::string_view path) {
    const std::string_view name = include_file_name(path);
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

// The paths of a text's include lines, in line order.
std::vector<std::string> include_operands(const Document& document) {
    std::vector<std::string> paths;
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto include = asm_core::parse_include_line(*document.line_text(i), kIncludeWalkStarComments)) {
            paths.push_back(std::move(include->path));
        }
    }
    return paths;
}

}  // namespace

IncludedDocuments::IncludedDocuments(const LspServer& server, const Document& root) {
    const std::optional<std::string> root_path = uri_to_path(root.uri());
    const IncludeResolver resolver(server, root_path);
    std::set<std::string> seen{root_path ? overlay_key(*root_path) : root.uri()};

    // Depth first with an explicit stack: the operands of a file are pushed
    // in reverse, so its first include (and that one's includes) come next.
    struct Pending {
        const Document* including;
        std::string operand;
    };
    std::vector<Pending> stack;
    const auto push_includes = [&](const Document& including) {
        std::vector<std::string> operands = include_operands(including);
        for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
            stack.push_back({&including, std::move(*it)});
        }
    };
    push_includes(root);
    while (!stack.empty()) {
        const Pending next = std::move(stack.back());
        stack.pop_back();
        auto found = resolver.resolve(uri_to_path(next.including->uri()), next.operand);
        if (!found || !seen.insert(found->key).second) continue;
        const Document* document = found->open;
        if (document == nullptr) {
            auto text = resolver.read(found->path);
            if (!text) continue;
            document = &read_.emplace_back(path_to_uri(found->key), 0, std::move(*text));
        }
        files_.push_back({document, found->open != nullptr});
        push_includes(*document);
    }
}

std::optional<std::string> resolve_include_uri(const LspServer& server, const Document& including,
                                               std::string_view operand) {
    const std::optional<std::string> path = uri_to_path(including.uri());
    const IncludeResolver resolver(server, path);
    auto found = resolver.resolve(path, operand);
    if (!found) return std::nullopt;
    if (found->open != nullptr) return found->open->uri();
    return path_to_uri(found->key);
}

}  // namespace asm_tool::lsp
