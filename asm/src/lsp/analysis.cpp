#include "asm/src/lsp/analysis.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "asm-core/src/assemble_source.hpp"
#include "asm-core/src/dialect.hpp"
#include "asm-core/src/name_hash.hpp"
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

std::uint32_t saturating_decrement(std::uint32_t value) { return value == 0 ? 0 : value - 1; }

std::optional<std::string> parent_directory(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// The document itself or the URI of the file a diagnostic names.
std::string diagnostic_target(std::string_view file, std::string_view file_name,
                              std::string_view uri) {
    if (file.empty() || file == file_name || file == uri) return std::string(uri);
    return path_to_uri(file);
}

using PublicationMap = std::map<std::string, std::vector<Diagnostic>>;

void add_680x0_diagnostics(const LspServer& server, const Document& document,
                           std::string_view file_name, PublicationMap& publications) {
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    if (const auto path = uri_to_path(document.uri())) {
        if (auto directory = parent_directory(*path)) options.include_dirs = {std::move(*directory)};
    }
    options.dialect = asm_core::detect_dialect(document.text());
    options.check_only = true;
    const OverlayFs overlay(*server.fs, server.documents);
    const auto assembled = asm_core::assemble_source(document.text(), file_name, options, overlay);
    const std::vector<asm_core::Diagnostic>& diagnostics =
        assembled ? assembled->diagnostics : assembled.error().diagnostics;
    // The server's own warnings come first in the document's list.
    publications[document.uri()] = run_extra_line_checks(document);
    for (const asm_core::Diagnostic& found : diagnostics) {
        const std::string target = diagnostic_target(found.file, file_name, document.uri());
        Range range;
        if (target == document.uri()) {
            range = diagnostic_range(document, found);
        } else if (const auto open = server.documents.find(target);
                   open != server.documents.end()) {
            range = diagnostic_range(open->second, found);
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
        const std::string target = diagnostic_target(found.file, file_name, document.uri());
        const std::uint32_t line = saturating_decrement(found.line);
        Range range{{line, 0}, {line, 1}};
        if (target == document.uri()) {
            range = first_token_range(document, line);
        } else if (const auto open = server.documents.find(target);
                   open != server.documents.end()) {
            range = first_token_range(open->second, line);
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
    const std::size_t end = chars.token_end(start, [](char32_t c) {
        return host::is_unicode_whitespace(c) || c == U',' || c == U';';
    });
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

std::vector<Notification> analyse_document(LspServer& server, std::string_view uri) {
    const auto open = server.documents.find(std::string(uri));
    if (open == server.documents.end()) return {};
    const Document& document = open->second;
    const std::optional<std::string> path = uri_to_path(document.uri());
    const std::string file_name = path ? *path : document.uri();

    PublicationMap publications;
    publications[document.uri()];
    if (path && is_dsp_document_path(*path)) {
        add_dsp_diagnostics(server, document, file_name, publications);
    } else {
        add_680x0_diagnostics(server, document, file_name, publications);
    }

    {
        const std::lock_guard lock(server.published_lock);
        std::set<std::string>& published = server.published_uris[document.uri()];
        for (const std::string& earlier : published) publications[earlier];
        published.clear();
        for (const auto& [target, list] : publications) published.insert(target);
    }

    std::vector<Notification> out;
    out.reserve(publications.size());
    for (auto& [target, list] : publications) {
        PublishDiagnosticsParams params{target, std::nullopt, std::move(list)};
        if (const auto target_doc = server.documents.find(target);
            target_doc != server.documents.end()) {
            params.version = target_doc->second.version();
        }
        out.push_back(new_notification("textDocument/publishDiagnostics", to_json(params)));
    }
    return out;
}

}  // namespace asm_tool::lsp
