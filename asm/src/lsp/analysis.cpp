#include "asm/src/lsp/analysis.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/dsp/dsp_assemble.hpp"
#include "asm/src/lsp/extra_checks.hpp"
#include "asm/src/lsp/overlay_fs.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool::lsp {
namespace {

constexpr std::string_view kAssemblerSource = "re-rov";
constexpr std::string_view kDspAssemblerSource = "da-zud-uve";

// The characters of one line with the UTF-16 offset before each.
class LineChars {
 public:
    explicit LineChars(std::string_view line) {
        units_.push_back(0);
        for (std::size_t at = 0; at < line.size();) {
            const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(line, at);
            chars_.push_back(c.code_point);
            units_.push_back(units_.back() + (c.code_point > 0xFFFF ? 2u : 1u));
            at += c.length;
        }
    }

    std::size_t size() const { return chars_.size(); }
    char32_t operator[](std::size_t index) const { return chars_[index]; }
    std::uint32_t units_before(std::size_t index) const { return units_[index]; }

    std::size_t first_non_blank() const {
        std::size_t index = 0;
        while (index < size() && host::is_unicode_whitespace(chars_[index])) ++index;
        return index;
    }

    // The end of the token at `start`: the first stop character, or the one
    // character at `start` when it is a stop itself.
    template <typename Stop>
    std::size_t token_end(std::size_t start, Stop stop) const {
        for (std::size_t index = start; index < size(); ++index) {
            if (stop(chars_[index])) return index == start ? start + 1 : index;
        }
        return size();
    }

    Range range(std::uint32_t line, std::size_t start, std::size_t end) const {
        return Range{{line, units_before(start)}, {line, units_before(end)}};
    }

