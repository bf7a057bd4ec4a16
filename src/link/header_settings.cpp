/*
 * Merges the build options and loading screens of a link's objects into one LinkHeaderSettings, or
 * fails at the first disagreement. merge_header_settings walks the objects twice in link-set
 * order, first for options and then for screens, and looks up the symbol names last, once merging
 * has settled them. apply_option decodes a tag's raw bytes into its field and runs only for the
 * first object that carries the tag. option_directive_name supplies the wording for both conflicts
 * and unknown names.
 */
#include "link/header_settings.hpp"

#include <array>
#include <map>

#include "support/utf8.hpp"

namespace morvane {

namespace {

// Indexed by tag + 1; entry 0 names the loading screen.
constexpr std::string_view kOther = "a build option";
// The shift by one leaves entry 0 free for the screen, which comes from a record and has no tag.
// Tag 24, for instance, reads entry 25, "!nex border", and apply_option stores that same tag in
// `nex.border`; the table and the switch must stay in step.
constexpr std::array<std::string_view, 50> kDirectiveNames = {
    "!nex screen", kOther,       "!tlx kind",    "!tlx entry", "!tlx relocatable",
    "!tlx page",   kOther,       kOther,         kOther,       kOther,
    kOther,        kOther,       kOther,         kOther,       kOther,
    kOther,        kOther,       "!nex version", kOther,       "!nex screen",
    "!nex bar",    "!nex bar",   "!nex bar",     "!nex bar",   "!nex preserve",
    "!nex border", "!nex core",  "!nex core",    "!nex core",  "!nex entry",
    "!nex crc",    "!nex ram",   "!nex cfg",     "!nex cfg",   "!nex cfg",
    "!nex cfg",    "!nex cfg",   "!nex cfg",     "!nex bar",   "!nex pc",
    "!nex sp",     "!nex entry", "!nex cfg",     kOther,       kOther,
    kOther,        kOther,       kOther,         kOther,       "!tests_ready"};
constexpr std::string_view kScreenName = kDirectiveNames[0];

// An option without bytes counts as 0, and bytes after the first are ignored.
std::uint8_t byte_value(const ByteVector& bytes) { return bytes.empty() ? 0 : bytes[0]; }
bool flag_value(const ByteVector& bytes) { return byte_value(bytes) != 0; }
// Text that is not UTF-8 leaves the setting absent, so the later symbol lookup passes over it. An
// option without bytes gives an empty name, which is present and is looked up.
std::optional<std::string> text_value(const ByteVector& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!utf8_is_valid(text)) return std::nullopt;
  return text;
}
// Up to `count` bytes little-endian; the missing ones are 0.
std::uint32_t little_endian(const ByteVector& bytes, std::size_t count) {
  // `count` must not exceed 4, since a shift by 32 or more is undefined. Each byte is widened
  // before its shift so that a high fourth byte cannot overflow a signed int. With a count of 2,
  // the bytes 34 12 (hex) give 0x1234 and a lone 34 gives 0x34.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  return value;
}

void apply_option(LinkHeaderSettings& settings, std::uint16_t tag, const ByteVector& bytes) {
  ImageHeaderSettings& nex = settings.nex;
  switch (tag) {
    case build_option_tag::kTlxKind:
      settings.tlx.kind = byte_value(bytes);
      break;
    case build_option_tag::kTlxEntry:
      settings.tlx.entry = text_value(bytes);
      break;
    case build_option_tag::kTlxRelocatable:
      // The option's presence is the setting; its bytes are not read.
      settings.tlx.relocatable = true;
      break;
    case build_option_tag::kTlxPage:
      settings.tlx.page = byte_value(bytes);
      break;
    case build_option_tag::kNexVersion:
      // Set even when the flag byte is 0, so that an explicit choice differs from no choice at
      // all.
      nex.version_at = NexVersionRequest{};
      nex.version_v13 = flag_value(bytes);
      break;
    case 18:
      nex.screen_flags = byte_value(bytes);
      break;
    case 19:
    case 20:
    case 21:
    case 22:
      // The four tags are consecutive, so tag 21 lands in `bar[2]`; the three core tags below are
      // mapped the same way.
      nex.bar[tag - 19] = byte_value(bytes);
      break;
    case 23:
      nex.preserve = byte_value(bytes);
      break;
    case 24:
      nex.border = byte_value(bytes);
      break;
    case 25:
    case 26:
    case 27:
      nex.core[tag - 25] = byte_value(bytes);
      break;
    case 28:
      nex.entry_bank = byte_value(bytes);
      break;
    case 29:
      nex.crc = flag_value(bytes);
      break;
    case 30:
      nex.ram = byte_value(bytes);
      break;
    case 31:
      nex.file_handle = static_cast<std::uint16_t>(little_endian(bytes, 2));
      break;
    case 32:
      nex.expansion_bus = byte_value(bytes);
      break;
    case 33:
      nex.colour_default = byte_value(bytes);
      break;
    case 34:
      nex.screen_flags2 = byte_value(bytes);
      break;
    case 35:
      nex.copper_flag = byte_value(bytes);
      break;
    case 36:
      nex.tilemap_regs = little_endian(bytes, 4);
      break;
    case 37:
      nex.bar_position = byte_value(bytes);
      break;
    case build_option_tag::kNexPcName:
      settings.nex_pc = text_value(bytes);
      break;
    case build_option_tag::kNexSpName:
      settings.nex_sp = text_value(bytes);
      break;
    case build_option_tag::kNexEntryName:
      settings.nex_entry = text_value(bytes);
      break;
    case build_option_tag::kNexFileHandleName:
      settings.nex_cfg = text_value(bytes);
      break;
    default:
      break;  // tags the link keeps no value for
  }
}

NexScreen nex_screen_of(const ScreenRecord& record) {
  NexScreen screen;
  screen.pixels = record.pixels;
  screen.palette = record.palette;
  screen.copper = record.copper;
  screen.tilemap_regs = record.tilemap_regs;
  // Only the low three bits select the kind: a stored 0x0B becomes 3.
  screen.kind = static_cast<ScreenKind>(record.kind & 7);
  screen.colour = record.colour;
  return screen;
}

// `first` is the object whose setting stands, `second` the later one that disagrees.
Err<AsmDiagnostic> set_differently(std::string_view what, std::string_view first, std::string_view second) {
  return Err{link_error(AsmError::make(AsmErrorKind::SetDifferently, what, first, second))};
}

}  // namespace

