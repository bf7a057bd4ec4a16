// Where a run writes its text: a stream the caller made (a string stream, a file), or the
// process's standard output or error. The standard streams are set up when first written to,
// not at start: their set-up (the C++ library's eight standard streams and its classic
// locale) costs a short run more than its assembly, and what a build prints (its warnings and
// errors) goes out through the C streams beneath them by `write`, the same bytes in the same
// order. MORVANE_LAZY_STREAMS=off sets them up at start (see set_up_standard_streams).
#pragma once

#include <ostream>
#include <string_view>

namespace morvane {

inline constexpr const char* kLazyStreamsVariable = "MORVANE_LAZY_STREAMS";

class ConsoleStream {
 public:
  // A stream that exists already; taken by reference, it must outlive this.
  ConsoleStream(std::ostream& stream) : stream_(&stream) {}  // NOLINT: implicit by design

  static ConsoleStream standard_output() { return ConsoleStream(Standard::Output); }
  static ConsoleStream standard_error() { return ConsoleStream(Standard::Error); }

  // The stream itself: a standard stream is set up here if it was not yet.
  std::ostream& get() const;

  template <typename T>
  std::ostream& operator<<(const T& value) const {
    return get() << value;
  }
  // std::flush and std::endl. Flushing a standard stream not yet set up flushes what it
  // would have flushed (the C streams beneath it) without setting it up.
  const ConsoleStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) const;
  const ConsoleStream& flush() const;
  // Writes the text as `<< text` does. A standard stream not yet set up stays so: the text goes
  // to the C stream beneath it, as the standard stream (kept in step with the C streams) would
  // send it, standard output flushed first for standard error as its tie does.
  const ConsoleStream& write(std::string_view text) const;

 private:
  enum class Standard : unsigned char { None, Output, Error };
  explicit ConsoleStream(Standard which) : which_(which) {}

  std::ostream* stream_ = nullptr;
  Standard which_ = Standard::None;
};

// Sets up the standard streams now (at start when MORVANE_LAZY_STREAMS=off); true when they
// were set up before this call.
bool set_up_standard_streams();
// Whether the standard streams have been set up.
bool standard_streams_set_up();

}  // namespace morvane
