/*
 * Walks two fixed lists of variable names through a lookup callable and keeps the first usable
 * value of each, so a caller's own lookup and the process environment follow the same order.
 */
#include "update_fetch/proxy_choice.hpp"

#include <array>
#include <cstdlib>

namespace morvane {

namespace {

constexpr std::array<std::string_view, 6> kProxyVariables = {"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                                             "https_proxy", "HTTP_PROXY", "http_proxy"};
constexpr std::array<std::string_view, 2> kNoProxyVariables = {"NO_PROXY", "no_proxy"};

template <std::size_t N>
std::string first_set(const EnvironmentLookup& lookup, const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    // An empty value is passed over like an unset one: ALL_PROXY="" with https_proxy="p" gives
    // "p".
    if (auto value = lookup(name); value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

ProxyChoice choose_proxy(const EnvironmentLookup& lookup) {
  return ProxyChoice{first_set(lookup, kProxyVariables), first_set(lookup, kNoProxyVariables)};
}

ProxyChoice choose_proxy_from_environment() {
  return choose_proxy([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // A std::string cannot be built from a null pointer, so an unset variable leaves here as
    // nullopt.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace morvane
