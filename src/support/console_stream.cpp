#include "support/console_stream.hpp"

#include <cstdio>
#include <ios>

// The standard stream objects, declared here without <iostream>: a file that includes it sets
// the streams up at start.
namespace std {
extern ostream cout;
extern ostream cerr;
}  // namespace std

namespace morvane {

namespace {

bool streams_made = false;

}  // namespace

bool set_up_standard_streams() {
  const bool before = streams_made;
  if (!before) {
    // Sets the standard streams up once; its destructor at exit flushes them.
    static const std::ios_base::Init init;
    streams_made = true;
  }
  return before;
}

bool standard_streams_set_up() { return streams_made; }

std::ostream& ConsoleStream::get() const {
  if (stream_ != nullptr) return *stream_;
  set_up_standard_streams();
  return which_ == Standard::Error ? std::cerr : std::cout;
}

const ConsoleStream& ConsoleStream::operator<<(std::ostream& (*manipulator)(std::ostream&)) const {
  using Manipulator = std::ostream& (*)(std::ostream&);
  if (manipulator == static_cast<Manipulator>(std::flush<char, std::char_traits<char>>)) return flush();
  get() << manipulator;
  return *this;
}

const ConsoleStream& ConsoleStream::write(std::string_view text) const {
  if (stream_ != nullptr || streams_made) {
    get() << text;
  } else if (which_ == Standard::Error) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);  // unit-buffered
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return *this;
}

const ConsoleStream& ConsoleStream::flush() const {
  if (stream_ != nullptr || streams_made) {
    get().flush();
  } else {
    // What flushing the unmade stream would do: standard output's C stream, and for standard
    // error (tied to standard output) both.
    std::fflush(stdout);
    if (which_ == Standard::Error) std::fflush(stderr);
  }
  return *this;
}

}  // namespace morvane
