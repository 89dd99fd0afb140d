#pragma once

// Redirects a process descriptor (1 or 2) into a temporary file while it
// lives, for tests of writers that go straight to the console.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace asm_tool::test {

class FdCapture {
public:
    explicit FdCapture(int fd) : fd_(fd) {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = ::dup(fd_);
        if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) std::abort();
    }
    ~FdCapture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Restores the descriptor and returns everything written to it.
    std::string take() {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace asm_tool::test
