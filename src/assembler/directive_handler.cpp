/*
 * Keeps one program-wide pointer to a handler table, against which directive kinds are looked up
 * by index.
 */
#include "assembler/directive_handler.hpp"

#include <atomic>

namespace morvane {

namespace {
std::atomic<const DirectiveHandlerMap*> g_handler_map{nullptr};
}  // namespace

void directive_handler_map_install(const DirectiveHandlerMap* map) {
  // Only the pointer is stored, so the table must outlive every lookup; release pairs with the
  // acquire load, making entries filled beforehand visible.
  g_handler_map.store(map, std::memory_order_release);
}

const DirectiveHandlerMap* directive_handler_map() { return g_handler_map.load(std::memory_order_acquire); }

DirectiveHandler directive_handler_for(DirectiveKind kind) {
  const DirectiveHandlerMap* map = directive_handler_map();
  const auto index = static_cast<std::size_t>(kind);
  // Null before any install or for a kind past the table's end.
  if (map == nullptr || index >= map->size()) return nullptr;
  return (*map)[index];
}

}  // namespace morvane
