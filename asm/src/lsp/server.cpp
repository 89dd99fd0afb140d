#include "asm/src/lsp/server.hpp"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

namespace {

// A frame read but not yet handled. Frames are read ahead only while the
// editor has already sent them, within these bounds, so that a burst of
// keystrokes is seen whole while nothing waits on the editor.
struct QueuedMessage {
    std::expected<Json, std::string> message;
    // The document a didChange edits; empty for every other message.
    std::string changed_uri;
    bool feature_request = false;
    std::size_t bytes = 0;
};

constexpr std::size_t kMaxQueuedMessages = 1024;
constexpr std::size_t kMaxQueuedBytes = 256 * 1024 * 1024;

class InputQueue {
 public:
    explicit InputQueue(ByteSource& input) : frames_(input) {}

    // The next message, waiting for one when none is queued; none at the end
    // of input or after a framing failure, which failure() then gives.
    std::optional<QueuedMessage> next() {
        if (queue_.empty() && !ended_) read_one();
        read_ahead();
        if (queue_.empty()) return std::nullopt;
        QueuedMessage front = std::move(queue_.front());
        queue_.pop_front();
        bytes_ -= front.bytes;
        return front;
    }

    // Whether a didChange of `uri` is queued: the edit being handled is not
    // the document's last one. More input already sent is read first.
    bool change_follows(std::string_view uri) {
        read_ahead();
        return std::ranges::any_of(
            queue_, [&](const QueuedMessage& queued) { return queued.changed_uri == uri; });
    }

    // Whether the next message already sent is a feature request, which
    // may be answered before the analyses of the edits before it.
    bool feature_request_next() {
        read_ahead();
        return !queue_.empty() && queue_.front().feature_request;
    }

    const std::optional<fs::IoError>& failure() const { return failure_; }

 private:
    void read_one() {
        auto body = read_lsp_frame(frames_);
        if (!body || !*body) {
            if (!body) failure_ = std::move(body.error());
            ended_ = true;
            return;
        }
        QueuedMessage queued{parse_json_message(**body), {}, false, (*body)->size()};
        if (queued.message) {
            queued.changed_uri = changed_document_uri(*queued.message);
            queued.feature_request = is_feature_request(*queued.message);
        }
        bytes_ += queued.bytes;
        queue_.push_back(std::move(queued));
    }

    void read_ahead() {
        while (!ended_ && queue_.size() < kMaxQueuedMessages && bytes_ < kMaxQueuedBytes &&
               frames_.input_pending()) {
            read_one();
        }
    }

    BufferedSource frames_;
    std::deque<QueuedMessage> queue_;
    std::size_t bytes_ = 0;
    bool ended_ = false;
    std::optional<fs::IoError> failure_;
};

std::expected<void, fs::IoError> write_output(const MessageOutput& out, ByteSink& output) {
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
    return {};
}

}  // namespace

std::expected<void, fs::IoError> serve_stdio(LspServer& server, ByteSource& input,
                                             ByteSink& output) {
    InputQueue queue(input);
    // Documents whose last edit waits for its analysis, in edit order.
    std::vector<std::string> unanalysed;
    for (;;) {
        // Edits are analysed once every request already sent after them is
        // answered, and before anything else.
        if (!unanalysed.empty() && !queue.feature_request_next()) {
            for (const std::string& uri : unanalysed) {
                MessageOutput out;
                out.notifications = analyse_edited_document(server, uri);
                if (auto written = write_output(out, output); !written) return written;
            }
            unanalysed.clear();
        }
        std::optional<QueuedMessage> next = queue.next();
        if (!next) {
            if (queue.failure()) return std::unexpected(*queue.failure());
            return {};
        }
        // Edits of one document already sent are applied in order, and only
        // the last is analysed: typing never queues whole assemblies.
        const std::string uri = std::move(next->changed_uri);
        const MessageOutput out = handle_parsed_message(server, std::move(next->message), false);
        if (!uri.empty() && !queue.change_follows(uri) &&
            std::ranges::find(unanalysed, uri) == unanalysed.end()) {
            unanalysed.push_back(uri);
        }
        if (auto written = write_output(out, output); !written) return written;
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
