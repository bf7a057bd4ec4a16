// The language server's byte streams over file descriptors, and the hand-over of standard
// output to the protocol. FdSource::interrupt may be called from any thread; the rest
// belongs to one thread.
#pragma once

#include "lsp/rpc_frame.hpp"
#include "support/result.hpp"

#include <string>

namespace morvane::lsp {

// Reads a descriptor; interrupt() makes a waiting or later read return the end of input.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd);
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  // False when the wake-up channel could not be made.
  bool ready() const { return wake_[0] >= 0; }
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override;
  void interrupt() override;

 private:
  int fd_;
  int wake_[2] = {-1, -1};
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write_all(std::string_view bytes) override;

 private:
  int fd_;
};

// The environment variable that leaves the protocol pipe at the system's size: the value "off".
inline constexpr const char* kProtocolPipeVariable = "MORVANE_LSP_PIPE";
inline constexpr int kProtocolPipeBytes = 1 << 20;

// Makes the pipe behind the protocol output hold kProtocolPipeBytes, so that a large message
// goes out in fewer turns between the server and the client. Returns the line the server's
// verbose log shows (what was set, or why not).
std::string widen_protocol_pipe(int fd);

// Keeps standard output for the protocol: returns a new descriptor of it (closed on exec)
// and points descriptor 1 at standard error, so that anything else printed lands there.
Result<int, std::string> take_protocol_output();

}  // namespace morvane::lsp
