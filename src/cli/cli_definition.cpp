/*
 * Holds the command line as constant tables, one row per argument, and turns what the parser
 * matched against them into typed records. Small constexpr builders make a plain row, and others
 * wrap it to change one property. build_cli_command hands the tables to the parser, and
 * cli_from_matches later reads the result back by the same ids, so an id is a contract between a
 * table row and a reader. Value parsers named in the rows check numbers during parsing, which lets
 * the readers narrow them without a second check. A separate filter at the end removes block
 * keywords from lists of directive names.
 */
#include "cli/cli_definition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "lex/number.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// Builders for one declaration row each; the fields left out keep their defaults.
constexpr ArgSpec positional(std::string_view id, std::string_view value_name, std::string_view help) {
  ArgSpec a;
  a.id = id;
  a.kind = ArgKind::Positional;
  a.value_name = value_name;
  a.help = help;
  return a;
}

// An option carries a value. A short_letter of 0 means there is no short form, so the argument is
// reachable by its long name alone.
constexpr ArgSpec option(std::string_view id, char short_letter, std::string_view long_name, std::string_view value_name,
               std::string_view heading, std::string_view help) {
  ArgSpec a;
  a.id = id;
  a.kind = ArgKind::Option;
  a.short_letter = short_letter;
  a.long_name = long_name;
  a.value_name = value_name;
  a.heading = heading;
  a.help = help;
  return a;
}

// A flag has no value_name, since only its presence matters; the readers ask for it with
// Matches::flag.
constexpr ArgSpec flag(std::string_view id, char short_letter, std::string_view long_name, std::string_view heading,
             std::string_view help) {
  ArgSpec a;
  a.id = id;
  a.kind = ArgKind::Flag;
  a.short_letter = short_letter;
  a.long_name = long_name;
  a.heading = heading;
  a.help = help;
  return a;
}

using Overrides = std::array<std::string_view, 3>;

// Builds the negative half of an on/off pair. It has no letter, heading or help text, and the
// overrides name the positive half, which in turn must name this one in its own row.
constexpr ArgSpec hidden_flag(std::string_view id, std::string_view long_name, Overrides overrides) {
  ArgSpec a = flag(id, 0, long_name, "", "");
  a.hidden = true;
  a.overrides = overrides;
  return a;
}

// Works on a copy and returns it, as the other wrappers do, so calls can be nested inside a
// constexpr table. Overrides are declared one way only: for z80n and no_z80n to cancel each other,
// each row has to list the other. The array has three slots, which the four flags around
// find_unused fill completely; a fifth member of that group would need a larger array.
constexpr ArgSpec with_overrides(ArgSpec a, Overrides overrides) {
  a.overrides = overrides;
  return a;
}

// Rows marked this way are read with Matches::texts, which gives a list instead of one optional
// value.
constexpr ArgSpec repeatable(ArgSpec a) {
  a.occurs = Occurs::Repeatable;
  return a;
}

// Independent of how often the argument may occur; combine it with one_or_more when at least one
// value must be given.
constexpr ArgSpec required(ArgSpec a) {
  a.required = true;
  return a;
}

// Sets only the count, not the obligation. The objects of `ar` use it alone and may be absent
// altogether, while the inputs of `link` add required.
constexpr ArgSpec one_or_more(ArgSpec a) {
  a.occurs = Occurs::OneOrMore;
  return a;
}

// The parser runs on the raw text and yields a 64-bit number, so the reader must fetch such a row
// with Matches::number, not Matches::text.
constexpr ArgSpec parsed_by(ArgSpec a, ValueParser parser) {
  a.parser = parser;
  return a;
}

// Changes a finished flag row into a counter, keeping its names and help. Wrapping order does not
// matter, because with_overrides touches a different field. The reader uses Matches::count, so
// `-vv` arrives as 2.
constexpr ArgSpec counted(ArgSpec a) {
  a.kind = ArgKind::Counter;
  return a;
}

// The default is text, as if typed by the user. A reader of such a row can expect a value even
// when the option was left out.
constexpr ArgSpec defaulting_to(ArgSpec a, std::string_view value) {
  a.default_value = value;
  return a;
}

