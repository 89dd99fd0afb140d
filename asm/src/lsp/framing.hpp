#pragma once

// The frames of the editor channel: header lines ended by a line feed, an
// empty line, and a body of exactly Content-Length bytes of UTF-8 JSON.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace asm_tool::lsp {

// A body longer than this ends the session before it is read or held. A
// shorter one is held as it arrives, so a length that is never sent costs
// nothing.
inline constexpr std::uint64_t kMaxContentLength = 1024ull * 1024 * 1024;
// A header line longer than this (a stream without line feeds) ends the
// session before it fills memory.
inline constexpr std::size_t kMaxHeaderLine = 8 * 1024;

// The byte streams the server reads and writes.
class ByteSource {
 public:
    virtual ~ByteSource() = default;
    // Up to buffer.size() bytes; 0 at the end of input.
    virtual std::expected<std::size_t, fs::IoError> read(std::span<std::uint8_t> buffer) = 0;
    // Whether a read would return at once (bytes or the end of input)
    // rather than wait for the peer. A source held in memory always can.
    virtual bool input_pending() const { return true; }
};

class ByteSink {
 public:
    virtual ~ByteSink() = default;
    virtual std::expected<void, fs::IoError> write_all(std::string_view bytes) = 0;
    virtual std::expected<void, fs::IoError> flush() = 0;
};

// A file descriptor of the process, read or written unbuffered; failures
// carry the host's description of the error.
class FdSource final : public ByteSource {
 public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::expected<std::size_t, fs::IoError> read(std::span<std::uint8_t> buffer) override;
    bool input_pending() const override;

 private:
    int fd_;
};

class FdSink final : public ByteSink {
 public:
    explicit FdSink(int fd) : fd_(fd) {}
    std::expected<void, fs::IoError> write_all(std::string_view bytes) override;
    std::expected<void, fs::IoError> flush() override;

 private:
    int fd_;
};

// An 8192-byte buffer over a source.
class BufferedSource {
 public:
    explicit BufferedSource(ByteSource& source) : source_(source) {}

    // Appends the bytes up to and including the next line feed, or up to the
    // end of input; false when there is nothing more to read.
    // InvalidData once the line grows past `limit` bytes without one.
    std::expected<bool, fs::IoError> read_line(
        std::string& line, std::size_t limit = static_cast<std::size_t>(-1));
    // Appends exactly `count` bytes to `out`, which grows with the bytes as
    // they arrive; UnexpectedEof when input ends before.
    std::expected<void, fs::IoError> append_exact(std::string& out, std::uint64_t count);
    // Whether bytes are buffered or the source has some ready.
    bool input_pending() const { return begin_ != end_ || source_.input_pending(); }

 private:
    std::expected<bool, fs::IoError> refill();

    ByteSource& source_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The body of the next frame; none at the end of input, also inside a header block.
std::expected<std::optional<std::string>, fs::IoError> read_lsp_frame(BufferedSource& input);

// "Content-Length: N\r\n\r\n" and the body, then a flush.
std::expected<void, fs::IoError> write_lsp_frame(ByteSink& output, std::string_view body);

}  // namespace asm_tool::lsp
