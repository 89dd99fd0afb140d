/*
 * Creates uniquely named temporary entries on the host and manages the removal of host and
 * in-memory ones. create_host_temp_entry makes the entry and wraps it in a HostTemp, which a
 * TempEntry holds as one case of a variant and a TempGuard may own in turn. Ownership moves down
 * that chain, and each step out of it (keep, persist, close or discard) disarms the layer it
 * leaves, so an entry is not removed twice. Host entries remove themselves on destruction, while
 * in-memory ones rely on the guard calling discard.
 */
#include "fs/src/temp.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "fs/src/host_io.hpp"
#include "fs/src/traits.hpp"

namespace fs {
namespace {

constexpr std::string_view name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The rejection limit of 248 in random_name_part is a multiple of this size, so changing the
// alphabet means changing that limit too.
static_assert(name_alphabet.size() == 62);
constexpr std::size_t random_name_len = 6;
// Bounds the retries on name clashes, so a directory full of matching names ends in AlreadyExists
// rather than an endless loop.
constexpr std::uint32_t max_name_attempts = 65536;

std::expected<std::string, IoError> random_name_part() {
  std::string out;
  out.reserve(random_name_len);
  std::array<std::uint8_t, 32> pool{};
  // Starting at the end of the pool forces a fill on the first pass. One fill yields six
  // characters unless 27 or more of its 32 bytes are rejected, in which case the pool is filled
  // again.
  std::size_t used = pool.size();
  while (out.size() < random_name_len) {
    if (used == pool.size()) {
      std::size_t got = 0;
      while (got < pool.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from `got` until the pool is full.
        const ssize_t n = ::getrandom(pool.data() + got, pool.size() - got, 0);
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(IoError::last_os_error());
        }
        got += static_cast<std::size_t>(n);
      }
      used = 0;
    }
    const std::uint8_t byte = pool[used++];
    // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
    if (byte < 248) out += name_alphabet[byte % name_alphabet.size()];
  }
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Removes a host temporary entry: a file, or a directory with its tree.
template <TempKind K>
std::expected<void, IoError> remove_host_temp(std::string_view path) {
  return K == TempKind::File ? host_io::remove_file(path) : host_io::remove_tree(path);
}

// Removal of an in-memory entry without fault checks, where its file system
// offers that; otherwise through its ordinary removal.
std::expected<void, IoError> discard_mem(const MemTempEntry& mem) {
  const bool is_dir = mem.kind == TempKind::Dir;
  // This casts across to an interface the file system may also implement and gives null when it
  // does not. mem.fs must be set, which discard checks beforehand.
  if (const auto* remover = dynamic_cast<const TempEntryRemover*>(mem.fs.get())) {
    return remover->remove_entry_by_kind(mem.path, is_dir);
  }
  return is_dir ? mem.fs->remove_dir_all(mem.path) : mem.fs->remove_file(mem.path);
}

// Merges several lambdas into one callable, so std::visit picks the one matching the variant's
// current alternative.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

TempSpec default_temp_spec() { return TempSpec{"vz-fs-", "", std::nullopt}; }

std::expected<void, IoError> validate_temp_spec(const TempSpec& spec) {
  // A separator would let the joined path leave the requested directory: a prefix of "a/b" would
  // name an entry inside "a". Empty hints pass.
  for (const std::string* hint : {&spec.prefix, &spec.suffix}) {
    if (hint->find_first_of("/\\") != std::string::npos) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                     "temp name hint '" + *hint + "' contains a path separator"));
    }
  }
  return {};
}

std::string_view temp_kind_name(TempKind kind) {
  return kind == TempKind::File ? "File" : "Dir";
}

// ---- host objects -----------------------------------------------------------

template <TempKind K>
HostTemp<K>::HostTemp(std::string path) : path_(std::move(path)) {}

template <TempKind K>
HostTemp<K>::HostTemp(HostTemp&& other) noexcept
    : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