// Widens the 16-bit result to the 64-bit type that the ValueParser rows share; address_of narrows
// it again after parsing.
Result<std::uint64_t, std::string> address_parser(std::string_view raw) {
  auto value = cli_address_value(raw);
  if (!value.ok()) return Err{std::move(value).error()};
  return static_cast<std::uint64_t>(*value);
}

Result<std::uint64_t, std::string> size_parser(std::string_view raw) { return cli_size_value(raw); }

// Names the argument by its table id, not by its `--` spelling, so the text for `max_code_size`
// would show the underscores.
std::string missing(std::string_view id) {
  return fmt::format("the following required argument was not provided: {}", id);
}

// The narrowing loses nothing as long as the row of this id is parsed_by address_parser, which
// refuses values above 65535. With another parser the high bits would vanish: 65536 would come
// back as 0.
std::optional<std::uint16_t> address_of(const Matches& m, std::string_view id) {
  auto n = m.number(id);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

// Words that open, divide or close a block. They are compared exactly, so only these lower-case
// spellings match; a new block directive needs both its opening and its closing word here.
constexpr std::string_view kBlockKeywords[] = {
    "module",  "endmodule",  "macro",   "end",   "endm",   "struct",    "ends",         "enum",
    "ende",    "test",       "endtest", "rep",   "endr",   "interface", "endinterface", "library",
    "virtual", "endvirtual", "if",      "ifdef", "ifndef", "endif",
};

// The BuildArgs group: the arguments of the command itself and of `build`, in declaration order.
constexpr ArgSpec kBuildArgs[] = {
    positional("source", "SOURCE", "Source file"),
    positional("output", "OUTPUT", "Output file"),
    flag("lsp", 0, "lsp", "", "Start the Language Server"),
    flag("check_updates", 0, "check-updates", "", "Check online for a newer Morvane release and exit"),
    flag("surface", 0, "surface", "", "Print the language surface as JSON and exit"),
    flag("version", 'V', "version", "", "Print the version and exit"),
    // The colour value is examined by the front end; here any text passes, "auto" by default.
    defaulting_to(option("color", 0, "color", "when", "Reporting", "Colour the output: auto, always, never"),
                  "auto"),
    option("format", 'f', "format", "format", "Build", "Write this output format: bin, hex, sna, nex"),
    option("project", 'p', "project", "file", "Build", "Read settings from this project file"),
    repeatable(option("only", 0, "only", "name", "Build",
                      "Build only this target and what it depends on (repeatable)")),
    flag("all", 0, "all", "Build", "Build every target, including those marked default = false"),
    flag("test", 0, "test", "Build", "Run the !test blocks on the simulator after assembling"),
    option("device", 'd', "device", "machine", "Machine",
           "Assemble for this machine: zx16, zx48, zx128, zxnext, generic"),
    option("ram", 0, "ram", "size", "Machine",
           "Assume this much RAM: 2mb, 1mb, 512k; the machine's maximum by default"),
    with_overrides(flag("z80n", 'N', "z80n", "Machine", "Enable the Z80N (ZX Spectrum Next) instructions"),
                   {"no_z80n"}),
    hidden_flag("no_z80n", "no-z80n", {"z80n"}),
    with_overrides(
        flag("cspect", 'c', "cspect", "Machine", "Enable CSpect's \"exit\" and \"break\" instructions"),
        {"no_cspect"}),
    hidden_flag("no_cspect", "no-cspect", {"cspect"}),
    parsed_by(option("origin", 'O', "origin", "address", "Assembly", "Start assembling at this address"),
              address_parser),
    parsed_by(option("max_code_size", 'M', "max-code-size", "size", "Assembly",
                     "Refuse more than this many bytes of code"),
              size_parser),
    repeatable(option("include_dirs", 'I', "include", "dir", "Assembly",
                      "Search this directory for include files (repeatable)")),
    repeatable(option("defines", 'D', "define", "constant", "Assembly",
                      "Define a constant, as NAME=VALUE (repeatable)")),
    with_overrides(flag("case_insensitive", 'i', "case-insensitive", "Assembly",
                        "Match labels and constants without regard to case"),
                   {"no_case_insensitive"}),
    hidden_flag("no_case_insensitive", "no-case-insensitive", {"case_insensitive"}),
    with_overrides(flag("gc_modules", 0, "gc-modules", "Dead Code",
                        "Discard module code the program never reaches (pin with KEEP)"),
                   {"no_gc_modules"}),
    hidden_flag("no_gc_modules", "no-gc-modules", {"gc_modules"}),
    with_overrides(flag("gc_libraries", 0, "gc-libraries", "Dead Code",
                        "Discard !library code the program never reaches (pin with KEEP)"),
                   {"no_gc_libraries"}),
    hidden_flag("no_gc_libraries", "no-gc-libraries", {"gc_libraries"}),
    option("export_labels", 'e', "export-labels", "file", "Artifacts",
           "Write the GLOBAL labels and constants to this file"),
    option("sld", 0, "sld", "file", "Artifacts", "Write Source Level Debugging data to this file"),
    option("reloc", 0, "reloc", "file", "Artifacts",
           "Write what a loader must patch to relocate the image"),
    option("report_discards", 0, "report-discards", "file", "Artifacts",
           "Write what the unused-code sweep discarded to this file"),
    with_overrides(flag("find_unused", 'u', "find-unused", "Reporting",
                        "Report labels nothing reaches. Other warnings are shown either way"),
                   {"no_find_unused", "enable_warnings", "no_warnings"}),
    hidden_flag("no_find_unused", "no-find-unused", {"find_unused", "enable_warnings", "no_warnings"}),
    counted(with_overrides(flag("verbose", 'v', "verbose", "Reporting",
                                "Say what each pass is doing; twice, what the build decided"),
                           {"no_verbose"})),
    hidden_flag("no_verbose", "no-verbose", {"verbose"}),
    flag("nologo", 'n', "nologo", "Reporting", "Hide the banner and the update notice"),
    option("target", 't', "target", "machine", "Deprecated", "Use --device"),
    with_overrides(flag("enable_warnings", 'W', "enable-warnings", "Deprecated", "Use --find-unused"),
                   {"find_unused", "no_find_unused", "no_warnings"}),
    with_overrides(flag("no_warnings", 0, "no-warnings", "Deprecated", "Use --no-find-unused"),
                   {"find_unused", "no_find_unused", "enable_warnings"}),
};

// The short `-f` is a row of its own with no long name, so its use is recorded apart from
// `--force`, and the front end joins the two. The letter means `--format` in the build table;
// letters are chosen per command and need not agree between tables.
constexpr ArgSpec kInitArgs[] = {
    option("name", 0, "name", "name", "", "Name the project"),
    option("device", 0, "device", "machine", "",
           "Default to this machine: zxnext, zx48, zx128, zx16, generic"),
    option("format", 0, "format", "format", "", "Default to this output format: nex, bin, sna, hex"),
    option("main", 0, "main", "file", "", "Name the entry point source file"),
    flag("force", 0, "force", "", "Overwrite existing files without prompting"),
    option("target", 0, "target", "machine", "Deprecated", "Use --device"),
    flag("force_short", 'f', "", "Deprecated", "Use --force"),
};

constexpr ArgSpec kDumpArgs[] = {
    required(positional("file", "file", "The object to read")),
};

// The objects are optional because listing and extracting need only the archive. No row overrides
// another, so a mix of objects, `--list` and `--extract` reaches the command as it was typed.
constexpr ArgSpec kArArgs[] = {
    required(positional("archive", "archive", "The archive to work on")),
    one_or_more(positional("objects", "object",
                           "The objects to put in it. Naming any is what creates the archive")),
    flag("list", 0, "list", "", "List what it holds. There is no short form"),
    flag("extract", 'x', "extract", "", "Take every member out, into the current directory"),
};

// The default quoted in the help of tests_ready_limit is text only: the row has no default_value,
// so an absent option reads as no number and whoever uses the record must supply the figure. That
// row also takes plain decimal digits through parse_unsigned_decimal, unlike pc and sp, which
// accept the assembler's number forms.
constexpr ArgSpec kLinkArgs[] = {
    required(one_or_more(positional("inputs", "input", "The objects and archives to join"))),
    required(option("output", 'o', "output", "file", "", "Where to write the image")),
    option("format", 'f', "format", "format", "",
           "Write this output format: `bin`, `hex`, `sna`, `nex`"),
    option("entry", 'e', "entry", "name", "",
           "The name the program starts at, and the root collection walks from"),
    parsed_by(option("pc", 0, "pc", "address", "",
                     "Set the image's PC header field, overriding the entry symbol's address"),
              address_parser),
    parsed_by(option("sp", 0, "sp", "address", "", "Set the image's SP header field"), address_parser),
    flag("gc_sections", 0, "gc-sections", "", "Remove sections nothing reaches"),
    option("report_discards", 0, "report-discards", "file", "",
           "Write what the sweep discarded to this file"),
    option("sld", 0, "sld", "file", "", "Write the linked image's debug records to this SLD file"),
    option("map", 0, "map", "file", "",
           "Read a link map, naming the regions a `region=` placement may join"),
    option("export_labels", 0, "export-labels", "file", "",
           "Write the linked image's global labels and constants to this file"),
    option("tests", 0, "tests", "file", "",
           "Write the objects' `!test` blocks, linked against the image, to this JSON file"),
    option("tests_ready", 0, "tests-ready", "label", "",
           "The label the image runs to before any test, overriding `!tests_ready`"),
    parsed_by(option("tests_ready_limit", 0, "tests-ready-limit", "n", "",
                     "The T-states the run to the ready label may take [default: 50000000]"),
              parse_unsigned_decimal),
};

// The images row states its default in the help but does not set it, because the path depends on
// the project option; the front end works it out once both are known.
constexpr ArgSpec kImageArgs[] = {
    required(positional("name", "name", "The image to build, named in the images file")),
    option("project", 'p', "project", "file", "", "Read settings from this project file"),
    option("images", 0, "images", "file", "",
           "Read the image from this images file [default: images.toml beside the project file]"),
    repeatable(option("defines", 'D', "define", "constant", "",
                      "Define a constant for every object the image builds (repeatable)")),
};

// The sub-commands, in the order help lists them.
constexpr CommandSpec kSubcommands[] = {
    {"init", "Create a morvane.toml and a stub source file", "InitArgs", kInitArgs},
    {"build", "Assemble. The default, so it may be left out", "BuildArgs", kBuildArgs},
    {"dump", "Print what an object file holds", "DumpArgs", kDumpArgs},
    {"ar", "Create, list or extract an archive of objects", "ArArgs", kArArgs},
    {"link", "Join objects and archives into an image", "LinkArgs", kLinkArgs},
    {"image", "Build, archive and link one image named in an images file", "ImageArgs", kImageArgs},
};

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run. The same
// holds for cli_subcommands and block_keywords.
std::span<const ArgSpec> build_args_arguments() { return kBuildArgs; }

std::span<const CommandSpec> cli_subcommands() { return kSubcommands; }

// The top level and the `build` sub-command share one table, so `morvane a.asm` and `morvane build
// a.asm` accept the same arguments and a row added to kBuildArgs appears in both.
CommandSpec build_cli_command() {
  CommandSpec command;
  command.name = "morvane";
  command.group = "BuildArgs";
  command.about = "Z80 and Z80N assembler for the ZX Spectrum and ZX Spectrum Next";
  command.args = kBuildArgs;
  command.subcommands = kSubcommands;
  // Declares the top-level arguments and a sub-command as alternatives, so build options belong
  // after the word `build`, not before it.
  command.args_exclude_subcommands = true;
  return command;
}

// Checks syntax only; the sign and the range are left to the callers. Of the forms in the refusal
// text, 36864, 0x9000, $9000 and 9000h all give the same value.
Result<std::int64_t, std::string> cli_number_value(std::string_view text) {
  if (auto n = parse_number(text)) return *n;
  return Err{std::string(kNotANumberReason)};
}

Result<std::uint16_t, std::string> cli_address_value(std::string_view raw) {
  // Checked before the number so that broken bytes get their own reason instead of the one about
  // number syntax.
  if (!utf8_is_valid(raw)) return Err{std::string("invalid UTF-8 was detected")};
  auto n = cli_number_value(raw);
  if (!n.ok()) return Err{std::move(n).error()};
  // The cast to unsigned lets one comparison catch both ends: -1 becomes 18446744073709551615 and
  // is refused like 65536, while 0 and 65535 pass.
  if (static_cast<std::uint64_t>(*n) > 65535) return Err{std::string(kAddressRangeReason)};
  return static_cast<std::uint16_t>(*n);
}

Result<std::uint64_t, std::string> cli_size_value(std::string_view raw) {
  if (!utf8_is_valid(raw)) return Err{std::string("invalid UTF-8 was detected")};
  auto n = cli_number_value(raw);
  if (!n.ok()) return Err{std::move(n).error()};
  // Without this test the cast below would turn -1 into 18446744073709551615, an enormous limit. A
  // negative size therefore shares the refusal for sizes that are too large; zero is accepted.
  if (*n < 0) return Err{std::string(kSizeTooLargeReason)};
  return static_cast<std::uint64_t>(*n);
}

// Copies by id, and each id must match its row in kBuildArgs letter for letter, with the accessor
// that suits the row's kind. Both halves of every on/off pair are copied as they stand; turning
// them into one setting is left to the front end.
Result<BuildArgs, std::string> build_args_from_matches(const Matches& m) {
  BuildArgs a;
  a.source = m.text("source");
  a.output = m.text("output");
  a.lsp = m.flag("lsp");
  a.check_updates = m.flag("check_updates");
  a.surface = m.flag("surface");
  a.version = m.flag("version");
  auto color = m.text("color");
  // The row has a default, so this guard fires only for matches that were not made from this
  // description or if the default is taken away.
  if (!color) return Err{missing("color")};
  a.color = *color;
  a.format = m.text("format");
  a.project = m.text("project");
  a.only = m.texts("only");
  a.all = m.flag("all");
  a.test = m.flag("test");
  a.device = m.text("device");
  a.ram = m.text("ram");
  a.z80n = m.flag("z80n");
  a.no_z80n = m.flag("no_z80n");
  a.cspect = m.flag("cspect");
  a.no_cspect = m.flag("no_cspect");
  // Already range-checked during parsing, so only the type changes here. The size below keeps its
  // 64 bits.
  a.origin = address_of(m, "origin");
  a.max_code_size = m.number("max_code_size");
  a.include_dirs = m.texts("include_dirs");
  a.defines = m.texts("defines");
  a.case_insensitive = m.flag("case_insensitive");
  a.no_case_insensitive = m.flag("no_case_insensitive");
  a.gc_modules = m.flag("gc_modules");
  a.no_gc_modules = m.flag("no_gc_modules");
  a.gc_libraries = m.flag("gc_libraries");
  a.no_gc_libraries = m.flag("no_gc_libraries");
  a.export_labels = m.text("export_labels");
  a.sld = m.text("sld");
  a.reloc = m.text("reloc");
  a.report_discards = m.text("report_discards");
  a.find_unused = m.flag("find_unused");
  a.no_find_unused = m.flag("no_find_unused");
  a.verbose = m.count("verbose");
  a.no_verbose = m.flag("no_verbose");
  a.nologo = m.flag("nologo");
  a.target = m.text("target");
  a.enable_warnings = m.flag("enable_warnings");
  a.no_warnings = m.flag("no_warnings");
  return a;
}

// No row of this table is required, so this reader has no failure path. It still returns a Result
// so that cli_from_matches can treat it like the others.
Result<InitArgs, std::string> init_args_from_matches(const Matches& m) {
  InitArgs a;
  a.name = m.text("name");
  a.device = m.text("device");
  a.format = m.text("format");
  a.main = m.text("main");
  a.force = m.flag("force");
  a.target = m.text("target");
  a.force_short = m.flag("force_short");
  return a;
}

Result<DumpArgs, std::string> dump_args_from_matches(const Matches& m) {
  auto file = m.text("file");
  // Repeats the parser's own rule for required rows, so that matches from elsewhere give an error
  // instead of reading an empty optional.
  if (!file) return Err{missing("file")};
  return DumpArgs{*file};
}

Result<ArArgs, std::string> ar_args_from_matches(const Matches& m) {
  auto archive = m.text("archive");
  if (!archive) return Err{missing("archive")};
  // The values are placed by position, so their order must follow the fields of ArArgs; list and
  // extract are both flags, and swapping them would still compile.
  return ArArgs{*archive, m.texts("objects"), m.flag("list"), m.flag("extract")};
}

Result<LinkArgs, std::string> link_args_from_matches(const Matches& m) {
  LinkArgs a;
  // An empty list is not refused here. The required mark on the row is what makes the parser
  // insist on at least one input.
  a.inputs = m.texts("inputs");
  auto output = m.text("output");
  if (!output) return Err{missing("output")};
  a.output = *output;
  a.format = m.text("format");
  a.entry = m.text("entry");
  a.pc = address_of(m, "pc");
  a.sp = address_of(m, "sp");
  a.gc_sections = m.flag("gc_sections");
  a.report_discards = m.text("report_discards");
  a.sld = m.text("sld");
  a.map = m.text("map");
  a.export_labels = m.text("export_labels");
  a.tests = m.text("tests");
  a.tests_ready = m.text("tests_ready");
  // Stays empty when the option is absent; the figure in the help text is not filled in at this
  // point.
  a.tests_ready_limit = m.number("tests_ready_limit");
  return a;
}

Result<ImageArgs, std::string> image_args_from_matches(const Matches& m) {
  auto name = m.text("name");
  if (!name) return Err{missing("name")};
  // Also filled by position. The project and images paths may be empty here and get their defaults
  // in the front end.
  return ImageArgs{*name, m.text("project"), m.text("images"), m.texts("defines")};
}

Result<Cli, std::string> cli_from_matches(const Matches& m) {
  Cli cli;
  // Both the name and the nested matches must be present; otherwise the command line counts as
  // having no sub-command.
  if (!m.subcommand.empty() && m.sub) {
    const Matches& s = *m.sub;
    // Accepts the Result of whichever reader was called, since each has its own record type. On
    // success it stores the record in cli and returns nothing; on failure it returns the text and
    // leaves cli.subcommand empty.
    auto read = [&](auto result) -> std::optional<std::string> {
      if (!result.ok()) return std::move(result).error();
      cli.subcommand = CliSubcommand(std::move(result).value());
      return std::nullopt;
    };
    std::optional<std::string> failure;
    // These names must agree with kSubcommands. A name declared there without a branch here would
    // leave cli.subcommand empty with no error, and the front end would then carry on as for a
    // plain build.
    if (m.subcommand == "init")
      failure = read(init_args_from_matches(s));
    else if (m.subcommand == "build")
      failure = read(build_args_from_matches(s));
    else if (m.subcommand == "dump")
      failure = read(dump_args_from_matches(s));
    else if (m.subcommand == "ar")
      failure = read(ar_args_from_matches(s));
    else if (m.subcommand == "link")
      failure = read(link_args_from_matches(s));
    else if (m.subcommand == "image")
      failure = read(image_args_from_matches(s));
    if (failure) return Err{std::move(*failure)};
  }
  // Read even when a sub-command was given, because the front end takes the colour from these
  // top-level arguments. The matches of the top level must therefore hold the default colour in
  // that case too.
  auto top = build_args_from_matches(m);
  if (!top.ok()) return Err{std::move(top).error()};
  cli.args = std::move(top).value();
  return cli;
}

std::span<const std::string_view> block_keywords() { return kBlockKeywords; }

std::optional<std::string_view> not_block_keyword(std::string_view word,
                                                  std::span<const std::string_view> excluded) {
  auto in = [word](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  // The result is the caller's own view, not a copy, so it lives only as long as the text behind
  // `word`. An empty `excluded` list leaves the block keywords as the sole filter.
  if (in(block_keywords()) || in(excluded)) return std::nullopt;
  return word;
}

std::vector<std::string> filtered_directive_words(std::span<const std::vector<std::string_view>> table,
                                                  std::span<const std::string_view> excluded) {
  std::vector<std::string> kept;
  for (const auto& entry : table) {
    for (std::string_view name : entry) {
      // Each name is judged by itself, so an alias can survive its directive: from an entry
      // {"rep", "dup"} with nothing excluded, only "dup" is kept. Duplicates stay, and the copy
      // into a string frees the result from the table's lifetime.
      if (auto word = not_block_keyword(name, excluded)) kept.emplace_back(*word);
    }
  }
  return kept;
}

}  // namespace morvane
