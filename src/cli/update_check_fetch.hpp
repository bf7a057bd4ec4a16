// The body of the versions document, fetched by the program morvane-update-fetch that
// stands in this program's own folder. The HTTPS library lives only in that program, so the
// assembler itself stays a static program that starts without loading it. Called from one
// thread at a time; the call blocks for at most the deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "support/result.hpp"

namespace morvane {

inline constexpr std::string_view kUpdateFetcherName = "morvane-update-fetch";

struct FetcherLimits {
  std::chrono::milliseconds deadline{10000};  // the fetcher is killed when it runs longer
  std::size_t max_body_bytes = 10485760;
};

// Runs `program` without arguments, standard input empty, and returns what it wrote on
// standard output when it ended with status 0. Otherwise the error is the text it wrote on
// standard error (control characters removed, at most 4 KiB), or why it could not be run,
// did not finish within the deadline or wrote more than the body limit.
Result<std::string, std::string> run_update_fetcher(const std::string& program, const FetcherLimits& limits);

// The fetcher's path: kUpdateFetcherName in the folder of this process's executable.
Result<std::string, std::string> update_fetcher_path();

// run_update_fetcher on update_fetcher_path() with the default limits.
Result<std::string, std::string> fetch_versions_document();

}  // namespace morvane