std::string_view option_directive_name(std::uint16_t tag) {
  // Widened before the addition, so tag 65535 gives index 65536 and falls through to the general
  // wording instead of reaching the screen's entry 0.
  const std::size_t index = std::size_t{tag} + 1;
  return index < kDirectiveNames.size() ? kDirectiveNames[index] : kOther;
}

Result<LinkHeaderSettings, AsmDiagnostic> merge_header_settings(const LinkSet& link_set) {
  LinkHeaderSettings settings;
  struct FirstSetting {
    const std::string* object_name;
    const ByteVector* bytes;
  };
  // Holds pointers into `link_set`, which stays unchanged during the call, so no name or byte
  // string is copied.
  std::map<std::uint16_t, FirstSetting> first_settings;
  for (const LinkedObject& object : link_set.objects) {
    for (const BuildOption& option : object.build_options) {
      // Every object adds its banks; they are never compared.
      if (option.tag == build_option_tag::kNexBank) {
        // A bank option without bytes adds nothing.
        if (!option.bytes.empty()) image_header_add_bank(settings.nex, option.bytes[0]);
        continue;
      }
      const auto [first, added] =
          first_settings.try_emplace(option.tag, FirstSetting{&object.name, &option.bytes});
      // try_emplace keeps the earlier entry when the tag is already known, so the first object's
      // bytes remain the reference for all later ones.
      if (!added) {
        // Raw bytes are compared, not decoded values: an empty option and a single 0 byte
        // conflict, although byte_value reads both as 0. Tags that apply_option ignores are
        // compared too.
        if (*first->second.bytes != option.bytes)
          return set_differently(option_directive_name(option.tag), *first->second.object_name, object.name);
        continue;
      }
      apply_option(settings, option.tag, option.bytes);
    }
  }

  // A separate pass, so an option conflict in any object is reported before a screen conflict.
  const LinkedObject* screen_object = nullptr;
  for (const LinkedObject& object : link_set.objects) {
    if (!object.screen) continue;
    if (screen_object == nullptr) {
      screen_object = &object;
      settings.nex.screen = nex_screen_of(*object.screen);
    } else if (*object.screen != *screen_object->screen) {
      return set_differently(kScreenName, screen_object->name, object.name);
    }
  }

  // Only existence is checked here, because addresses are not known until the link is placed.
  if (settings.tlx.entry && !find_global_symbol(link_set, *settings.tlx.entry))
    return Err{link_error(AsmError::make(AsmErrorKind::TlxEntryUndefined, *settings.tlx.entry))};
  const std::pair<std::uint16_t, const std::optional<std::string>*> names[] = {
      {build_option_tag::kNexPcName, &settings.nex_pc},
      {build_option_tag::kNexSpName, &settings.nex_sp},
      {build_option_tag::kNexEntryName, &settings.nex_entry},
      {build_option_tag::kNexFileHandleName, &settings.nex_cfg}};
  // With several unknown names, the first in table order is the one reported.
  for (const auto& [tag, name] : names)
    if (*name && !find_global_symbol(link_set, **name))
      return Err{
          link_error(AsmError::make(AsmErrorKind::HeaderNameUndefined, option_directive_name(tag), **name))};
  return settings;
}

}  // namespace morvane
