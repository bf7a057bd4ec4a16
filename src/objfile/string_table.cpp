#include "objfile/string_table.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace morvane {

StringTable string_table_new() {
  StringTable table;
  table.bytes.push_back(0);
  return table;
}

std::uint32_t string_table_intern(StringTable& table, std::string_view text) {
  if (text.empty()) return 0;
  const auto found = table.ids.find(std::string(text));
  if (found != table.ids.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(table.bytes.size());
  put_bytes(table.bytes, as_bytes(text));
  table.bytes.push_back(0);
  table.ids.emplace(std::string(text), id);
  return id;
}

std::optional<std::string_view> string_table_lookup(ByteSpan table, std::uint32_t id) {
  if (id >= table.size()) return std::nullopt;
  const auto start = table.begin() + id;
  const auto nul = std::find(start, table.end(), std::uint8_t{0});
  if (nul == table.end()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(&*start), static_cast<std::size_t>(nul - start));
  if (!utf8_is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace morvane
