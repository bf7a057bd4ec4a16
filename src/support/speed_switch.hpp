// The run-time switch of a speed trick: on unless its environment variable says "off".
#pragma once

#include <cstdlib>
#include <string_view>

namespace morvane {

inline bool speed_switch_on(const char* variable) {
  const char* setting = std::getenv(variable);
  return setting == nullptr || std::string_view(setting) != "off";
}

}  // namespace morvane
