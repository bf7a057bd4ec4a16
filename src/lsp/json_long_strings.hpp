// Parsing of message bodies whose string values run to megabytes (a document's whole text in
// didOpen and didChange). The JSON library reads a string a character at a time; here each
// long string value is decoded once, a machine word at a step, and the library parses the
// rest of the body with that string left empty, then takes the decoded text in its place.
// The result is the library's own parse of the body, value for value, error for error.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane::lsp {

// String values of at least this many bytes (as written in the body) are decoded here.
inline constexpr std::size_t kLongStringBytes = 4096;

// Decodes the JSON string literal that opens at `body[open]` (a '"') into `out` (replacing
// its contents); the position after its closing quote, or 0 when the literal is not plainly
// well-formed (an unknown escape, a lone surrogate, a control character, invalid UTF-8, no
// end): the library then reads it itself and reports what is wrong.
std::size_t decode_json_string(std::string_view body, std::size_t open, std::string& out);

// json::parse(body, nullptr, false), with the long string values decoded as said above.
nlohmann::json parse_json_body(std::string_view body);

}  // namespace morvane::lsp
