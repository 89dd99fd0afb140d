/*
 * Draws a one-line progress display on standard error and animates it from a background thread.
 * The owner's calls and the thread share one SpinnerState and take its mutex to draw, so their
 * writes do not interleave. Setting a status makes the line active; the thread then advances the
 * tick and redraws it, and a finished step or a stop makes it inactive again. `drawn_width` ties
 * these together: it tells the next write how many old characters must be covered, and 0 means
 * that no status line is on screen. The closing message is printed only after the thread has been
 * joined.
 */
#include "asm/src/driver/spinner.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "asm-core/src/report/summary.hpp"
#include "asm/src/cli/characters.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/render/style.hpp"

namespace asm_tool {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 10> kUnicodeFrames{"\u280B", "\u2819", "\u2839", "\u2838",
                                                          "\u283C", "\u2834", "\u2826", "\u2827",
                                                          "\u2807", "\u280F"};
constexpr std::array<std::string_view, 4> kAsciiFrames{"|", "/", "-", "\\"};
// At this period the ten braille frames make a full turn in 800 ms and the four ASCII ones in 320
// ms.
constexpr auto kFramePeriod = 80ms;

std::atomic<std::uint64_t> g_threads_started{0};

std::string_view success_glyph(bool unicode) { return unicode ? "\u2713" : "*"; }
std::string_view failure_glyph(bool unicode) { return unicode ? "\u2717" : "x"; }

void write_stderr_and_flush(std::string_view text) { (void)write_console_stderr(text); }

// With the state's mutex held.
void redraw_progress_line(SpinnerState& state) {
    const StatusLine line =
        compose_status_line(state.colour, spinner_frame(state.unicode, state.tick), nullptr,
                            state.status, state.detail, {});
    // The width comes from the plain text because the colour codes in the styled text take up no
    // room on screen.
    const std::uint64_t width = character_count(line.plain);
    write_stderr_and_flush(overdraw_text(line.styled, width, state.drawn_width));
    state.drawn_width = width;
}

// With the state's mutex held.
void clear_status_line(SpinnerState& state) {
    // With nothing drawn, even the carriage return is left out, so a second clear writes nothing.
    if (state.drawn_width == 0) return;
    std::string text = "\r";
    text.append(state.drawn_width, ' ');
    text.push_back('\r');
    write_stderr_and_flush(text);
    state.drawn_width = 0;
}

// The thread holds its own shared_ptr, so the state lives as long as the loop does. The wait gives
// up the mutex while sleeping, which is when the owner can change the status.
void spinner_thread_main(std::shared_ptr<SpinnerState> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        // A run shorter than one frame would otherwise wait out the frame.
        if (state->wake.wait_for(lock, kFramePeriod, [&] { return state->stop.load(); })) return;
        // The tick moves only while a status is active, so an idle spinner writes nothing and
        // later resumes at the frame where it paused.
        if (state->active) {
            ++state->tick;
            redraw_progress_line(*state);
        }
    }
}

}  // namespace

std::string_view spinner_frame(bool unicode, std::uint64_t tick) {
    return unicode ? kUnicodeFrames[tick % kUnicodeFrames.size()]
                   : kAsciiFrames[tick % kAsciiFrames.size()];
}

StatusLine compose_status_line(bool colour, std::string_view glyph,
                               const TerminalStyle* glyph_style, std::string_view status,
                               std::string_view detail, std::string_view extra) {
    std::string tail;
    if (!detail.empty()) tail.append(" ").append(detail);
    if (!extra.empty()) tail.append(" (").append(extra).append(")");
    // A null style leaves the glyph unpainted, as in the animation; a finished step passes green
    // or red.
    const std::string styled_glyph =
        glyph_style != nullptr ? paint_styled(colour, *glyph_style, glyph) : std::string(glyph);
    const std::string styled_status = paint_styled(colour, bold_green, status);
    StatusLine line;
    line.plain = fmt::format("  {} {}{}", glyph, status, tail);
    line.styled = fmt::format("  {} {}{}", styled_glyph, styled_status, tail);
    return line;
}

