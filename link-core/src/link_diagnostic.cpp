/*
 * Collects what the linker has to report as a list of records: the push functions append one each,
 * and has_error and keep_warnings sort them by severity. link_diagnostic_text turns a single
 * record into a line of text. load_archive writes to the same list while it opens an archive, so
 * its caller finds the reason for an empty result there.
 */
#include "link-core/src/link_diagnostic.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace link_core {

void push_link_error(LinkDiagnostics& diagnostics, std::string_view origin, std::string message) {
    diagnostics.push_back({std::string(origin), std::move(message), LinkSeverity::Error});
}

void push_link_warning(LinkDiagnostics& diagnostics, std::string_view origin,
                       std::string message) {
    diagnostics.push_back({std::string(origin), std::move(message), LinkSeverity::Warning});
}

void push_link_error_at(LinkDiagnostics& diagnostics, const SourcePlace& place,
                        std::string message) {
    diagnostics.push_back({std::string(place.file), std::move(message), LinkSeverity::Error,
                           place.line, place.col});
}

std::string link_diagnostic_text(const LinkDiagnostic& diagnostic) {
    const std::string_view severity =
        diagnostic.severity == LinkSeverity::Error ? "error" : "warning";
    if (diagnostic.origin.empty()) {
        return fmt::format("vi-redu: {}: {}", severity, diagnostic.message);
    }
    if (diagnostic.line != 0) {
        return fmt::format("{}:{}:{}: {}: {}", diagnostic.origin, diagnostic.line, diagnostic.col,
                           severity, diagnostic.message);
    }
    return fmt::format("{}: {}: {}", diagnostic.origin, severity, diagnostic.message);
}

bool has_error(const LinkDiagnostics& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const LinkDiagnostic& d) {
        return d.severity == LinkSeverity::Error;
    });
}

LinkDiagnostics keep_warnings(LinkDiagnostics diagnostics) {
    std::erase_if(diagnostics,
                  [](const LinkDiagnostic& d) { return d.severity == LinkSeverity::Error; });
    return diagnostics;
}

std::optional<ar_core::ArArchive> load_archive(std::span<const std::uint8_t> bytes,
                                               std::string_view name,
                                               LinkDiagnostics& diagnostics) {
    auto archive = ar_core::read_archive(bytes, true);
    // A failed read yields one error and no archive; the reader's warnings are part of the
    // archive, so they are passed on only after this test.
    if (!archive) {
        push_link_error(diagnostics, name, ar_core::archive_error_text(archive.error()));
        return std::nullopt;
    }
    for (const std::string& warning : archive->warnings) {
        push_link_warning(diagnostics, name, warning);
    }
    return std::move(*archive);
}

} // namespace link_core
