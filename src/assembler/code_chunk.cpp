#include "assembler/code_chunk.hpp"

namespace morvane {

std::uint64_t data_items_size(const std::vector<DataItem>& items) {
  std::uint64_t size = 0;
  for (const DataItem& item : items) {
    size += std::visit(
        [](const auto& it) -> std::uint64_t {
          using T = std::decay_t<decltype(it)>;
          if constexpr (std::is_same_v<T, item::Byte>) return 1;
          else if constexpr (std::is_same_v<T, item::Word>) return 2;
          else if constexpr (std::is_same_v<T, item::Fill>) return it.count;
          else if constexpr (std::is_same_v<T, item::FillExpr>) return it.count;
          else if constexpr (std::is_same_v<T, item::Value>)
            return (it.width == ValueWidth::Word || it.width == ValueWidth::WordHighFirst) ? 2 : 1;
          else if constexpr (std::is_same_v<T, item::Relative>) return 1;
          else return it.count;  // Skip
        },
        item);
  }
  return size;
}

}  // namespace morvane
