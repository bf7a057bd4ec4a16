// Which proxy the versions document is fetched through, decided from the environment by one
// fixed order, so that the fetcher never falls back on the HTTPS library's own (different)
// reading of the same variables. Pure functions; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

struct ProxyChoice {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // comma-separated host names that bypass the proxy
};

// Looks up one environment variable; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy is the first non-empty of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy; the exceptions the first non-empty of NO_PROXY, no_proxy. A variable
// set to the empty text counts as unset.
ProxyChoice choose_proxy(const EnvironmentLookup& lookup);

// choose_proxy over the process's own environment.
ProxyChoice choose_proxy_from_environment();

}  // namespace morvane