std::string overdraw_text(std::string_view styled, std::uint64_t new_width,
                          std::uint64_t drawn_width) {
    std::string text = "\r";
    text.append(styled);
    // A 14-character line over one of 20 gets 6 blanks; a line as long or longer gets none.
    if (drawn_width > new_width) text.append(drawn_width - new_width, ' ');
    return text;
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (elapsed >= 1s) {
        return fmt::format("{:.2f}s", std::chrono::duration<double>(elapsed).count());
    }
    // Whole milliseconds are cut, not rounded: 15,900 microseconds gives "15ms", and just under
    // one second gives "999ms".
    if (micros >= 1000) return fmt::format("{}ms", micros / 1000);
    return fmt::format("{}\u00B5s", micros);
}

std::uint64_t spinner_threads_started() { return g_threads_started.load(); }

std::string byte_count_text(std::uint64_t bytes) {
    return asm_core::group_thousands(bytes) + " bytes";
}

ProgressSpinner::ProgressSpinner(const UiSettings& settings)
    : started_(std::chrono::steady_clock::now()),
      state_(std::make_shared<SpinnerState>()),
      enabled_(settings.progress),
      colour_(settings.colour) {
    // These two are set before the thread starts and stay fixed after that.
    state_->unicode = settings.unicode;
    state_->colour = settings.colour;
    if (!enabled_) return;
    try {
        thread_ = std::thread(spinner_thread_main, state_);
        // Reached only when the thread was really created, since a failed start throws on the line
        // before.
        g_threads_started.fetch_add(1);
    } catch (const std::system_error&) {
        // Without the thread the status is drawn when set and never animated.
    }
}

ProgressSpinner::~ProgressSpinner() { join(); }

void ProgressSpinner::join() {
    {
        // Setting `stop` under the mutex keeps the notification from falling between the thread's
        // check and its sleep. The lock must be gone before the join, because the thread needs the
        // mutex to leave its wait.
        std::lock_guard lock(state_->mutex);
        state_->stop.store(true);
    }
    state_->wake.notify_all();
    // A thread already joined, or one that was not started, is skipped, so the destructor may
    // follow finish().
    if (thread_.joinable()) thread_.join();
}

void ProgressSpinner::set_status(std::string_view status, std::string_view detail) {
    if (!enabled_) return;
    std::lock_guard lock(state_->mutex);
    state_->status.assign(status);
    state_->detail.assign(detail);
    state_->active = true;
    // Drawn at once instead of at the next frame, so a short step is seen too.
    redraw_progress_line(*state_);
}

void ProgressSpinner::advance(bool ok, bool show_bytes, std::uint64_t bytes) {
    if (!enabled_) return;
    const std::string extra = show_bytes ? byte_count_text(bytes) : std::string();
    std::lock_guard lock(state_->mutex);
    const TerminalStyle& style = ok ? bold_green : bold_red;
    const StatusLine line = compose_status_line(
        state_->colour, ok ? success_glyph(state_->unicode) : failure_glyph(state_->unicode),
        &style, state_->status, state_->detail, extra);
    std::string text = overdraw_text(line.styled, character_count(line.plain), state_->drawn_width);
    text.push_back('\n');
    write_stderr_and_flush(text);
    // The newline has made this line permanent. A width of 0 keeps the next status from blanking
    // anything, and the inactive flag keeps the thread from drawing the old status again below it.
    state_->drawn_width = 0;
    state_->active = false;
}

void ProgressSpinner::stop() {
    if (!enabled_) return;
    std::lock_guard lock(state_->mutex);
    clear_status_line(*state_);
    state_->active = false;
}

void ProgressSpinner::finish(std::string_view message) {
    if (!enabled_) return;
    // Joining first means that no frame can be drawn after the line is cleared or in the middle of
    // the closing message.
    join();
    {
        std::lock_guard lock(state_->mutex);
        clear_status_line(*state_);
        state_->active = false;
    }
    // The time runs from the construction of the spinner, not from the last status.
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    write_stderr_and_flush(fmt::format(
        "  {} {} in {}\n", paint_styled(colour_, bold_green, success_glyph(state_->unicode)),
        message, format_elapsed(elapsed)));
}

}  // namespace asm_tool
