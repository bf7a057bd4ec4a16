// The tests manifest: every `!test` block of a linked program as JSON for an external test
// runner (the relocated body in base64, the state to start from, the steps), with the image
// they belong to identified by its BLAKE3 digest. Keys of every object are in byte order,
// indented by two spaces. Reads the image file back; otherwise pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/test_bodies.hpp"

namespace morvane {

// The T-states the run to the ready label may take when the command does not say.
inline constexpr std::uint64_t kDefaultReadyCycleLimit = 50'000'000;

// The point the image runs to before any test.
struct ReadyPoint {
  std::uint16_t address = 0;
  std::uint64_t cycle_limit = kDefaultReadyCycleLimit;
};

// The whole document, ending with one line break. The image file is read for its digest; when
// it cannot be read the digest is null.
std::string tests_manifest_text(std::span<const LinkedTest> tests, const std::string& image_path,
                                const std::optional<ReadyPoint>& ready);

}  // namespace morvane
