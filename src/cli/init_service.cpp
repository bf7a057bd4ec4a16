/*
 * Completes a copy of the init request, first from prompts and then from defaults, checks the
 * result, and writes a project file and a stub source into the current folder. Leave to overwrite
 * is settled before the other questions, and nothing is created until every value has passed its
 * check. Prompts are put only for values still empty, and without a terminal they yield their
 * defaults, except the overwrite question, which then fails. Errors travel up as text to
 * run_init_command, which prints them and turns the result into the exit status.
 */
#include "cli/init_service.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "context/output_kind.hpp"
#include "diag/console.hpp"
#include "formats/output_paths.hpp"
#include "project/project_file.hpp"
#include "support/atomic_output_file.hpp"
#include "support/text_util.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectFile = "morvane.toml";
constexpr std::string_view kDefaultName = "my_project";
constexpr std::string_view kDefaultDevice = "zxnext";
constexpr std::string_view kDefaultMain = "main.asm";
constexpr std::array<std::string_view, 5> kDevices{"zx16", "zx48", "zx128", "zxnext", "generic"};
constexpr std::array<std::string_view, 4> kFormats{"nex", "bin", "sna", "hex"};
// The text before the first space becomes the device, so it has to stand in kDevices too; the
// extra spaces only align the list. The prompt marks item 0, which agrees with kDefaultDevice.
constexpr std::array<std::string_view, 5> kMachineChoices{
    "zxnext (ZX Spectrum Next)", "zx48   (ZX Spectrum 48K)", "zx128  (ZX Spectrum 128K)",
    "zx16   (ZX Spectrum 16K)", "generic (64K of RAM, no ROM)"};
// As with the machines, the first word is the value used and has to appear in kFormats.
constexpr std::array<std::string_view, 4> kFormatChoices{
    "nex (ZX Spectrum Next executable)", "bin (Raw binary file)", "sna (ZX Spectrum snapshot)",
    "hex (Intel HEX format)"};

constexpr std::string_view kAborted = "Initialization aborted by user.";
constexpr std::string_view kOverwriteQuestion = "Do you want to overwrite them?";

// The comparison is exact, case included. Devices are lower-cased before they get here; a format
// has to be spelled as in kFormats.
template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view item : list) {
    if (item == text) return true;
  }
  return false;
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& list) {
  return fmt::format("{}", fmt::join(list, ", "));
}

// "zx48   (ZX Spectrum 48K)" gives "zx48". Without a space, find returns npos and the whole item
// is taken.
std::string first_word(std::string_view item) { return std::string(item.substr(0, item.find(' '))); }

// On POSIX "main.asm" becomes "./main.asm". An absolute name replaces the dot, as the path
// operator defines.
std::string in_folder(std::string_view name) { return (fs::path(".") / fs::path(name)).string(); }

