#include "assembler/code_chunk.hpp"

namespace morvane {

namespace {

// The position of an item kind in DataItem.
template <class T, std::size_t I = 0>
constexpr std::size_t index_in_items() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, DataItem>, T>) return I;
  else return index_in_items<T, I + 1>();
}
template <class T>
constexpr std::size_t variant_index = index_in_items<T>();

}  // namespace

std::uint64_t data_items_size(const std::vector<DataItem>& items) {
  // A switch on the kind, not a visit: this runs several times for every chunk.
  std::uint64_t size = 0;
  for (const DataItem& item : items) {
    switch (item.index()) {
      case variant_index<item::Byte>: size += 1; break;
      case variant_index<item::Word>: size += 2; break;
      case variant_index<item::Fill>: size += std::get_if<item::Fill>(&item)->count; break;
      case variant_index<item::FillExpr>: size += std::get_if<item::FillExpr>(&item)->count; break;
      case variant_index<item::Value>: {
        const ValueWidth width = std::get_if<item::Value>(&item)->width;
        size += (width == ValueWidth::Word || width == ValueWidth::WordHighFirst) ? 2 : 1;
        break;
      }
      case variant_index<item::Relative>: size += 1; break;
      case variant_index<item::Skip>: size += std::get_if<item::Skip>(&item)->count; break;
      default: break;
    }
  }
  return size;
}

}  // namespace morvane
