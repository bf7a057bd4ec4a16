// The process-wide logger. spdlog is included here and nowhere else.
#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

#include "cli/startup.hpp"
#include "support/utf8.hpp"

namespace morvane {

bool install_logging() {
  try {
    spdlog::drop("morvane");  // installing again replaces the logger instead of failing
    auto logger = spdlog::stderr_color_mt("morvane");
    const char* no_color = std::getenv("NO_COLOR");
    bool plain = no_color && *no_color != '\0';
    for (auto& sink : logger->sinks()) {
      if (auto* coloured = dynamic_cast<spdlog::sinks::stderr_color_sink_mt*>(sink.get())) {
        coloured->set_color_mode(plain ? spdlog::color_mode::never : spdlog::color_mode::always);
      }
    }
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::warn);
    // Unrecognised level names are skipped by the loader, which leaves the level at warn.
    const char* filter = std::getenv(kLogFilterVariable);
    if (filter && utf8_is_valid(filter)) spdlog::cfg::helpers::load_levels(filter);
    // Nothing more detailed than warn is ever recorded, whatever the filter asks for.
    if (logger->level() < spdlog::level::warn) logger->set_level(spdlog::level::warn);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace morvane
