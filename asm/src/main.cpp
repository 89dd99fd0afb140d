// The process entry of re-rov.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef RE_ROV_MIMALLOC
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include <mimalloc.h>
#endif

#include "asm/src/driver/host_context.hpp"
#include "asm/src/driver/run.hpp"
#ifdef RE_ROV_MIMALLOC
#include "asm-core/src/util/shortcuts.hpp"
#include "host/src/page_mapping.hpp"
#endif

#ifdef RE_ROV_MIMALLOC

// The program's operator new and delete: blocks of a large page and more come
// straight from the system and go back to it when freed; the rest from the
// general allocator.
//
// The general allocator keeps what it once touched (its large pages are
// never returned) and serves a freed block again only to requests that fit
// in it. An assembly's big arrays come and go by phase: a vector that grows
// by copying, the text of a source that its include expansion replaced, the
// per-item arrays of a relaxation round. Kept, the memory of one phase's
// arrays sat beside the next phase's, and the process's peak was the sum of
// what every phase had touched.
namespace {

// Smaller blocks stay with the general allocator: mapped alone they could
// not be backed by a large page, and each of their 4 KiB pages would cost
// the system a fault of its own every time such a block came and went.
constexpr std::size_t large_block_bytes = std::size_t{2} << 20;

// Mappings start on a large page boundary so that the system can back them
// with large pages.
using host::large_page_bytes;

// The blocks mapped here with their sizes, so that a delete tells them from
// the general allocator's for certain. The size is kept here rather than
// before the block: a header would be written into the block's first page,
// and the system would back it with a whole large page at once, which a
// list only reserved (and never written) would then hold for nothing. Few
// blocks are alive at once: past the table's room a block comes from the
// general allocator.
struct LargeBlock {
    void* block = nullptr;
    std::size_t bytes = 0;
};
constexpr std::size_t large_table_room = 256;
std::mutex large_lock;
std::array<LargeBlock, large_table_room> large_table{};

bool enter_large(void* block, std::size_t bytes) noexcept {
    const std::lock_guard guard(large_lock);
    for (LargeBlock& slot : large_table) {
        if (slot.block == nullptr) {
            slot = {block, bytes};
            return true;
        }
    }
    return false;
}

// Takes the block out of the table; its size, or 0 when it is not there.
std::size_t leave_large(void* block) noexcept {
    const std::lock_guard guard(large_lock);
    for (LargeBlock& slot : large_table) {
        if (slot.block == block) {
            slot.block = nullptr;
            return slot.bytes;
        }
    }
    return 0;
}

void* map_large(std::size_t bytes) noexcept {
    std::size_t total = bytes;
    // A tail past the last whole large page takes system pages, each
    // faulted on its own as the block fills; a tail of half a large page or
    // more is mapped as a whole large page instead, which costs at most half
    // a page of memory where the block is written to its end, and nothing
    // where it is not.
    if (const std::size_t tail = total % large_page_bytes;
        tail >= large_page_bytes / 2 && total <= SIZE_MAX - large_page_bytes) {
        total += large_page_bytes - tail;
    }
    void* block = host::map_large_page_aligned(total);
    if (block == nullptr) {
        return nullptr;
    }
    if (!enter_large(block, total)) {
        host::unmap_pages(block, total);
        return nullptr;
    }
    return block;
}

void* allocate(std::size_t bytes) {
    if (bytes >= large_block_bytes && host::large_blocks_mapped_alone()) {
        if (void* block = map_large(bytes)) {
            return block;
        }
    }
    return mi_new(bytes);
}

void* allocate_nothrow(std::size_t bytes) noexcept {
    if (bytes >= large_block_bytes && host::large_blocks_mapped_alone()) {
        if (void* block = map_large(bytes)) {
            return block;
        }
    }
    return mi_new_nothrow(bytes);
}

void release(void* block) noexcept {
    // Only an address on a large page boundary can be a mapped block; the
    // table decides.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    if ((address & (large_page_bytes - 1)) == 0 && block != nullptr) {
        if (const std::size_t bytes = leave_large(block); bytes != 0) {
            host::unmap_pages(block, bytes);
            return;
        }
    }
    mi_free(block);
}

// A large source holds hundreds of megabytes of small records: 2 MiB pages
// cut the page faults and address translation misses they cost.
// The allocator reads this setting when it starts, before main and before
// the program's own initialisers; only functions the loader runs before the
// libraries' initialisers come earlier. Setting the option touches nothing
// but the allocator's own settings. Where the system has no large pages the
// allocator falls back quietly.
// The C library's view of the environment is not set up yet here: the
// developer switch for large pages is read from the block given.
void set_allocator_options(int, char**, char** environment) {
    if ((asm_core::shortcuts_off_in_environment(environment) &
         asm_core::shortcut_bit(asm_core::Shortcut::LargePages)) == 0) {
        mi_option_set(mi_option_large_os_pages, 1);
    }
}

[[gnu::section(".preinit_array"), gnu::used]]
void (*const set_allocator_options_early)(int, char**, char**) = set_allocator_options;

} // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

#endif

namespace {

constexpr int kFaultExitCode = 101;

// A fault that escapes the driver, on any thread, ends the process with its
// own exit code after one line on standard error.
[[noreturn]] void end_on_fault() {
    std::string line = "re-rov: internal: unexpected fault";
    if (const std::exception_ptr fault = std::current_exception()) {
        try {
            std::rethrow_exception(fault);
        } catch (const std::exception& error) {
            line.append(": ").append(error.what());
        } catch (...) {
        }
    }
    line.push_back('\n');
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(kFaultExitCode);
}

// An allocation that cannot be met ends the run with the fault's exit code
// and a line that says so. Installed as the new handler, it is reached
// from the release allocator too, which would otherwise abort without a
// word.
[[noreturn]] void end_out_of_memory() {
    constexpr std::string_view line =
        "re-rov: internal: out of memory (an allocation failed; the input needs more memory "
        "than the system gives this process)\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(kFaultExitCode);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed reader is reported as a failed write, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(end_on_fault);
    std::set_new_handler(end_out_of_memory);

    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

    try {
        const asm_tool::AsmContext context = asm_tool::new_host_context();
        return asm_tool::run(std::move(args), context);
    } catch (...) {
        end_on_fault();
    }
}
