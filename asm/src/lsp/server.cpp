#include "asm/src/lsp/server.hpp"

#include <unistd.h>

#include "asm/src/lsp/dispatcher.hpp"
#include "asm/src/lsp/overlay_fs.hpp"
#include "asm/src/lsp/regular_file_guard.hpp"
#include "asm/src/lsp/uri.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "fs/src/real_fs.hpp"

namespace asm_tool::lsp {

std::string document_key(std::string_view uri) {
    const auto path = uri_to_path(uri);
    if (!path) return std::string(uri);
    return path_to_uri(overlay_key(*path));
}

const Document* find_open_document(const LspServer& server, std::string_view uri) {
    const auto found = server.documents.find(document_key(uri));
    return found == server.documents.end() ? nullptr : &found->second;
}

Document* find_open_document(LspServer& server, std::string_view uri) {
    const auto found = server.documents.find(document_key(uri));
    return found == server.documents.end() ? nullptr : &found->second;
}

std::unique_ptr<LspServer> new_lsp_server_on_host() {
    return std::make_unique<LspServer>(std::make_shared<fs::RealFs>());
}

std::expected<void, fs::IoError> serve_stdio(LspServer& server, ByteSource& input,
                                             ByteSink& output) {
    BufferedSource frames(input);
    for (;;) {
        auto body = read_lsp_frame(frames);
        if (!body) return std::unexpected(std::move(body.error()));
        if (!*body) return {};
        const MessageOutput out = handle_message(server, **body);
        for (const Response& response : out.responses) {
            if (auto written = write_lsp_frame(output, to_json_text(response)); !written) {
                return written;
            }
        }
        for (const Notification& notification : out.notifications) {
            if (auto written = write_lsp_frame(output, to_json_text(notification)); !written) {
                return written;
            }
        }
        if (server.exit_requested) return {};
    }
}

std::uint32_t serve_session(LspServer& server, ByteSource& input, ByteSink& output,
                            ByteSink& errors) {
    if (auto served = serve_stdio(server, input, output); !served) {
        (void)errors.write_all("re-rov lsp: error: " + served.error().to_string() + "\n");
        return 1;
    }
    if (server.shutdown_requested) return 0;
    return server.exit_requested ? 1 : 0;
}

std::uint32_t run_lsp_server(const AsmContext& context) {
    LspServer server(std::make_shared<RegularFileGuard>(context.fs));
    FdSource input(STDIN_FILENO);
    FdSink output(STDOUT_FILENO);
    FdSink errors(STDERR_FILENO);
    return serve_session(server, input, output, errors);
}

}  // namespace asm_tool::lsp