 private:
    std::vector<char32_t> chars_;
    std::vector<std::uint32_t> units_;
};

std::size_t utf8_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::uint32_t saturating_decrement(std::uint32_t value) { return value == 0 ? 0 : value - 1; }

std::optional<std::string> parent_directory(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// The document itself or the URI of the file a diagnostic names; an open
// file under the URI its editor spelt.
std::string diagnostic_target(const LspServer& server, std::string_view file,
                              std::string_view file_name, std::string_view uri) {
    if (file.empty() || file == file_name || file == uri) return std::string(uri);
    std::string target = path_to_uri(file);
    if (const Document* open = find_open_document(server, target)) return open->uri();
    return target;
}

using PublicationMap = std::map<std::string, std::vector<Diagnostic>>;

// The options of a 680x0 analysis of a document: includes looked up beside
// it, its own dialect, diagnostics only. Names nothing declares are warned
// about: in an editor they are mostly typos, though a module may mean them
// as externals.
asm_core::AssembleOptions analysis_options(const Document& document) {
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    if (const auto path = uri_to_path(document.uri())) {
        if (auto directory = parent_directory(*path)) options.include_dirs = {std::move(*directory)};
    }
    options.dialect = asm_core::detect_dialect(document.text());
    options.check_only = true;
    options.category_levels[asm_core::WarningCategory::ImplicitExtern] =
        asm_core::category_warning;
    return options;
}

std::string analysis_file_name(const Document& document) {
    const std::optional<std::string> path = uri_to_path(document.uri());
    return path ? *path : document.uri();
}

bool is_dsp_document(const Document& document) {
    const std::optional<std::string> path = uri_to_path(document.uri());
    return path && is_dsp_document_path(*path);
}

// The include expansion of one document as its own analysis makes it.
asm_core::PreparedIncludes expand_document_includes(const OverlayFs& overlay,
                                                    const Document& document) {
    const asm_core::AssembleOptions options = analysis_options(document);
    asm_core::Diagnostics sink = asm_core::new_diagnostics(options.category_levels);
    asm_core::IncludeExpansion expansion = asm_core::expand_source_includes(
        overlay, document.text(), analysis_file_name(document), options.include_dirs,
        options.path_map, asm_core::dialect_directive_profile(options.dialect), sink);
    return asm_core::PreparedIncludes{std::move(expansion), std::move(sink)};
}

// The document keys of the files other than `self` that an expansion read.
// Files not open are kept too, so that opening one later finds what reads
// it.
std::set<std::string> read_uris(const OverlayFs& overlay,
                                const asm_core::IncludeExpansion& expansion,
                                std::string_view self) {
    std::set<std::string> read;
    for (const std::string& path : expansion.dependencies) {
        const Document* document = overlay.lookup(path);
        std::string key = document_key(document != nullptr ? document->uri() : path_to_uri(path));
        if (key != self) read.insert(std::move(key));
    }
    return read;
}

bool includes(const LspServer& server, const std::string& includer, const std::string& included) {
    const auto found = server.included_documents.find(includer);
    return found != server.included_documents.end() && found->second.contains(included);
}

// Whether an open document stands first: no open document includes it that
// it does not include in turn (a cycle ranks none above the other).
bool is_top_level(const LspServer& server, const std::string& uri) {
    for (const auto& [other, read] : server.included_documents) {
        if (other != uri && read.contains(uri) && !includes(server, uri, other)) return false;
    }
    return true;
}

// The open documents a document is analysed through: those that include it,
// directly or not, and stand first themselves; in URI byte order.
std::vector<std::string> top_level_includers(const LspServer& server, const std::string& uri) {
    std::vector<std::string> found;
    for (const auto& [other, read] : server.included_documents) {
        if (other == uri || !read.contains(uri) || includes(server, uri, other)) continue;
        if (server.documents.contains(other) && is_top_level(server, other)) {
            found.push_back(other);
        }
    }
    return found;
}

// The analysis whose list an open document shows: its first includer's, or
// its own.
std::string list_owner(const LspServer& server, const std::string& uri) {
    std::vector<std::string> includers = top_level_includers(server, uri);
    return includers.empty() ? uri : std::move(includers.front());
}

void add_680x0_diagnostics(const LspServer& server, const Document& document,
                           std::string_view file_name, asm_core::PreparedIncludes* prepared,
                           PublicationMap& publications) {
    const asm_core::AssembleOptions options = analysis_options(document);
    const OverlayFs overlay(*server.fs, server.documents);
    const auto assembled =
        asm_core::assemble_source(document.text(), file_name, options, overlay, prepared);
    const std::vector<asm_core::Diagnostic>& diagnostics =
        assembled ? assembled->diagnostics : assembled.error().diagnostics;
    // The server's own warnings come first in a document's list: the
    // analysed one's and those of the open documents it shows the list of.
    publications[document.uri()] = run_extra_line_checks(document);
    const std::string self = document_key(document.uri());
    if (const auto read = server.included_documents.find(self);
        read != server.included_documents.end()) {
        for (const std::string& key : read->second) {
            const auto open = server.documents.find(key);
            if (open == server.documents.end() || is_dsp_document(open->second)) continue;
            if (list_owner(server, key) == self) {
                publications[open->second.uri()] = run_extra_line_checks(open->second);
            }
        }
    }
    for (const asm_core::Diagnostic& found : diagnostics) {
        const std::string target = diagnostic_target(server, found.file, file_name, document.uri());
        Range range;
        if (target == document.uri()) {
            range = diagnostic_range(document, found);
        } else if (const Document* open = find_open_document(server, target)) {
            range = diagnostic_range(*open, found);
        } else {
            const std::uint32_t line = saturating_decrement(found.line);
            range = found.col == 0 ? Range{{line, 0}, {line, 1}}
                                   : Range{{line, found.col - 1}, {line, found.col}};
        }
        publications[target].push_back(Diagnostic{
            range,
            found.severity == asm_core::Severity::Error ? kSeverityError : kSeverityWarning,
            std::string(asm_core::warning_category_name(found.category)),
            std::string(kAssemblerSource), found.message});
    }
}

void add_dsp_diagnostics(const LspServer& server, const Document& document,
                         std::string_view file_name, PublicationMap& publications) {
    dsp_asm_core::DspOptions options;
    if (const auto path = uri_to_path(document.uri())) {
        if (auto directory = parent_directory(*path)) options.include_dirs = {std::move(*directory)};
    }
    const OverlayFs overlay(*server.fs, server.documents);
    const auto assembled = assemble_dsp_source(document.text(), file_name, options, overlay);
    const std::vector<dsp_asm_core::DspDiagnostic>& diagnostics =
        assembled ? assembled->warnings : assembled.error().errors;
    for (const dsp_asm_core::DspDiagnostic& found : diagnostics) {
        const std::string target = diagnostic_target(server, found.file, file_name, document.uri());
        const std::uint32_t line = saturating_decrement(found.line);
        Range range{{line, 0}, {line, 1}};
        if (target == document.uri()) {
            range = first_token_range(document, line);
        } else if (const Document* open = find_open_document(server, target)) {
            range = first_token_range(*open, line);
        }
        publications[target].push_back(
            Diagnostic{range, found.is_warning ? kSeverityWarning : kSeverityError, std::nullopt,
                       std::string(kDspAssemblerSource), found.message});
    }
}

}  // namespace

bool is_dsp_document_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::ranges::any_of(kDspSourceExtensions, [&](std::string_view dsp) {
        return asm_core::equal_ignoring_ascii_case(extension, dsp);
    });
}

