/*
 * Matches a program's words against a constant command description and renders the usage, help and
 * error texts that go with it. A parser object handles one command level: it walks the words once,
 * records each recognised argument, and passes everything after a sub-command's name to a new
 * parser whose matches become a child of its own. Required arguments are checked and defaults
 * filled in only after the walk. Requests for help and errors both come back as a failure holding
 * finished text, so nothing is printed here. Lookups on the result can tell an argument that was
 * given from one that merely has a default.
 */
#include "cli/arg_parser.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace morvane {

namespace {

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

bool is_option_like(const ArgSpec& a) { return a.kind != ArgKind::Positional; }

// The result is a view into args.front(), so it lives only as long as that string. "/usr/bin/tool"
// gives "tool"; a path that ends in a slash leaves nothing and falls back to the fixed name.
std::string_view program_name(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return "morvane";
  std::string_view path = args.front();
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? std::string_view("morvane") : path;
}

// Length in bytes of the UTF-8 sequence that starts with byte `b` (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  // Bytes from 0xF8 up fail the test above and reach this line, where the upper bound turns them
  // into stray bytes of length 1.
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

std::string left_column(const ArgSpec& a) {
  if (a.kind == ArgKind::Positional) return arg_display(a);
  std::string s;
  if (a.short_letter) {
    s = fmt::format("-{}", a.short_letter);
    if (!a.long_name.empty()) s += ", ";
  } else {
    // Four spaces take the place of "-x, ", so long names line up whether or not an argument has a
    // letter.
    s = "    ";
  }
  if (!a.long_name.empty()) {
    s += "--";
    s += a.long_name;
  }
  if (a.kind == ArgKind::Option) s += fmt::format(" <{}>", a.value_name);
  if (a.kind == ArgKind::Counter || a.occurs == Occurs::Repeatable) s += "...";
  return s;
}

// The default is appended to the help text, with a separating space only when there is a text to
// separate it from.
std::string help_column(const ArgSpec& a) {
  std::string s(a.help);
  if (a.default_value) s += fmt::format("{}[default: {}]", s.empty() ? "" : " ", *a.default_value);
  return s;
}

// A row without a right column is written unpadded, which keeps trailing spaces out of the help.
// In the format string the nested braces take `width`, the second argument.
void append_entries(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows,
                    std::size_t width) {
  for (const auto& [left, right] : rows) {
    if (right.empty()) {
      out += fmt::format("  {}\n", left);
    } else {
      out += fmt::format("  {:<{}}  {}\n", left, width, right);
    }
  }
}

// Parser for one command level, good for a single run, because run moves the matches out at the
// end. It keeps a reference to the command description, which must outlive it.
class LevelParser {
 public:
  LevelParser(const CommandSpec& command, std::string path) : command_(command), path_(std::move(path)) {}

  Result<Matches, ParseFailure> run(const std::vector<std::string>& words, std::size_t start);

 private:
  // The usage shown belongs to this level, so a mistake after a sub-command's name prints that
  // sub-command's usage and path.
  ParseFailure error(ParseFailure::Kind kind, std::string_view message) const {
    return ParseFailure{kind, render_error(command_, path_, message)};
  }
  // Names must match in full; abbreviations are not accepted. The check for an empty long name
  // keeps a word such as "--=x", whose name part is empty, from matching an argument that only has
  // a letter.
  const ArgSpec* by_long(std::string_view name) const {
    for (const auto& a : command_.args)
      if (is_option_like(a) && !a.long_name.empty() && a.long_name == name) return &a;
    return nullptr;
  }
  const ArgSpec* by_short(char c) const {
    for (const auto& a : command_.args)
      if (is_option_like(a) && a.short_letter == c) return &a;
    return nullptr;
  }
  const CommandSpec* subcommand(std::string_view name) const {
    for (const auto& s : command_.subcommands)
      if (s.name == name) return &s;
    return nullptr;
  }
  // Records one occurrence of `arg`; `value` is its word for options and positionals.
  std::optional<ParseFailure> occur(const ArgSpec& arg, const std::string* value);
  Result<Matches, ParseFailure> help_subcommand(const std::vector<std::string>& words,
                                                std::size_t start) const;

