#include "support/atomic_output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace morvane {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::atomic<unsigned> g_temp_counter{0};

// The folder part and the name part of a path ("" folder means the current one).
std::pair<std::string, std::string> split_path(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Temporary files still open, for the signal handler. The handler may only make
// async-signal-safe calls, so the list lives in fixed storage: a slot is claimed, its path
// copied in, and only then marked ready; the handler reads ready slots alone. A path that
// does not fit, or a file beyond the last slot, is simply not cleaned up on a signal.
enum : int { kSlotFree = 0, kSlotFilling = 1, kSlotReady = 2 };
constexpr std::size_t kPendingSlots = 16;        // a build holds at most a handful open at once
constexpr std::size_t kPendingPathBytes = 4096;  // PATH_MAX: open() refuses longer paths anyway

// The flags and the paths lie apart and are zero-initialised by the loader, not by code at
// start: the paths take 64 KiB that a run touches only for the files it writes.
constinit std::atomic<int> g_pending_state[kPendingSlots]{};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
constinit char g_pending_path[kPendingSlots][kPendingPathBytes]{};

int remember_pending(const std::string& path) {
  if (path.size() >= kPendingPathBytes) return -1;
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kSlotFree;
    if (!g_pending_state[i].compare_exchange_strong(expected, kSlotFilling, std::memory_order_acquire)) continue;
    std::memcpy(g_pending_path[i], path.c_str(), path.size() + 1);
    g_pending_state[i].store(kSlotReady, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

// Called once the temporary file is gone (renamed or removed): a signal in between finds
// nothing to remove, which is harmless.
void forget_pending(int& slot) {
  if (slot >= 0) g_pending_state[slot].store(kSlotFree, std::memory_order_release);
  slot = -1;
}

void remove_pending_and_end(int signal_number) {
  for (std::size_t i = 0; i < kPendingSlots; ++i)
    if (g_pending_state[i].load(std::memory_order_acquire) == kSlotReady) (void)::unlink(g_pending_path[i]);
  // End by the same signal, so the parent sees how the run ended. The signal is blocked
  // while its handler runs; unblocking it delivers the raised one at once.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(signal_number, &fallback, nullptr);
  (void)::raise(signal_number);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  (void)::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Holds SIGINT and SIGTERM back while a temporary file is created and listed, so none is
// left behind between the two steps.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    (void)::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void install_pending_output_cleanup() {
  for (int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    // A run started with the signal ignored (nohup, a background job) keeps it ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    // The other signal waits too, so one clean-up runs to its end.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

Result<AtomicOutputFile, std::error_code> AtomicOutputFile::create(std::string_view path) {
  AtomicOutputFile file;
  file.path_ = std::string(path);
  file.target_ = file.path_;
  if (file.path_.empty()) return Err{std::make_error_code(std::errc::no_such_file_or_directory)};

  struct stat st {};
  bool exists = ::stat(file.target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Err{std::make_error_code(std::errc::is_a_directory)};
  // Write through a symbolic link rather than replacing the link itself.
  struct stat lst {};
  if (::lstat(file.target_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && exists) {
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(file.target_, ec);
    if (!ec) file.target_ = resolved.string();
  }

  // A device or a pipe (`/dev/null`, `/dev/stdout`, a FIFO) is written as it stands: renaming
  // a file over it would replace the node itself with a plain file, and what is written to
  // it cannot be taken back anyway.
  if (exists && !S_ISREG(st.st_mode)) {
    file.fd_ = ::open(file.target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd_ < 0) return Err{last_error()};
    file.buffer_.reserve(kBufferSize);
    return file;
  }

  const auto [folder, name] = split_path(file.target_);
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  const SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temp_path_ = folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                      std::to_string(g_temp_counter.fetch_add(1));
    file.fd_ = ::open(file.temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd_ >= 0) break;
    if (errno != EEXIST) return Err{last_error()};
  }
  if (file.fd_ < 0) return Err{std::make_error_code(std::errc::file_exists)};
  file.pending_slot_ = remember_pending(file.temp_path_);
  // An existing file keeps its permissions.
  if (exists) (void)::fchmod(file.fd_, mode);
  file.buffer_.reserve(kBufferSize);
  return file;
}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_path_(std::move(other.temp_path_)),
      buffer_(std::move(other.buffer_)),
      error_(other.error_),
      pending_slot_(std::exchange(other.pending_slot_, -1)) {}

AtomicOutputFile& AtomicOutputFile::operator=(AtomicOutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_path_ = std::move(other.temp_path_);
    buffer_ = std::move(other.buffer_);
    error_ = other.error_;
    pending_slot_ = std::exchange(other.pending_slot_, -1);
  }
  return *this;
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

namespace {

// Writes all the bytes, or gives the first failure.
std::error_code write_fully(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

void AtomicOutputFile::flush_buffer() {
  if (!error_) error_ = write_fully(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void AtomicOutputFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_) return;
  if (buffer_.size() + bytes.size() > kBufferSize) flush_buffer();
  if (bytes.size() >= kBufferSize) {  // written as it stands, not copied into the buffer first
    if (!error_) error_ = write_fully(fd_, bytes.data(), bytes.size());
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void AtomicOutputFile::write(std::span<const std::uint8_t> bytes) {
  write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void AtomicOutputFile::put(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write(std::string_view(&c, 1));
}

std::error_code AtomicOutputFile::commit() {
  if (fd_ < 0) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
  flush_buffer();
  // No fsync: the rename alone keeps readers from ever seeing a partial file, which is what a
  // build output needs; forcing the bytes to disk cost about a millisecond per file written.
  if (::close(fd_) != 0 && !error_) error_ = last_error();
  fd_ = -1;
  if (!temp_path_.empty()) {  // none when the target is written as it stands
    if (!error_ && ::rename(temp_path_.c_str(), target_.c_str()) != 0) error_ = last_error();
    if (error_) (void)::unlink(temp_path_.c_str());
  }
  forget_pending(pending_slot_);
  temp_path_.clear();
  return error_;
}

void AtomicOutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) (void)::unlink(temp_path_.c_str());
  }
  forget_pending(pending_slot_);
  temp_path_.clear();
  buffer_.clear();
}

}  // namespace morvane