Range diagnostic_range(const Document& document, const asm_core::Diagnostic& diagnostic) {
    if (diagnostic.line == 0) {
        Range range{document.position_at(diagnostic.start), document.position_at(diagnostic.end)};
        if (range.start == range.end &&
            range.end.character != std::numeric_limits<std::uint32_t>::max()) {
            ++range.end.character;
        }
        return range;
    }
    const std::uint32_t line = diagnostic.line - 1;
    const std::uint32_t column = diagnostic.col;
    const auto text = document.line_text(line);
    if (!text) {
        const std::uint32_t c = column == 0 ? 1 : column;
        return Range{{line, c - 1}, {line, c}};
    }
    const LineChars chars(*text);
    const std::size_t n = chars.size();
    const std::size_t start =
        column >= 1 ? std::min<std::size_t>(column - 1, n) : chars.first_non_blank();
    if (start == n) return chars.range(line, n, n);
    std::size_t end = chars.token_end(start, [](char32_t c) {
        return host::is_unicode_whitespace(c) || c == U',' || c == U';';
    });
    // A report about part of a token (one name of an expression) covers
    // that part: its bytes, counted from the column, end it early.
    if (diagnostic.end > diagnostic.start) {
        const std::size_t length = diagnostic.end - diagnostic.start;
        std::size_t bytes = 0;
        std::size_t index = start;
        while (index < end && bytes < length) bytes += utf8_length(chars[index++]);
        end = index;
    }
    return chars.range(line, start, end);
}

Range first_token_range(const Document& document, std::uint32_t line) {
    const auto text = document.line_text(line);
    if (!text) return Range{{line, 0}, {line, 1}};
    const LineChars chars(*text);
    const std::size_t start = chars.first_non_blank();
    if (start == chars.size()) return chars.range(line, start, start);
    const std::size_t end = chars.token_end(
        start, [](char32_t c) { return host::is_unicode_whitespace(c) || c == U','; });
    return chars.range(line, start, end);
}

