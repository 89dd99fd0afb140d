#pragma once

// The progress line of an interactive run on standard error: an animated
// status while work goes on, a permanent line with a tick or a cross per
// finished step, and a closing line with the elapsed time. One background
// thread redraws the animation every 80 ms; stopping wakes it at once. With progress off every
// operation returns at once and nothing is printed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "asm/src/driver/ui_settings.hpp"
#include "asm/src/render/style.hpp"

namespace asm_tool {

// Shared between the owner and the thread; every field under `mutex`, but
// `stop` is also read without it. The thread sleeps on `wake` between frames,
// so that setting `stop` (under the mutex) and notifying ends it at once.
struct SpinnerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::string status;
    std::string detail;
    std::uint64_t tick = 0;
    std::uint64_t drawn_width = 0;  // characters of the status line on screen
    bool active = false;
    std::atomic<bool> stop{false};
    bool unicode = true;
    bool colour = false;
};

class ProgressSpinner {
public:
    explicit ProgressSpinner(const UiSettings& settings);
    // Stops and joins the thread; a drawn status line stays on screen.
    ~ProgressSpinner();
    ProgressSpinner(const ProgressSpinner&) = delete;
    ProgressSpinner& operator=(const ProgressSpinner&) = delete;

    bool enabled() const { return enabled_; }
    bool has_thread() const { return thread_.joinable(); }

    void set_status(std::string_view status, std::string_view detail);
    // The finished step as a permanent line; with `show_bytes` the count in
    // brackets ("1,234 bytes").
    void advance(bool ok, bool show_bytes, std::uint64_t bytes);
    // Clears the status line.
    void stop();
    // Ends the thread, clears the line and prints "  ✓ <message> in <time>".
    void finish(std::string_view message);

private:
    void join();

    std::chrono::steady_clock::time_point started_;
    std::shared_ptr<SpinnerState> state_;
    std::thread thread_;
    bool enabled_ = false;
    bool colour_ = false;
};

// The operations by the names the driver uses.
inline void set_progress_status(ProgressSpinner& s, std::string_view status,
                                std::string_view detail) {
    s.set_status(status, detail);
}
inline void advance_progress(ProgressSpinner& s, bool ok, bool show_bytes, std::uint64_t bytes) {
    s.advance(ok, show_bytes, bytes);
}
inline void stop_progress(ProgressSpinner& s) { s.stop(); }
inline void finish_progress_with_message(ProgressSpinner& s, std::string_view message) {
    s.finish(message);
}

struct StatusLine {
    std::string plain;
    std::string styled;
};

// "  <glyph> <status>[ <detail>][ (<extra>)]", the status bold green and the
// glyph painted with `glyph_style` when given.
StatusLine compose_status_line(bool colour, std::string_view glyph,
                               const TerminalStyle* glyph_style, std::string_view status,
                               std::string_view detail, std::string_view extra);

// "\r", the line, and blanks over what is left of a longer earlier line.
std::string overdraw_text(std::string_view styled, std::uint64_t new_width,
                          std::uint64_t drawn_width);

// The animation frame for a tick.
std::string_view spinner_frame(bool unicode, std::uint64_t tick);

// "1.23s" from one second, "15ms" from one millisecond, else "250µs".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// How many spinner threads this process has started.
std::uint64_t spinner_threads_started();

// "1,234 bytes"
std::string byte_count_text(std::uint64_t bytes);

}  // namespace asm_tool
