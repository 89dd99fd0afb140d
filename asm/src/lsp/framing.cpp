/*
 * Moves Content-Length framed messages between byte streams and strings. On the way in,
 * read_lsp_frame takes header lines and then the body from a BufferedSource, which refills its
 * window from a ByteSource such as FdSource. On the way out, write_lsp_frame joins header and body
 * and hands them to a ByteSink. Successive frames must come from the same BufferedSource, since
 * its window may already hold the start of the next one. Failures travel back as fs::IoError
 * values, while end of input among the headers is an empty optional.
 */
#include "asm/src/lsp/framing.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "asm/src/cli/value_parser.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool::lsp {
namespace {

// The host's own description of an error number, without decoration.
fs::IoError host_io_error(int code) {
    return fs::IoError(fs::io_error_kind_from_os_error(code), std::strerror(code));
}

}  // namespace

std::expected<std::size_t, fs::IoError> FdSource::read(std::span<std::uint8_t> buffer) {
    // A signal may interrupt the call before any byte arrives; EINTR then means trying again, not
    // a failure.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(host_io_error(errno));
    }
}

bool FdSource::input_pending() const {
    // The zero timeout below makes poll return at once. Hang-up and error events are reported even
    // though only POLLIN is asked for, so a closed pipe counts as pending and the next read sees
    // its end.
    pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
    for (;;) {
        const int n = ::poll(&watched, 1, 0);
        if (n >= 0) return n > 0;
        // A descriptor that cannot be polled is read as before: blocking.
        if (errno != EINTR) return true;
    }
}

std::expected<void, fs::IoError> FdSink::write_all(std::string_view bytes) {
    // A pipe or socket may accept less than it was offered: if 60 of 100 bytes are taken,
    // remove_prefix leaves 40 for the next round.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(host_io_error(errno));
        }
        // Zero progress would leave `bytes` unchanged and the loop spinning, so it becomes an
        // error.
        if (n == 0) return fs::io_failure(fs::IoErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Every write goes straight to the descriptor, so nothing waits to be flushed.
std::expected<void, fs::IoError> FdSink::flush() { return {}; }

// Call this with an empty window only, as whatever it still held is dropped. Both indices are
// reset before the read, so a failed read leaves the window empty instead of exposing old bytes.
// False means the end of input, which is not an error.
std::expected<bool, fs::IoError> BufferedSource::refill() {
    begin_ = 0;
    end_ = 0;
    auto n = source_.read(buffer_);
    if (!n) return std::unexpected(std::move(n.error()));
    end_ = *n;
    return *n != 0;
}

std::expected<bool, fs::IoError> BufferedSource::read_line(std::string& line,
                                                          std::size_t limit) {
    bool any = false;
    for (;;) {
        // Tested before more input is fetched, so an endless line overshoots the limit by one
        // buffer at most. Text already in `line` on entry counts too, because this method appends
        // and never clears.
        if (line.size() > limit) {
            return fs::io_failure(fs::IoErrorKind::InvalidData,
                                  fmt::format("LSP header line longer than {} bytes", limit));
        }
        if (begin_ == end_) {
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            // At the end of input, `any` tells a last line without a line feed, which is still
            // delivered, from having read nothing at all.
            if (!*more) return any;
        }
        any = true;
        const auto* first = buffer_.data() + begin_;
        const auto* last = buffer_.data() + end_;
        const auto* feed = static_cast<const std::uint8_t*>(std::memchr(first, '\n', end_ - begin_));
        // Stepping past the feed consumes it with its line. Without one the whole window is taken
        // and the loop refills.
        const auto* stop = feed != nullptr ? feed + 1 : last;
        line.append(reinterpret_cast<const char*>(first), static_cast<std::size_t>(stop - first));
        begin_ += static_cast<std::size_t>(stop - first);
        if (feed != nullptr) return true;
    }
}

std::expected<void, fs::IoError> BufferedSource::append_exact(std::string& out,
                                                            std::uint64_t count) {
    // Reads go through the small buffer, so that a length the peer never
    // sends costs no more memory than the bytes that did come.
    while (count != 0) {
        if (begin_ == end_) {
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) {
                return fs::io_failure(fs::IoErrorKind::UnexpectedEof,
                                      "unexpected end of input inside an LSP message body");
            }
        }
        // The minimum is taken in 64 bits and cannot exceed the window, so the cast loses nothing.
        // With 10000 bytes wanted and 3000 buffered, 3000 go first; a full refill of 8192 then
        // gives 7000 and keeps 1192 for the next frame.
        const std::size_t taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
        out.append(reinterpret_cast<const char*>(buffer_.data() + begin_), taken);
        begin_ += taken;
        count -= taken;
    }
    return {};
}

std::expected<std::optional<std::string>, fs::IoError> read_lsp_frame(BufferedSource& input) {
    std::optional<std::uint64_t> content_length;
    std::string line;
    for (;;) {
        // read_line appends, so the previous header has to go first.
        line.clear();
        auto got = input.read_line(line, kMaxHeaderLine);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got) return std::nullopt;
        if (!atari_text::utf8::is_valid(line)) {
            return fs::io_failure(fs::IoErrorKind::InvalidData,
                                  "stream did not contain valid UTF-8");
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Both "\r\n" and a bare "\n" are empty by now and end the header block.
        if (line.empty()) break;

        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name =
            host::trim_unicode_whitespace(std::string_view(line).substr(0, colon));
        if (!asm_core::equal_ignoring_ascii_case(name, "Content-Length")) continue;
        const auto value =
            parse_u64(host::trim_unicode_whitespace(std::string_view(line).substr(colon + 1)));
        // An unreadable number is skipped like an unknown header; if no usable one follows, the
        // frame fails below as having no length.
        if (!value) continue;
        // Refused here, so that a hostile length is neither waited for nor held.
        if (*value > kMaxContentLength) {
            return fs::io_failure(
                fs::IoErrorKind::InvalidData,
                fmt::format("Content-Length {} exceeds the limit of {} bytes in LSP frame", *value,
                            kMaxContentLength));
        }
        // When the header is repeated, the last readable value counts.
        content_length = *value;
    }
    if (!content_length) {
        return fs::io_failure(fs::IoErrorKind::InvalidData,
                              "missing Content-Length header in LSP frame");
    }
    std::string body;
    if (auto read = input.append_exact(body, *content_length); !read) {
        return std::unexpected(std::move(read.error()));
    }
    // Checked once the body is complete, because a character may be split between two refills.
    if (auto bad = atari_text::utf8::check(body)) {
        return fs::io_failure(fs::IoErrorKind::InvalidData,
                              "invalid UTF-8 in LSP message: " + atari_text::utf8::describe(*bad));
    }
    return body;
}

std::expected<void, fs::IoError> write_lsp_frame(ByteSink& output, std::string_view body) {
    // The length counts bytes, not characters: a body of "é" is announced as 2. Header and body go
    // out in a single write_all call.
    std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    frame.append(body);
    if (auto written = output.write_all(frame); !written) return written;
    return output.flush();
}

}  // namespace asm_tool::lsp