namespace {

// One analysis of a document, named by its key, with the lists it shows:
// its own, those of the open documents it is the first includer of, and
// those of files not open.
std::vector<Notification> analyse_one(LspServer& server, const std::string& uri,
                                      asm_core::PreparedIncludes* prepared) {
    const Document& document = server.documents.at(uri);
    const std::string file_name = analysis_file_name(document);

    PublicationMap publications;
    publications[document.uri()];
    if (is_dsp_document(document)) {
        add_dsp_diagnostics(server, document, file_name, publications);
    } else {
        add_680x0_diagnostics(server, document, file_name, prepared, publications);
    }
    // An open document another analysis shows the list of gets none from
    // this one, so that two analyses never fight over one list.
    const auto shown_elsewhere = [&](const std::string& target) {
        const std::string key = document_key(target);
        return key != uri && server.documents.contains(key) && list_owner(server, key) != uri;
    };
    std::erase_if(publications, [&](const auto& entry) { return shown_elsewhere(entry.first); });

    {
        const std::lock_guard lock(server.published_lock);
        // A list published before under another spelling of a path this
        // analysis now publishes to is replaced, not emptied.
        std::set<std::string> publishing;
        for (const auto& [target, list] : publications) publishing.insert(document_key(target));
        std::set<std::string>& published = server.published_uris[uri];
        for (const std::string& earlier : published) {
            if (!shown_elsewhere(earlier) && !publishing.contains(document_key(earlier))) {
                publications[earlier];
            }
        }
        published.clear();
        for (const auto& [target, list] : publications) published.insert(target);
    }

    std::vector<Notification> out;
    out.reserve(publications.size());
    for (auto& [target, list] : publications) {
        PublishDiagnosticsParams params{target, std::nullopt, std::move(list)};
        if (const Document* target_doc = find_open_document(server, target)) {
            params.version = target_doc->version();
        }
        out.push_back(new_notification("textDocument/publishDiagnostics", to_json(params)));
    }
    return out;
}

void append_notifications(std::vector<Notification>& out, std::vector<Notification> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

// The analyses that show an open document's list as the include graph now
// stands: those of its top-level includers, or its own.
std::vector<Notification> analyse_through_includers(LspServer& server, const std::string& uri) {
    std::vector<std::string> roots = top_level_includers(server, uri);
    if (roots.empty()) roots.push_back(uri);
    std::vector<Notification> out;
    for (const std::string& root : roots) append_notifications(out, analyse_one(server, root, nullptr));
    return out;
}

}  // namespace

std::vector<Notification> analyse_document(LspServer& server, std::string_view uri_view) {
    // Documents, what they read and what was published are kept under
    // their keys, so that any spelling of a path meets the same document.
    const std::string uri = document_key(uri_view);
    if (!server.documents.contains(uri)) return {};

    // What the document reads may have changed, and with it what every open
    // document reading it reads in turn.
    std::map<std::string, asm_core::PreparedIncludes> expansions;
    std::map<std::string, std::set<std::string>> read_before;
    {
        std::vector<std::string> refresh{uri};
        for (const auto& [other, read] : server.included_documents) {
            if (other != uri && read.contains(uri) && server.documents.contains(other)) {
                refresh.push_back(other);
            }
        }
        const OverlayFs overlay(*server.fs, server.documents);
        for (const std::string& each : refresh) {
            const Document& document = server.documents.at(each);
            std::set<std::string> read;
            if (!is_dsp_document(document)) {
                asm_core::PreparedIncludes prepared = expand_document_includes(overlay, document);
                read = read_uris(overlay, prepared.expansion, each);
                expansions.emplace(each, std::move(prepared));
            }
            std::set<std::string>& slot = server.included_documents[each];
            read_before.emplace(each, std::move(slot));
            slot = std::move(read);
        }
    }

    std::vector<std::string> roots = top_level_includers(server, uri);
    if (roots.empty()) roots.push_back(uri);
    std::vector<Notification> out;
    for (const std::string& root : roots) {
        const auto prepared = expansions.find(root);
        append_notifications(out, analyse_one(server, root,
                                              prepared == expansions.end() ? nullptr
                                                                           : &prepared->second));
    }

    // A document an includer no longer reads shows its own list again (or
    // that of another includer).
    std::set<std::string> released;
    for (const auto& [each, before] : read_before) {
        const std::set<std::string>& now = server.included_documents[each];
        for (const std::string& dropped : before) {
            if (dropped != uri && !now.contains(dropped) && server.documents.contains(dropped) &&
                std::ranges::find(roots, dropped) == roots.end()) {
                released.insert(dropped);
            }
        }
    }
    for (const std::string& each : released) {
        append_notifications(out, analyse_through_includers(server, each));
    }
    return out;
}

std::vector<Notification> release_closed_document(LspServer& server, std::string_view uri) {
    const auto found = server.included_documents.find(document_key(uri));
    if (found == server.included_documents.end()) return {};
    const std::set<std::string> read = std::move(found->second);
    server.included_documents.erase(found);
    std::vector<Notification> out;
    for (const std::string& each : read) {
        if (server.documents.contains(each)) {
            append_notifications(out, analyse_through_includers(server, each));
        }
    }
    return out;
}

}  // namespace asm_tool::lsp
