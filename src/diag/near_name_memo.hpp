// The last near-name suggestion made for an undefined name, kept by whoever owns the defined
// names it was chosen among. An assembly reports an undefined name again in each of its
// passes, among the same names: the later reports take the kept suggestion instead of
// comparing every name again. MORVANE_NEAR_NAME_MEMO=off in the environment compares again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace morvane {

struct NearNameMemo {
  std::string name;    // the undefined name
  std::string prefix;  // the module prefix taken off the names compared
  // What tells whether the names compared are still the same (their owner's counts).
  std::array<std::uint64_t, 2> names_version{};
  std::optional<std::string> suggestion;
  bool kept = false;

  NearNameMemo() = default;
  NearNameMemo(const NearNameMemo&) = default;
  NearNameMemo& operator=(const NearNameMemo&) = default;
  // A moved-from memo keeps nothing: its owner's names may start again from none.
  NearNameMemo(NearNameMemo&& other) noexcept
      : name(std::move(other.name)),
        prefix(std::move(other.prefix)),
        names_version(other.names_version),
        suggestion(std::move(other.suggestion)),
        kept(std::exchange(other.kept, false)) {}
  NearNameMemo& operator=(NearNameMemo&& other) noexcept {
    name = std::move(other.name);
    prefix = std::move(other.prefix);
    names_version = other.names_version;
    suggestion = std::move(other.suggestion);
    kept = std::exchange(other.kept, false);
    return *this;
  }
};

}  // namespace morvane
