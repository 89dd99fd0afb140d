// The language server: the input is the byte stream an editor sends (frames
// of headers and JSON bodies), served by the dispatcher over an in-memory
// file system, without a process; the answers are dropped.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "asm/src/lsp/framing.hpp"
#include "asm/src/lsp/server.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace {

class MemorySource final : public asm_tool::lsp::ByteSource {
 public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::expected<std::size_t, fs::IoError> read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes_.size());
        if (n != 0) std::memcpy(buffer.data(), bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return n;
    }

 private:
    std::span<const std::uint8_t> bytes_;
};

class NullSink final : public asm_tool::lsp::ByteSink {
 public:
    std::expected<void, fs::IoError> write_all(std::string_view) override { return {}; }
    std::expected<void, fs::IoError> flush() override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto files = std::make_shared<fs::MemFs>(fs::new_mem_fs());
    (void)files->create_dir_all("/p");
    (void)files->write_file("/p/inc.i", std::span<const std::uint8_t>(
                                            reinterpret_cast<const std::uint8_t*>("\tnop\n"), 5));
    asm_tool::lsp::LspServer server(files);
    MemorySource input(std::span(data, size));
    NullSink output;
    NullSink errors;
    (void)asm_tool::lsp::serve_session(server, input, output, errors);
    return 0;
}