  const CommandSpec& command_;
  std::string path_;
  Matches matches_;
};

std::optional<ParseFailure> LevelParser::occur(const ArgSpec& arg, const std::string* value) {
  // Forget every argument this one overrides, and every one that overrides it.
  for (const auto& other : command_.args) {
    if (other.id == arg.id) continue;
    // A link declared on either side works in both directions, so the argument given last wins.
    // Erasing the entry also clears its presence: with a and b linked, "--a --b --a" is not a
    // repetition and leaves only a.
    bool linked = arg.overrides_id(other.id) || other.overrides_id(arg.id);
    if (linked) matches_.args.erase(other.id);
  }
  ArgMatch& m = matches_.args[arg.id];
  // A first occurrence passes because the entry was just created with `present` false. Counters
  // are exempt whatever their `occurs` says, since repeating them is their purpose.
  if (m.present && arg.occurs == Occurs::Once && arg.kind != ArgKind::Counter) {
    return error(ParseFailure::Kind::Repeated,
                 fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
  }
  if (arg.kind == ArgKind::Counter) {
    // The count stops at 255; one more increment would wrap the 8-bit field to 0.
    if (m.count < 255) ++m.count;
  } else if (value) {
    // The word is converted before anything is stored, so a refused value leaves neither a number
    // nor a text behind, and the two lists stay in step.
    if (arg.parser) {
      auto number = arg.parser(*value);
      if (!number.ok()) {
        return error(ParseFailure::Kind::InvalidValue, fmt::format("invalid value '{}' for '{}': {}", *value,
                                                                   arg_display(arg), number.error()));
      }
      m.numbers.push_back(*number);
    }
    m.values.push_back(*value);
  }
  m.present = true;
  return std::nullopt;
}

// Always returns a failure, even when help was found. "help" alone shows this level, "help build"
// shows that sub-command, and "help build x" is an error naming "x", because only one level of
// names is followed.
Result<Matches, ParseFailure> LevelParser::help_subcommand(const std::vector<std::string>& words,
                                                           std::size_t start) const {
  if (start >= words.size()) return Err{ParseFailure{ParseFailure::Kind::Help, render_help(command_, path_)}};
  const CommandSpec* sub = subcommand(words[start]);
  if (!sub || start + 1 < words.size()) {
    std::string_view bad = sub ? std::string_view(words[start + 1]) : std::string_view(words[start]);
    return Err{
        error(ParseFailure::Kind::UnknownSubcommand, fmt::format("unrecognized subcommand '{}'", bad))};
  }
  return Err{ParseFailure{ParseFailure::Kind::Help, render_help(*sub, fmt::format("{} {}", path_, sub->name))}};
}

// The order of the tests matters: "--" first, then long names, letter clusters, sub-command names,
// and finally positionals. `start` is the index of the first word that belongs to this level.
Result<Matches, ParseFailure> LevelParser::run(const std::vector<std::string>& words, std::size_t start) {
  std::vector<const ArgSpec*> positionals;
  for (const auto& a : command_.args)
    if (a.kind == ArgKind::Positional) positionals.push_back(&a);
  std::size_t next_positional = 0;
  bool recognised_any = false;
  bool only_positionals = false;

  for (std::size_t i = start; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only the first "--" is a separator; a later one is treated as a plain word and fills a
    // positional.
    if (!only_positionals && word == "--") {
      only_positionals = true;
      recognised_any = true;
      continue;
    }
    if (!only_positionals && word.size() > 2 && word.compare(0, 2, "--") == 0) {
      std::string_view body = std::string_view(word).substr(2);
      // Only the first "=" splits the word, so "--x=A=1" gives the name "x" and the value "A=1".
      auto eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      std::optional<std::string> inline_value;
      if (eq != std::string_view::npos) inline_value = std::string(body.substr(eq + 1));
      // Help returns at once, before required arguments are checked, but an error in an earlier
      // word is reported first. "--help=x" does not count as help and goes on to the ordinary
      // lookup.
      if (name == "help" && !inline_value) {
        return Err{ParseFailure{ParseFailure::Kind::Help, render_help(command_, path_)}};
      }
      const ArgSpec* arg = by_long(name);
      if (!arg) {
        return Err{error(ParseFailure::Kind::UnknownArgument,
                         fmt::format("unexpected argument '--{}' found", name))};
      }
      if (arg->kind == ArgKind::Option) {
        std::string value;
        // An inline value is taken as it is, even when empty. A separate word is refused if it
        // starts with "-" and is longer than one character, so "-" can follow as a value, but "-5"
        // has to be written "--x=-5".
        if (inline_value) {
          value = *inline_value;
        } else if (i + 1 < words.size() && (words[i + 1].size() <= 1 || words[i + 1][0] != '-')) {
          value = words[++i];
        } else {
          return Err{
              error(ParseFailure::Kind::MissingValue,
                    fmt::format("a value is required for '{}' but none was supplied", arg_display(*arg)))};
        }
        if (auto f = occur(*arg, &value)) return Err{std::move(*f)};
      } else {
        if (inline_value) {
          return Err{error(ParseFailure::Kind::UnexpectedValue,
                           fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                       *inline_value, arg_display(*arg)))};
        }
        if (auto f = occur(*arg, nullptr)) return Err{std::move(*f)};
      }
      recognised_any = true;
      continue;
    }
    if (!only_positionals && word.size() > 1 && word[0] == '-') {
      // A cluster of short letters; an option letter takes the rest of the word as its value.
      for (std::size_t j = 1; j < word.size();) {
        char c = word[j];
        // The letter h is tested before the described letters, so it means help at any place in a
        // cluster until an option takes the rest of the word.
        if (c == 'h') return Err{ParseFailure{ParseFailure::Kind::Help, render_help(command_, path_)}};
        const ArgSpec* arg = by_short(c);
        if (!arg) {
          // Quotes the whole UTF-8 character in the message instead of its first byte; substr
          // stops at the end of the word if the sequence is cut short.
          std::size_t len = utf8_sequence_length(static_cast<unsigned char>(c));
          return Err{error(ParseFailure::Kind::UnknownArgument,
                           fmt::format("unexpected argument '-{}' found", word.substr(j, len)))};
        }
        // Step past the letter first, so that `j` marks either the next letter or the start of an
        // option's value.
        ++j;
        if (arg->kind != ArgKind::Option) {
          if (auto f = occur(*arg, nullptr)) return Err{std::move(*f)};
          continue;
        }
        std::string value;
        if (j < word.size()) {
          // "-ox" and "-o=x" both give "x", and "-o=" gives an empty value.
          value = word.substr(word[j] == '=' ? j + 1 : j);
        } else if (i + 1 < words.size() && (words[i + 1].size() <= 1 || words[i + 1][0] != '-')) {
          value = words[++i];
        } else {
          return Err{
              error(ParseFailure::Kind::MissingValue,
                    fmt::format("a value is required for '{}' but none was supplied", arg_display(*arg)))};
        }
        if (auto f = occur(*arg, &value)) return Err{std::move(*f)};
        break;
      }
      recognised_any = true;
      continue;
    }
    // A plain word: a sub-command name, while nothing else was recognised, else a positional.
    bool may_be_subcommand = !recognised_any || !command_.args_exclude_subcommands;
    // With args_exclude_subcommands set, an option before the name turns "build" into a
    // positional. "help" is special only for a command that has sub-commands.
    if (!only_positionals && may_be_subcommand && !command_.subcommands.empty()) {
      if (word == "help") return help_subcommand(words, i + 1);
      if (const CommandSpec* sub = subcommand(word)) {
        LevelParser inner(*sub, fmt::format("{} {}", path_, sub->name));
        // The inner parser consumes all remaining words, so options after the name must belong to
        // the sub-command. Its failure text is already rendered and is passed up unchanged.
        auto sub_matches = inner.run(words, i + 1);
        if (!sub_matches.ok()) return Err{std::move(sub_matches).error()};
        matches_.subcommand = sub->name;
        matches_.sub = std::make_shared<Matches>(std::move(sub_matches).value());
        // Leaves the word loop but not the function: this level's own required arguments and
        // defaults are still handled below.
        break;
      }
    }
    if (next_positional >= positionals.size()) {
      return Err{
          error(ParseFailure::Kind::UnknownArgument, fmt::format("unexpected argument '{}' found", word))};
    }
    const ArgSpec* arg = positionals[next_positional];
    if (auto f = occur(*arg, &word)) return Err{std::move(*f)};
    // A OneOrMore positional keeps its place and takes every later plain word, so a positional
    // listed after it receives nothing.
    if (arg->occurs != Occurs::OneOrMore) ++next_positional;
    recognised_any = true;
  }

  std::vector<std::string> missing;
  // Collects all missing arguments so that one message names them together. A default does not
  // satisfy `required`, because only words actually given set `present`.
  for (const auto& a : command_.args) {
    if (a.required && !matches_.flag(a.id)) missing.push_back("  " + arg_display(a));
  }
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const auto& m : missing) message += "\n" + m;
    return Err{error(ParseFailure::Kind::MissingRequired, message)};
  }
  for (const auto& a : command_.args) {
    // Fills in the text but leaves `present` false and `numbers` empty: flag() stays false and
    // number() finds nothing, while text() returns the default. An argument erased by an override
    // gets its default back here.
    if (a.default_value && !matches_.flag(a.id)) matches_.args[a.id].values = {std::string(*a.default_value)};
  }
  return std::move(matches_);
}

}  // namespace