template <TempKind K>
HostTemp<K>& HostTemp<K>::operator=(HostTemp&& other) noexcept {
  // Without this test, assigning an object to itself would delete the entry it still owns.
  if (this != &other) {
    if (armed_) (void)remove_host_temp<K>(path_);
    path_ = std::move(other.path_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

template <TempKind K>
HostTemp<K>::~HostTemp() {
  if (armed_) (void)remove_host_temp<K>(path_);
}

template <TempKind K>
std::string HostTemp<K>::release() {
  // The path is copied out rather than moved, so path() still answers it after release.
  armed_ = false;
  return path_;
}

// The header declares these instantiations extern and the member bodies are here, so a further
// TempKind needs its own line.
template class HostTemp<TempKind::File>;
template class HostTemp<TempKind::Dir>;

// ---- TempEntry --------------------------------------------------------------

const std::string& TempEntry::path() const {
  return std::visit(
      Overloaded{[]<TempKind K>(const HostTemp<K>& h) -> const std::string& { return h.path(); },
                 [](const MemTempEntry& m) -> const std::string& { return m.path; }},
      v_);
}

bool TempEntry::is_file() const {
  if (std::holds_alternative<HostTempFile>(v_)) return true;
  if (const auto* mem = std::get_if<MemTempEntry>(&v_)) return mem->kind == TempKind::File;
  return false;
}

std::string TempEntry::debug_string() const {
  std::string out;
  std::visit(Overloaded{[&](const HostTempFile& f) {
                          out += "HostPath(";
                          append_quoted(out, f.path());
                          out += ')';
                        },
                        [&](const HostTempDir& d) {
                          out += "HostDir(";
                          append_quoted(out, d.path());
                          out += ')';
                        },
                        [&](const MemTempEntry& m) {
                          out += "Mem { fs: ";
                          if (m.fs) {
                            m.fs->describe(out);
                          } else {
                            out += "None";
                          }
                          out += ", path: ";
                          append_quoted(out, m.path);
                          out += ", kind: ";
                          out += temp_kind_name(m.kind);
                          out += " }";
                        }},
             v_);
  return out;
}

std::expected<std::string, IoError> TempEntry::keep() && {
  return std::visit(Overloaded{[]<TempKind K>(HostTemp<K>& h) { return h.release(); },
                               [](MemTempEntry& m) {
                                 // Dropping the file system marks the entry as given up, since
                                 // close and discard do nothing once it is null.
                                 m.fs.reset();
                                 return std::move(m.path);
                               }},
                    v_);
}

std::expected<std::string, IoError> TempEntry::persist(std::string_view dest) && {
  std::expected<void, IoError> moved =
      std::visit(Overloaded{[&]<TempKind K>(HostTemp<K>& h) {
                              auto renamed = host_io::rename(h.path(), dest);
                              // Release happens only after the rename succeeds. On failure the
                              // entry stays armed, and the discard below removes it.
                              if (renamed) h.release();
                              return renamed;
                            },
                            [&](MemTempEntry& m) {
                              auto renamed = m.fs->rename(m.path, dest);
                              if (renamed) m.fs.reset();
                              return renamed;
                            }},
                 v_);
  if (moved) return std::string(dest);

  const std::string entry_path = path();
  auto removed = std::move(*this).discard();
  // NotFound means that nothing is left behind, so the move's error is answered alone. With other
  // removal errors the message carries both causes but keeps the move's error kind.
  if (!removed && removed.error().kind() != IoErrorKind::NotFound) {
    return std::unexpected(IoError(
        moved.error().kind(), "cannot move temp artefact " + entry_path + " to " +
                                  std::string(dest) + ": " + moved.error().to_string() +
                                  "; it could not be cleaned up either, so it is still there: " +
                                  removed.error().to_string()));
  }
  return std::unexpected(std::move(moved.error()));
}

std::expected<void, IoError> TempEntry::close() && {
  // release disarms the object before the removal runs, so a failure is reported to the caller and
  // not tried again by the destructor.
  return std::visit(
      Overloaded{[]<TempKind K>(HostTemp<K>& h) { return remove_host_temp<K>(h.release()); },
                 [](MemTempEntry& m) -> std::expected<void, IoError> {
                   // Moving the pointer into a local keeps the file system alive during the
                   // removal and leaves the entry disarmed even if that fails.
                   auto fs = std::move(m.fs);
                   if (!fs) return {};
                   return m.kind == TempKind::Dir ? fs->remove_dir_all(m.path)
                                                  : fs->remove_file(m.path);
                 }},
      v_);
}

std::expected<void, IoError> TempEntry::discard() && {
  return std::visit(
      Overloaded{[]<TempKind K>(HostTemp<K>& h) { return remove_host_temp<K>(h.release()); },
                 [](MemTempEntry& m) -> std::expected<void, IoError> {
                   if (!m.fs) return {};
                   auto r = discard_mem(m);
                   m.fs.reset();
                   return r;
                 }},
      v_);
}

// ---- guards -----------------------------------------------------------------

namespace {

// "file" or "directory", as the guards' messages name their kind.
constexpr std::string_view guard_noun(TempKind kind) {
  return kind == TempKind::File ? "file" : "directory";
}

template <TempKind K>
std::unexpected<IoError> already_disarmed() {
  return io_failure(IoErrorKind::InvalidInput,
                    "temp " + std::string(guard_noun(K)) + " guard is already disarmed");
}

}  // namespace

template <TempKind K>
TempGuard<K>::TempGuard(TempEntry entry) : entry_(std::move(entry)) {}

template <TempKind K>
TempGuard<K>::TempGuard(TempGuard&& other) noexcept
    : entry_(std::exchange(other.entry_, std::nullopt)) {}

template <TempKind K>
TempGuard<K>& TempGuard<K>::operator=(TempGuard&& other) noexcept {
  if (this != &other) {
    // The guard's present entry is removed before the new one replaces it; an in-memory entry
    // would otherwise stay behind.
    if (entry_) (void)std::move(*entry_).discard();
    entry_ = std::exchange(other.entry_, std::nullopt);
  }
  return *this;
}

template <TempKind K>
TempGuard<K>::~TempGuard() {
  // A destructor cannot report failure, so the result is dropped. A caller that needs to know
  // whether removal worked must use close.
  if (entry_) (void)std::move(*entry_).discard();
}

template <TempKind K>
TempEntry TempGuard<K>::take() {
  // The guard must be armed, which each caller tests first. The reset then destroys only a
  // moved-from entry, and that removes nothing.
  TempEntry entry = std::move(*entry_);
  entry_.reset();
  return entry;
}

template <TempKind K>
std::expected<std::string, IoError> TempGuard<K>::keep() && {
  if (!entry_) return already_disarmed<K>();
  return take().keep();
}

template <TempKind K>
std::expected<std::string, IoError> TempGuard<K>::persist(std::string_view dest) && {
  if (!entry_) return already_disarmed<K>();
  TempEntry entry = take();
  // The constructor accepts an entry of either kind, so the mismatch surfaces here: a directory
  // guard holding a file gets InvalidInput and no move is tried.
  if (entry.is_file() != (K == TempKind::File)) {
    // The entry is dropped bare: a host directory still removes itself.
    return io_failure(IoErrorKind::InvalidInput,
                      entry.debug_string() + " does not own a temp " + std::string(guard_noun(K)));
  }
  return std::move(entry).persist(dest);
}

template <TempKind K>
std::expected<void, IoError> TempGuard<K>::close() && {
  // Closing a disarmed guard succeeds, whereas keep and persist report InvalidInput because they
  // have no path to answer.
  if (!entry_) return {};
  return take().close();
}

template class TempGuard<TempKind::File>;
template class TempGuard<TempKind::Dir>;

// ---- host creation ----------------------------------------------------------

std::expected<TempEntry, IoError> create_host_temp_entry(const TempSpec& spec,
                                                         std::string_view dir, TempKind kind) {
  // The entry goes into `dir`; spec.parent is not read here, so the caller has to resolve it
  // beforehand.
  if (auto valid = validate_temp_spec(spec); !valid) return std::unexpected(valid.error());
  for (std::uint32_t attempt = 0; attempt < max_name_attempts; ++attempt) {
    auto random = random_name_part();
    if (!random) return std::unexpected(std::move(random.error()));
    std::string path = host_io::join(dir, spec.prefix + *random + spec.suffix);
    auto c = host_io::c_path(path);
    if (!c) return std::unexpected(std::move(c.error()));
    if (kind == TempKind::File) {
      // Exclusive creation never opens an existing file or a planted link.
      const int fd = ::open(c->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        // The descriptor is already closed, so the caller gets an empty file by name and must open
        // it again to use it.
        return TempEntry(HostTempFile(std::move(path)));
      }
    } else if (::mkdir(c->c_str(), 0700) == 0) {
      return TempEntry(HostTempDir(std::move(path)));
    }
    // errno still belongs to the open or mkdir that just failed, so no other call may come
    // between. Only EEXIST leads to another name; errors such as a missing directory end the loop
    // at once.
    if (errno != EEXIST) return std::unexpected(IoError::last_os_error());
  }
  return std::unexpected(IoError(IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

}  // namespace fs
