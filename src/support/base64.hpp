// Base64 with the standard alphabet (`+`, `/`) and `=` padding, for byte strings that travel
// inside text documents such as the tests manifest. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace morvane {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace morvane