// A path counts as there when its own metadata can be read; a symbolic link counts, even a
// dangling one, so that it is never written through unasked.
bool path_exists(const std::string& path) {
  std::error_code ec;
  // The status call has to stand left of the &&, since it is what sets `ec`. Metadata that cannot
  // be read, for instance in a closed directory, counts as not there.
  return fs::symlink_status(fs::path(path), ec).type() != fs::file_type::not_found && !ec;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // for C0 controls.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

void report_line(ConsoleStreams io, Style style, std::string_view text) {
  io.out << style_text(style, text, colour_enabled_now()) << '\n' << std::flush;
}

// The answer to a text question or a selection; with nobody at a terminal, the default.
Result<std::string, std::string> ask_text(Prompter& prompter, std::string_view label,
                                          std::string_view fallback) {
  auto answer = prompter.input(label, fallback);
  if (answer) return std::move(*answer);
  if (answer.error().kind == PromptError::Kind::NoTerminal) return std::string(fallback);
  return Err{fmt::format("cannot read the answer to \"{}\": {}", label, answer.error().text)};
}

// `marked` has to be a valid index into `items`, because it is also the answer when there is no
// terminal. Only the first word of the item is returned.
Result<std::string, std::string> ask_choice(Prompter& prompter, std::string_view label,
                                            const std::vector<std::string>& items, std::size_t marked) {
  auto answer = prompter.select(label, items, marked);
  if (answer) return first_word(items.at(*answer));
  if (answer.error().kind == PromptError::Kind::NoTerminal) return first_word(items.at(marked));
  return Err{fmt::format("cannot read the answer to \"{}\": {}", label, answer.error().text)};
}

// Steps 2.2 to 2.6: asks before existing files are overwritten. Whether overwriting is allowed.
Result<bool, std::string> confirm_overwrite(ConsoleStreams io, Prompter& prompter,
                                            std::string_view main_name) {
  std::vector<std::string_view> existing;
  if (path_exists(in_folder(kProjectFile))) existing.push_back(kProjectFile);
  if (path_exists(in_folder(main_name))) existing.push_back(main_name);
  // False means that there was nothing to ask about, not a refusal, which is an error. The caller
  // then looks again before writing, so a file that appears in between is still noticed.
  if (existing.empty()) return false;
  report_line(io, Style::Yellow,
              fmt::format("The following files already exist: {}", fmt::join(existing, ", ")));
  auto answer = prompter.confirm(kOverwriteQuestion);
  if (!answer) {
    // Here a missing terminal is an error instead of a default, since no one has agreed to lose
    // the files. Any other prompt failure ends like a plain "no".
    if (answer.error().kind == PromptError::Kind::NoTerminal) {
      return Err{fmt::format("no terminal to answer \"{}\"; use --force to overwrite", kOverwriteQuestion)};
    }
    return Err{std::string(kAborted)};
  }
  if (!*answer) return Err{std::string(kAborted)};
  return true;
}

Result<void, std::string> write_whole(const std::string& path, std::string_view text) {
  auto file = AtomicOutputFile::create(path);
  if (!file) return Err{fmt::format("cannot write `{}`: {}", path, file.error().message())};
  file->write(text);
  if (std::error_code ec = file->commit())
    return Err{fmt::format("cannot write `{}`: {}", path, ec.message())};
  return {};
}

// Name and main file are free text and need TOML quoting. Device and format are inserted bare,
// which relies on init_command having matched them against the fixed lists.
std::string project_text(const command::Init& c, std::string_view extension) {
  return fmt::format(
      "[project]\nname = {}\nversion = \"0.1.0\"\nmain = {}\noutput = \"out.{}\"\n\n"
      "[assembler]\ndevice = \"{}\"\nformat = \"{}\"\nverbose = true\n",
      toml_quote_string(c.name), toml_quote_string(c.main), extension, c.device, c.format);
}

// The name goes unquoted into a one-line comment, so it has to be free of line breaks by now.
std::string stub_text(const command::Init& c) {
  return fmt::format(
      "; {} - Generated by Morvane\n\n    !device {}\n\n    ORG $8000\n\nmain:\n    LD A, 2\n"
      "    OUT ($FE), A    ; Set border to red\n    JR main\n",
      c.name, c.device);
}

}  // namespace

// Null or invalid UTF-8 leaves the initial "true" standing. "NO" is lower-cased and turns
// prompting off; a word not listed, such as "off", leaves it on.
bool init_interactive_value(const char* value) {
  std::string text = "true";
  if (value != nullptr && utf8_is_valid(value)) text = value;
  text = utf8_to_lower(text);
  return !(text.empty() || text == "false" || text == "no" || text == "0");
}

bool init_is_interactive() { return init_interactive_value(std::getenv("MORVANE_INTERACTIVE")); }

std::string init_default_format(std::string_view device) { return device == "generic" ? "bin" : "nex"; }

std::vector<std::string> init_format_choices(std::string_view device) {
  std::vector<std::string> choices;
  for (std::string_view item : kFormatChoices) {
    // Leaves bin and hex for `generic`, in step with init_command, which refuses nex and sna for
    // that device.
    if (device == "generic" && (item.starts_with("nex") || item.starts_with("sna"))) continue;
    choices.emplace_back(item);
  }
  return choices;
}

std::string toml_quote_string(std::string_view text) { return toml_quote(text); }