const ArgMatch* Matches::find(std::string_view id) const {
  auto it = args.find(id);
  return it == args.end() ? nullptr : &it->second;
}

bool Matches::flag(std::string_view id) const {
  const ArgMatch* m = find(id);
  return m && m->present;
}

// Gives the first value, which may be a default; use flag() to learn whether the argument was
// really given.
std::optional<std::string> Matches::text(std::string_view id) const {
  const ArgMatch* m = find(id);
  if (!m || m->values.empty()) return std::nullopt;
  return m->values.front();
}

std::vector<std::string> Matches::texts(std::string_view id) const {
  const ArgMatch* m = find(id);
  return m ? m->values : std::vector<std::string>{};
}

std::optional<std::uint64_t> Matches::number(std::string_view id) const {
  const ArgMatch* m = find(id);
  if (!m || m->numbers.empty()) return std::nullopt;
  return m->numbers.front();
}

std::uint8_t Matches::count(std::string_view id) const {
  const ArgMatch* m = find(id);
  return m ? m->count : 0;
}

Result<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view raw) {
  if (raw.empty()) return Err{std::string("cannot parse integer from empty string")};
  std::uint64_t value = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return Err{std::string("invalid digit found in string")};
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum never wraps. With value 1844674407370955161, digit 5 is
    // accepted because the limit is that same number; digit 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return Err{std::string("number too large to fit in target type")};
    value = value * 10 + digit;
  }
  return value;
}

