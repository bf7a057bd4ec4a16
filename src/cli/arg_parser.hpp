// A small command-line parser: commands with sub-commands, positionals, options, flags and
// counters, help headings, hidden and overriding arguments, and exact help and error texts.
// Descriptions are constant tables; parsing is a pure function of them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvane {

enum class ArgKind : std::uint8_t { Positional, Option, Flag, Counter };

// How often an argument may be given.
enum class Occurs : std::uint8_t { Once, Repeatable, OneOrMore };

// Turns an option's raw word into a number, or gives the reason it was refused. An
// argument without one keeps its words as text.
using ValueParser = Result<std::uint64_t, std::string> (*)(std::string_view raw);

// The parser's own unsigned decimal reader (digits only, at most 18446744073709551615).
Result<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view raw);

// Descriptions name their texts without owning them: every text is a literal of the program,
// so a description costs no allocation beyond its lists.
struct ArgSpec {
  std::string_view id;
  ArgKind kind = ArgKind::Flag;
  char short_letter = 0;       // 0 = none
  std::string_view long_name;  // without the leading "--"; empty = none
  std::string_view value_name;
  std::string_view help;
  std::string_view heading;  // empty = the parser's own heading
  Occurs occurs = Occurs::Once;
  ValueParser parser = nullptr;  // none = text
  bool required = false;
  bool hidden = false;
  std::optional<std::string_view> default_value;
  // Ids this argument makes the parser forget; empty entries are unused.
  std::array<std::string_view, 3> overrides{};

  bool overrides_id(std::string_view other) const {
    for (std::string_view o : overrides)
      if (!o.empty() && o == other) return true;
    return false;
  }
};

struct CommandSpec {
  std::string_view name;
  std::string_view about;
  std::string_view group;  // the argument group's id; it constrains nothing
  std::span<const ArgSpec> args;
  std::span<const CommandSpec> subcommands;
  // Once any top-level argument is seen, a sub-command name is an ordinary value.
  bool args_exclude_subcommands = true;
};

// What the parser found for one argument.
struct ArgMatch {
  bool present = false;
  std::vector<std::string> values;     // raw words, in command-line order
  std::vector<std::uint64_t> numbers;  // values from the argument's ValueParser, if it has one
  std::uint8_t count = 0;              // occurrences of a counter, at most 255
};

struct Matches {
  // Keyed by the arguments' ids, which are literals of the description.
  std::map<std::string_view, ArgMatch> args;
  std::string subcommand;  // empty = none
  std::shared_ptr<Matches> sub;

  const ArgMatch* find(std::string_view id) const;
  bool flag(std::string_view id) const;
  std::optional<std::string> text(std::string_view id) const;
  std::vector<std::string> texts(std::string_view id) const;
  std::optional<std::uint64_t> number(std::string_view id) const;
  std::uint8_t count(std::string_view id) const;
};

// A failed parse. A help display is not an error: its text goes to standard output and
// the run ends with status 0. Every other kind is an error message for standard error.
struct ParseFailure {
  enum class Kind : std::uint8_t {
    Help,
    UnknownArgument,
    MissingValue,
    UnexpectedValue,
    Repeated,
    MissingRequired,
    InvalidValue,
    UnknownSubcommand,
  };
  Kind kind = Kind::UnknownArgument;
  std::string text;  // the whole rendered message, no trailing newline for errors
};

// Matches `args` (the program's path first) against `command`. The program name shown in
// usage and help is the file name of args[0].
Result<Matches, ParseFailure> parse_arguments(const CommandSpec& command,
                                              const std::vector<std::string>& args);

// The name usage texts show for the program: the file name of args[0] ("morvane" without one).
std::string program_display_name(const std::vector<std::string>& args);

// The help text of a command; `path` names it as usage shows it ("morvane", "morvane link").
std::string render_help(const CommandSpec& command, std::string_view path);

// The usage line(s) of a command, starting with "Usage: ".
std::string render_usage(const CommandSpec& command, std::string_view path);

// An error rendered the parser's way: "error: {message}", the usage, and the pointer to --help.
std::string render_error(const CommandSpec& command, std::string_view path, std::string_view message);

// How an argument is named inside messages: "--origin <address>", "-f", "[SOURCE]", "<input>...".
std::string arg_display(const ArgSpec& arg);

}  // namespace morvane