Result<void, std::string> init_command(const command::Init& init, ConsoleStreams io, Prompter& prompter) {
  command::Init c = init;
  // The device's name decides the formats offered, whether asked or not.
  c.device = utf8_to_lower(c.device);

  bool overwrite = c.force;
  if (!overwrite && init_is_interactive()) {
    // The main file's name may still be open at this point; the default name is then looked up in
    // its place.
    auto allowed = confirm_overwrite(io, prompter, c.main.empty() ? kDefaultMain : std::string_view(c.main));
    if (!allowed) return Err{std::move(allowed).error()};
    overwrite = *allowed;
  }

  if (init_is_interactive()) {
    if (c.name.empty()) {
      auto name = ask_text(prompter, "Project name", kDefaultName);
      if (!name) return Err{std::move(name).error()};
      c.name = std::move(*name);
    }
    if (c.device.empty()) {
      const std::vector<std::string> machines(kMachineChoices.begin(), kMachineChoices.end());
      auto device = ask_choice(prompter, "Default machine", machines, 0);
      if (!device) return Err{std::move(device).error()};
      c.device = std::move(*device);
    }
    // Asked after the device, because both the choices and the marked one depend on it. For
    // `generic` the list is bin, hex and the preferred "bin" is found at index 0.
    if (c.format.empty()) {
      const std::vector<std::string> formats = init_format_choices(c.device);
      const std::string preferred = init_default_format(c.device);
      std::size_t marked = 0;
      for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].starts_with(preferred)) {
          marked = i;
          break;
        }
      }
      auto format = ask_choice(prompter, "Default output format", formats, marked);
      if (!format) return Err{std::move(format).error()};
      c.format = std::move(*format);
    }
    if (c.main.empty()) {
      auto main = ask_text(prompter, "Main entry point filename", kDefaultMain);
      if (!main) return Err{std::move(main).error()};
      c.main = std::move(*main);
    }
  }

  // Fills what is still empty, whether prompting was off or an answer came back empty.
  if (c.name.empty()) c.name = kDefaultName;
  if (c.device.empty()) c.device = kDefaultDevice;
  c.device = utf8_to_lower(c.device);
  // Needs the final, lower-cased device: `generic` gives bin, all others nex.
  if (c.format.empty()) c.format = init_default_format(c.device);
  if (c.main.empty()) c.main = kDefaultMain;

  // The name is the stub's first line, a comment: a line break or other control would
  // break it.
  if (has_control_character(c.name)) {
    return Err{fmt::format("project name {} holds a control character", toml_quote_string(c.name))};
  }
  // The name becomes __NAME__="...": a project the build would refuse is never written.
  if (!is_define_text(c.name)) {
    return Err{fmt::format("project name {} may not hold a double quote or a control character",
                           toml_quote_string(c.name))};
  }
  if (!is_one_of(c.device, kDevices)) {
    return Err{fmt::format("unknown device `{}`, expected one of {}", c.device, joined(kDevices))};
  }
  if (!is_one_of(c.format, kFormats)) {
    return Err{fmt::format("unknown format `{}`, expected one of {}", c.format, joined(kFormats))};
  }
  // Reached only by a format named in the request, since neither the default nor the prompt pairs
  // these with `generic`.
  if (c.device == "generic" && (c.format == "nex" || c.format == "sna")) {
    return Err{fmt::format("format `{}` cannot be built for device `generic`", c.format)};
  }
  auto kind = parse_output_format(c.format);
  if (!kind) return Err{std::move(kind).error()};
  const std::string_view extension = output_kind_extension(*kind);

  const std::string project_path = in_folder(kProjectFile);
  const std::string main_path = in_folder(c.main);
  // Covers runs without prompting, and files that appeared after the overwrite question found
  // none.
  if (!overwrite) {
    for (const std::string* path : {&project_path, &main_path}) {
      if (path_exists(*path)) return Err{fmt::format("{} already exists. Use --force to overwrite.", *path)};
    }
  }

  // For "src/main.asm" the parent is "./src", created if absent; for a bare file name it is the
  // current folder, and an existing folder is no error.
  const fs::path parent = fs::path(main_path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Err{fmt::format("cannot create `{}`: {}", parent.string(), ec.message())};
  }

  // Each file is reported right after its own write, so the Created lines show what is on disk if
  // the second write fails.
  if (auto written = write_whole(project_path, project_text(c, extension)); !written) return written;
  report_line(io, Style::Green, fmt::format("Created {}", project_path));
  if (auto written = write_whole(main_path, stub_text(c)); !written) return written;
  report_line(io, Style::Green, fmt::format("Created {}", main_path));
  return {};
}

int run_init_command(const command::Init& init, ConsoleStreams io) {
  auto prompter = make_terminal_prompter();
  auto done = init_command(init, io, *prompter);
  if (done) return 0;
  io.err << fmt::format("init failed: {}\n", done.error()) << std::flush;
  return 1;
}

}  // namespace morvane
