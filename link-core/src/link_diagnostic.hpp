#pragma once

// The linker's one error channel: every step appends `LinkDiagnostic`s to the
// list the link driver owns, and the driver stops after any step that left
// an error in it. The linker never prints.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ar-core/src/archive.hpp"

namespace link_core {

enum class LinkSeverity : std::uint8_t {
    Error = 0,
    Warning = 1,
};

// Where a source wrote what a message is about: its file, and the line and
// column (from 1; 0 where only the file is known).
struct SourcePlace {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t col = 0;

    friend bool operator==(const SourcePlace&, const SourcePlace&) = default;
};

struct LinkDiagnostic {
    // The input, archive or member the message is about, a fixed origin of
    // the driver's own checks ("link", "<link>", "<linker>"), or empty.
    std::string origin;
    std::string message;
    LinkSeverity severity = LinkSeverity::Error;
    // Where the origin is a source file: the line and column the message
    // is about (0 where it is about the file as a whole).
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    // The name an "undefined symbol" error is about, so that a driver that
    // assembled the sources can place it at the name's use; else empty.
    std::string undefined_symbol = {};

    friend bool operator==(const LinkDiagnostic&, const LinkDiagnostic&) = default;
};

using LinkDiagnostics = std::vector<LinkDiagnostic>;

void push_link_error(LinkDiagnostics& diagnostics, std::string_view origin, std::string message);
void push_link_warning(LinkDiagnostics& diagnostics, std::string_view origin,
                       std::string message);
// An error about a place a source wrote.
void push_link_error_at(LinkDiagnostics& diagnostics, const SourcePlace& place,
                        std::string message);

// "origin: error: message", "origin:line:col: error: message" at a place of
// a source, or "vi-redu: error: message" without an origin.
std::string link_diagnostic_text(const LinkDiagnostic& diagnostic);

bool has_error(const LinkDiagnostics& diagnostics);

// The warnings of a list, in their order.
LinkDiagnostics keep_warnings(LinkDiagnostics diagnostics);

// Reads an archive input for the link: on failure one error naming the
// archive; on success one warning per warning of the reader.
std::optional<ar_core::ArArchive> load_archive(std::span<const std::uint8_t> bytes,
                                               std::string_view name,
                                               LinkDiagnostics& diagnostics);

} // namespace link_core
