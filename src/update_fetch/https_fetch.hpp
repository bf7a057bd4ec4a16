// One HTTPS GET with the limits of the update check: the connection within 5 seconds, the
// response head within 5 seconds of it, the whole exchange within 10 seconds, at most 10 MiB
// of (decompressed) body, the peer's certificate verified, no redirect followed. Only the
// fetcher program links the HTTPS library. One fetch per thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "support/result.hpp"
#include "update_fetch/proxy_choice.hpp"

namespace morvane {

struct FetchLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds response_head{5000};
  std::chrono::milliseconds overall{10000};
  std::size_t max_body_bytes = 10485760;
};

struct FetchRequest {
  std::string url;      // https only
  std::string ca_file;  // empty: the system's root certificates
  ProxyChoice proxy;
  FetchLimits limits;
};

// The body of a 2xx answer, or the error's text with its causes joined by ": ".
Result<std::string, std::string> https_fetch(const FetchRequest& request);

}  // namespace morvane