std::string program_display_name(const std::vector<std::string>& args) {
  return std::string(program_name(args));
}

Result<Matches, ParseFailure> parse_arguments(const CommandSpec& command,
                                              const std::vector<std::string>& args) {
  LevelParser parser(command, std::string(program_name(args)));
  // Starts at 1 to skip the program's path. With an empty list the loop does not run, but required
  // arguments and defaults are still processed.
  return parser.run(args, 1);
}

std::string arg_display(const ArgSpec& a) {
  if (a.kind == ArgKind::Positional) {
    std::string s = a.required ? fmt::format("<{}>", a.value_name) : fmt::format("[{}]", a.value_name);
    if (a.occurs == Occurs::OneOrMore) s += "...";
    return s;
  }
  // The letter is shown only when there is no long name.
  std::string s = a.long_name.empty() ? fmt::format("-{}", a.short_letter) : fmt::format("--{}", a.long_name);
  if (a.kind == ArgKind::Option) s += fmt::format(" <{}>", a.value_name);
  return s;
}

std::string render_usage(const CommandSpec& command, std::string_view path) {
  // Every command has at least -h/--help, so [OPTIONS] always stands in the usage.
  std::string line = fmt::format("Usage: {} [OPTIONS]", path);
  for (const auto& a : command.args)
    if (is_option_like(a) && a.required) line += " " + arg_display(a);
  for (const auto& a : command.args)
    if (a.kind == ArgKind::Positional) line += " " + arg_display(a);
  if (!command.subcommands.empty()) {
    if (command.args_exclude_subcommands) {
      // The second form is indented by the width of "Usage: ", so both paths start in the same
      // column.
      line += fmt::format("\n       {} <COMMAND>", path);
    } else {
      line += " [COMMAND]";
    }
  }
  return line;
}

std::string render_help(const CommandSpec& command, std::string_view path) {
  std::string out;
  if (!command.about.empty()) {
    out += command.about;
    out += "\n\n";
  }
  out += render_usage(command, path) + "\n";

  if (!command.subcommands.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : command.subcommands) rows.emplace_back(s.name, s.about);
    // This row is added by hand because the parser handles "help" itself and no description lists
    // it.
    rows.emplace_back("help", std::string(kHelpAbout));
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    out += "\nCommands:\n";
    append_entries(out, rows, width);
  }

  // One column width for every argument section, so the help reads as one table.
  std::size_t width = std::string_view("-h, --help").size();
  for (const auto& a : command.args)
    if (!a.hidden) width = std::max(width, left_column(a).size());

  std::vector<std::pair<std::string, std::string>> positional_rows;
  std::vector<std::pair<std::string, std::string>> option_rows;
  std::vector<std::string_view> headings;
  for (const auto& a : command.args) {
    if (a.hidden) continue;
    if (a.kind == ArgKind::Positional) {
      positional_rows.emplace_back(left_column(a), help_column(a));
    } else if (a.heading.empty()) {
      option_rows.emplace_back(left_column(a), help_column(a));
    } else if (std::find(headings.begin(), headings.end(), a.heading) == headings.end()) {
      // Headings are kept in order of first appearance; their rows are gathered in a second pass
      // below, so arguments sharing a heading need not be adjacent.
      headings.push_back(a.heading);
    }
  }
  option_rows.emplace_back("-h, --help", "Print help");

  if (!positional_rows.empty()) {
    out += "\nArguments:\n";
    append_entries(out, positional_rows, width);
  }
  out += "\nOptions:\n";
  append_entries(out, option_rows, width);
  for (const auto& heading : headings) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& a : command.args)
      if (!a.hidden && a.kind != ArgKind::Positional && a.heading == heading)
        rows.emplace_back(left_column(a), help_column(a));
    out += fmt::format("\n{}:\n", heading);
    append_entries(out, rows, width);
  }
  return out;
}

std::string render_error(const CommandSpec& command, std::string_view path, std::string_view message) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.", message,
                     render_usage(command, path));
}

}  // namespace morvane
