/*
 * Checks the command line from words to records: each argument list goes through `parse_arguments`
 * with the definition from `build_cli_command`, and the matches are then read into a `Cli`. Small
 * helpers cut that path at different points, giving the whole record, the top-level arguments or
 * the first line of the error. Value parsers and record readers are also called directly, to reach
 * cases the parser would settle first. Many expectations compare complete messages or help
 * screens, so a change of wording, order or alignment in the definition has to be made here too.
 */
#include <gtest/gtest.h>

#include "cli/cli_definition.hpp"

namespace morvane {
namespace {

using Args = std::vector<std::string>;

// The parser expects the program's path as the first word and takes the name in its usage text
// from it, so the tests' lists leave it out and it is put in front here.
Args with_program(Args words) {
  words.insert(words.begin(), "/usr/bin/morvane");
  return words;
}

// The Cli record a command line reads into, or the parser's rendered error.
Result<Cli, std::string> read(Args words) {
  // Either stage can fail: the parser with a `ParseFailure`, of which just the text is kept, or
  // the reader with a plain string. A request for help also comes back as a failure, so tests that
  // need its kind call `parse_arguments` themselves.
  auto matches = parse_arguments(build_cli_command(), with_program(std::move(words)));
  if (!matches.ok()) return Err{std::move(matches).error().text};
  return cli_from_matches(*matches);
}

// A refused line is reported as a non-fatal failure and yields default arguments, so the caller's
// remaining checks still run without reading an absent record.
BuildArgs top(Args words) {
  auto cli = read(words);
  EXPECT_TRUE(cli.ok()) << (cli.ok() ? "" : cli.error());
  return cli.ok() ? cli->args : BuildArgs{};
}

// An accepted line gives a marker no real error equals, so the mismatch shows what happened. With
// no newline in the error, `find` returns `npos` and `substr` keeps the whole text.
std::string first_line_of_error(Args words) {
  auto cli = read(words);
  if (cli.ok()) return "<accepted>";
  return cli.error().substr(0, cli.error().find('\n'));
}

TEST(CliValueParsers, Addresses) {
  struct Case {
    std::string raw;
    std::optional<std::uint16_t> value;
    std::string reason;
  };
  // Cases without a value must be refused with the given reason. Two refusals are kept apart: a
  // well-formed number above 65535 is out of range, anything else is not a number. The underscore
  // is a digit separator, so `$1_0000` reads as 65536 and gets the range message, while `-1` is
  // not accepted as a number at all.
  const Case cases[] = {
      {"65535", 65535, ""},
      {"9000h", 36864, ""},
      {"$9000", 36864, ""},
      {"0x9000", 36864, ""},
      {"36864", 36864, ""},
      {"0b1001", 9, ""},
      {"65536", std::nullopt, "an address is 0 to 65535"},
      {"0x10000", std::nullopt, "an address is 0 to 65535"},
      {"$1_0000", std::nullopt, "an address is 0 to 65535"},
      {"-1", std::nullopt, "not a number: write 36864, 0x9000, $9000, 9000h or 0b1001"},
      {"nine", std::nullopt, "not a number: write 36864, 0x9000, $9000, 9000h or 0b1001"},
      {"", std::nullopt, "not a number: write 36864, 0x9000, $9000, 9000h or 0b1001"},
  };
  for (const auto& c : cases) {
    auto r = cli_address_value(c.raw);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.raw;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.raw;
      EXPECT_EQ(r.error(), c.reason) << c.raw;
    }
  }
}

// The largest size is 2^63 - 1, the top of a signed 64-bit integer, although the result is
// unsigned. One more is refused, with the text for malformed numbers and not one about range.
TEST(CliValueParsers, Sizes) {
  EXPECT_EQ(*cli_size_value("0"), 0u);
  EXPECT_EQ(*cli_size_value("9223372036854775807"), 9223372036854775807u);
  auto too_big = cli_size_value("9223372036854775808");
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "not a number: write 36864, 0x9000, $9000, 9000h or 0b1001");
}

// The message gives the long name and the placeholder even when the short flag was typed, as with
// `-M`. `--origin=-1` attaches the value so that its dash belongs to the value and does not start
// a new option.
TEST(CliValueParsers, RefusalsNameTheArgumentAndTheValue) {
  EXPECT_EQ(first_line_of_error({"--origin", "65536"}),
            "error: invalid value '65536' for '--origin <address>': an address is 0 to 65535");
  EXPECT_EQ(
      first_line_of_error({"--origin=-1"}),
      "error: invalid value '-1' for '--origin <address>': not a number: write 36864, 0x9000, $9000, 9000h "
      "or 0b1001");
  EXPECT_EQ(
      first_line_of_error({"-M", "lots"}),
      "error: invalid value 'lots' for '--max-code-size <size>': not a number: write 36864, 0x9000, $9000, "
      "9000h or 0b1001");
  EXPECT_EQ(first_line_of_error({"link", "a.o", "-o", "x", "--pc", "70000"}),
            "error: invalid value '70000' for '--pc <address>': an address is 0 to 65535");
  // This count has a parser of its own that takes decimal digits: `0x10`, a valid address, is
  // refused here with a different reason.
  EXPECT_EQ(first_line_of_error({"link", "a.o", "-o", "x", "--tests-ready-limit", "0x10"}),
            "error: invalid value '0x10' for '--tests-ready-limit <n>': invalid digit found in string");
}

// Opposite flags clear each other, so at most one of a pair is set when the records are read. The
// warning flags work as one group across their old and new names: `--no-find-unused` clears `-W`,
// and `-u` clears `--no-warnings`.
TEST(CliOverrides, LaterOccurrenceWins) {
  auto a = top({"--z80n", "--no-z80n"});
  EXPECT_FALSE(a.z80n);
  EXPECT_TRUE(a.no_z80n);
  a = top({"--no-z80n", "-N"});
  EXPECT_TRUE(a.z80n);
  EXPECT_FALSE(a.no_z80n);
  a = top({"-W", "--no-find-unused"});
  EXPECT_TRUE(a.no_find_unused);
  EXPECT_FALSE(a.enable_warnings || a.find_unused || a.no_warnings);
  a = top({"--no-warnings", "-u"});
  EXPECT_TRUE(a.find_unused);
  EXPECT_FALSE(a.no_warnings);
  EXPECT_EQ(top({"-vvv"}).verbose, 3);
  // The opposite flag also sets the counter back: two, then none, then one, which gives 1 and not
  // 3.
  a = top({"-vv", "--no-verbose", "-v"});
  EXPECT_EQ(a.verbose, 1);
  EXPECT_FALSE(a.no_verbose);
  // Overriding resets, so the same flag may come back after its opposite.
  EXPECT_TRUE(top({"-N", "--no-z80n", "-N"}).z80n);
}

// The count saturates. Wrapping in 8 bits would turn 300 into 44, a lower level than was asked
// for.
TEST(CliOverrides, CounterStopsAt255) {
  Args many(300, "-v");
  EXPECT_EQ(top(many).verbose, 255);
}

// A flag given twice is an error unless it counts or collects values. Letters bundled behind one
// dash are separate occurrences, so `-NN` is refused just like `-N -N`, and the message uses the
// long name.
TEST(CliRepeats, OnceArgumentsAreRefusedTwice) {
  EXPECT_EQ(first_line_of_error({"-f", "nex", "-f", "bin"}),
            "error: the argument '--format <format>' cannot be used multiple times");
  EXPECT_EQ(first_line_of_error({"--lsp", "--lsp"}),
            "error: the argument '--lsp' cannot be used multiple times");
  EXPECT_EQ(first_line_of_error({"-NN"}), "error: the argument '--z80n' cannot be used multiple times");
}

// Values may be separate, attached to the short letter, or joined with `=`, and all forms feed the
// same list in the order written. A definition is kept as raw text: `A=1` is not split at this
// stage.
TEST(CliLists, RepeatableValuesKeepTheirOrder) {
  auto a = top({"--only", "a", "--only", "b", "-I", "x", "-Iy", "-D", "A=1", "--define=B"});
  EXPECT_EQ(a.only, (Args{"a", "b"}));
  EXPECT_EQ(a.include_dirs, (Args{"x", "y"}));
  EXPECT_EQ(a.defines, (Args{"A=1", "B"}));
}

// In `-f=nex` the equals sign is a separator and not part of the value. In `-vO` the flag is
// counted first, and `O`, which needs a value, takes the next word.
TEST(CliValues, FormsOfWritingAValue) {
  auto a = top({"-tzx48", "-f=nex", "--ram", "1mb", "-vO", "0x8000", "main.asm", "out.bin"});
  EXPECT_EQ(a.target, "zx48");
  EXPECT_EQ(a.format, "nex");
  EXPECT_EQ(a.ram, "1mb");
  EXPECT_EQ(a.verbose, 1);
  EXPECT_EQ(a.origin, 0x8000);
  EXPECT_EQ(a.source, "main.asm");
  EXPECT_EQ(a.output, "out.bin");
  // After `--` a word that starts with a dash is a positional. A lone `-` is a positional even
  // without it.
  EXPECT_EQ(top({"--", "-weird.asm"}).source, "-weird.asm");
  EXPECT_EQ(top({"-"}).source, "-");
}

// The parser does not check the colour against the choices named in the help, so code that uses
// this field has to cope with other words.
TEST(CliValues, ColourIsAnyTextDefaultAuto) {
  EXPECT_EQ(top({"x.asm"}).color, "auto");
  EXPECT_EQ(top({"--color", "purple"}).color, "purple");
}

TEST(CliParserErrors, OwnWordsWithUsage) {
  auto cli = read({"--bogus"});
  ASSERT_FALSE(cli.ok());
  EXPECT_EQ(cli.error(),
            "error: unexpected argument '--bogus' found\n"
            "\n"
            "Usage: morvane [OPTIONS] [SOURCE] [OUTPUT]\n"
            "       morvane <COMMAND>\n"
            "\n"
            "For more information, try '--help'.");
  EXPECT_EQ(first_line_of_error({"-x"}), "error: unexpected argument '-x' found");
  // The bundle is split by character and not by byte: `-v` is accepted, and the two-byte `é` is
  // named whole in the error.
  EXPECT_EQ(first_line_of_error({"-vé"}), "error: unexpected argument '-é' found");
  EXPECT_EQ(first_line_of_error({"--format"}),
            "error: a value is required for '--format <format>' but none was supplied");
  // `-N` is a known flag, so it is not swallowed as the device name.
  EXPECT_EQ(first_line_of_error({"-d", "-N"}),
            "error: a value is required for '--device <machine>' but none was supplied");
  EXPECT_EQ(first_line_of_error({"--lsp=yes"}),
            "error: unexpected value 'yes' for '--lsp' found; no more were expected");
  // Both positionals are filled, so `build` is one word too many and is not recognised as a
  // subcommand this late.
  EXPECT_EQ(first_line_of_error({"a.asm", "out.bin", "build"}), "error: unexpected argument 'build' found");
  EXPECT_EQ(first_line_of_error({"help", "nosuch"}), "error: unrecognized subcommand 'nosuch'");
}

// The first word decides. Once an option or a positional has been read, a subcommand's name is an
// ordinary word: `init` after `-v` becomes the source, and `build` after `main.asm` the output.
TEST(CliSubcommands, RecognisedOnlyBeforeAnyTopLevelArgument) {
  auto cli = read({"init", "--force"});
  ASSERT_TRUE(cli.ok());
  ASSERT_TRUE(cli->subcommand.has_value());
  EXPECT_TRUE(std::get<InitArgs>(*cli->subcommand).force);

  cli = read({"-v", "init"});
  ASSERT_TRUE(cli.ok());
  EXPECT_FALSE(cli->subcommand.has_value());
  EXPECT_EQ(cli->args.source, "init");

  cli = read({"main.asm", "build"});
  ASSERT_TRUE(cli.ok());
  EXPECT_FALSE(cli->subcommand.has_value());
  EXPECT_EQ(cli->args.output, "build");

  // Arguments after `build` land in the subcommand's own record, and the top-level one stays at
  // its defaults. Code that acts on a build has to look at the right one of the two.
  cli = read({"build", "-N", "x.asm"});
  ASSERT_TRUE(cli.ok());
  const auto& inner = std::get<BuildArgs>(*cli->subcommand);
  EXPECT_TRUE(inner.z80n);
  EXPECT_EQ(inner.source, "x.asm");
  EXPECT_EQ(cli->args, BuildArgs{});
}

// In `init` the deprecated `-f` has a field of its own and does not set `force`, so whoever reads
// the record must test both. In `ArArgs` the last flag is the one `-x` sets.
TEST(CliSubcommands, Records) {
  auto cli = read({"init", "-f", "--target", "zx48"});
  ASSERT_TRUE(cli.ok());
  auto init = std::get<InitArgs>(*cli->subcommand);
  EXPECT_TRUE(init.force_short);
  EXPECT_FALSE(init.force);
  EXPECT_EQ(init.target, "zx48");

  cli = read({"ar", "lib.qvlib"});
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(std::get<ArArgs>(*cli->subcommand), (ArArgs{"lib.qvlib", {}, false, false}));
  cli = read({"ar", "lib.qvlib", "a.obj", "b.obj", "-x"});
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(std::get<ArArgs>(*cli->subcommand), (ArArgs{"lib.qvlib", {"a.obj", "b.obj"}, false, true}));

  // `--sp` accepts the same spellings as `--origin`. Options that were not given stay empty, so a
  // missing `--pc` can be told from an address of 0. Objects and archives share one input list in
  // the order written.
  cli = read({"link", "a.o", "lib.qvlib", "-o", "game.nex", "--sp", "$FF00", "--gc-sections"});
  ASSERT_TRUE(cli.ok());
  auto link = std::get<LinkArgs>(*cli->subcommand);
  EXPECT_EQ(link.inputs, (Args{"a.o", "lib.qvlib"}));
  EXPECT_EQ(link.output, "game.nex");
  EXPECT_EQ(link.sp, 0xFF00);
  EXPECT_FALSE(link.pc.has_value());
  EXPECT_TRUE(link.gc_sections);
  EXPECT_FALSE(link.tests_ready_limit.has_value());

  cli = read({"image", "demo", "-D", "A", "-D", "B=2"});
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(std::get<ImageArgs>(*cli->subcommand),
            (ImageArgs{"demo", std::nullopt, std::nullopt, {"A", "B=2"}}));

  cli = read({"dump", "game.o"});
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(std::get<DumpArgs>(*cli->subcommand).file, "game.o");
}

// The list names just what is missing: an input was given, so `--output` stands alone. The names
// come on the lines below the heading, which is why the two short checks see the same first line.
TEST(CliSubcommands, MissingRequiredArguments) {
  auto cli = read({"link", "a.obj"});
  ASSERT_FALSE(cli.ok());
  EXPECT_EQ(cli.error(),
            "error: the following required arguments were not provided:\n"
            "  --output <file>\n"
            "\n"
            "Usage: morvane link [OPTIONS] --output <file> <input>...\n"
            "\n"
            "For more information, try '--help'.");
  EXPECT_EQ(first_line_of_error({"dump"}), "error: the following required arguments were not provided:");
  EXPECT_EQ(first_line_of_error({"ar", "--list"}),
            "error: the following required arguments were not provided:");
}

// Calls the readers with no matches at all, which a parsed command line does not produce: the
// parser fills in the default colour and refuses missing arguments itself. The guard reports the
// field's name, without dashes or placeholder.
TEST(CliReaders, GuardNamesTheMissingField) {
  Matches empty;
  auto b = build_args_from_matches(empty);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "the following required argument was not provided: color");
  EXPECT_EQ(dump_args_from_matches(empty).error(), "the following required argument was not provided: file");
  EXPECT_EQ(link_args_from_matches(empty).error(),
            "the following required argument was not provided: output");
}

// Help travels through the error channel, so `ok()` is false and the caller has to look at the
// kind to tell it from a real mistake. The flag and the `help` subcommand must give identical
// text, ending in a newline.
TEST(CliHelp, HelpSubcommandAndFlagAgree) {
  auto via_flag = parse_arguments(build_cli_command(), with_program({"dump", "--help"}));
  auto via_help = parse_arguments(build_cli_command(), with_program({"help", "dump"}));
  ASSERT_FALSE(via_flag.ok());
  ASSERT_FALSE(via_help.ok());
  EXPECT_EQ(via_flag.error().kind, ParseFailure::Kind::Help);
  EXPECT_EQ(via_help.error().kind, ParseFailure::Kind::Help);
  EXPECT_EQ(via_flag.error().text, via_help.error().text);
  EXPECT_EQ(via_flag.error().text,
            "Print what an object file holds\n"
            "\n"
            "Usage: morvane dump [OPTIONS] <file>\n"
            "\n"
            "Arguments:\n"
            "  <file>      The object to read\n"
            "\n"
            "Options:\n"
            "  -h, --help  Print help\n");
}

// `-vh` shows that help is also found inside a bundle, after another flag. The last check compares
// the first 24 characters, enough to tell the top-level screen from a subcommand's.
TEST(CliHelp, BareHelpSubcommandShowsTheTopLevel) {
  auto bare = parse_arguments(build_cli_command(), with_program({"help"}));
  auto flag = parse_arguments(build_cli_command(), with_program({"-vh"}));
  ASSERT_FALSE(bare.ok());
  ASSERT_FALSE(flag.ok());
  EXPECT_EQ(bare.error().kind, ParseFailure::Kind::Help);
  EXPECT_EQ(bare.error().text, flag.error().text);
  EXPECT_EQ(bare.error().text.substr(0, 24), "Z80 and Z80N assembler f");
}

// Deprecated arguments stay visible, in a section after the options, and each says what to use
// instead. The descriptions start in the same column in both sections.
TEST(CliHelp, InitShowsItsDeprecatedArguments) {
  auto r = parse_arguments(build_cli_command(), with_program({"init", "-h"}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text,
            "Create a morvane.toml and a stub source file\n"
            "\n"
            "Usage: morvane init [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --name <name>       Name the project\n"
            "      --device <machine>  Default to this machine: zxnext, zx48, zx128, zx16, generic\n"
            "      --format <format>   Default to this output format: nex, bin, sna, hex\n"
            "      --main <file>       Name the entry point source file\n"
            "      --force             Overwrite existing files without prompting\n"
            "  -h, --help              Print help\n"
            "\n"
            "Deprecated:\n"
            "      --target <machine>  Use --device\n"
            "  -f                      Use --force\n");
}

TEST(CliHelp, TopLevelHelp) {
  auto r = parse_arguments(build_cli_command(), with_program({"--help"}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ParseFailure::Kind::Help);
  EXPECT_EQ(r.error().text,
            R"(Z80 and Z80N assembler for the ZX Spectrum and ZX Spectrum Next

Usage: morvane [OPTIONS] [SOURCE] [OUTPUT]
       morvane <COMMAND>

Commands:
  init   Create a morvane.toml and a stub source file
  build  Assemble. The default, so it may be left out
  dump   Print what an object file holds
  ar     Create, list or extract an archive of objects
  link   Join objects and archives into an image
  image  Build, archive and link one image named in an images file
  help   Print this message or the help of the given subcommand(s)

Arguments:
  [SOURCE]                      Source file
  [OUTPUT]                      Output file

Options:
      --lsp                     Start the Language Server
      --check-updates           Check online for a newer Morvane release and exit
      --surface                 Print the language surface as JSON and exit
  -V, --version                 Print the version and exit
  -h, --help                    Print help

Reporting:
      --color <when>            Colour the output: auto, always, never [default: auto]
  -u, --find-unused             Report labels nothing reaches. Other warnings are shown either way
  -v, --verbose...              Say what each pass is doing; twice, what the build decided
  -n, --nologo                  Hide the banner and the update notice

Build:
  -f, --format <format>         Write this output format: bin, hex, sna, nex
  -p, --project <file>          Read settings from this project file
      --only <name>...          Build only this target and what it depends on (repeatable)
      --all                     Build every target, including those marked default = false
      --test                    Run the !test blocks on the simulator after assembling

Machine:
  -d, --device <machine>        Assemble for this machine: zx16, zx48, zx128, zxnext, generic
      --ram <size>              Assume this much RAM: 2mb, 1mb, 512k; the machine's maximum by default
  -N, --z80n                    Enable the Z80N (ZX Spectrum Next) instructions
  -c, --cspect                  Enable CSpect's "exit" and "break" instructions

Assembly:
  -O, --origin <address>        Start assembling at this address
  -M, --max-code-size <size>    Refuse more than this many bytes of code
  -I, --include <dir>...        Search this directory for include files (repeatable)
  -D, --define <constant>...    Define a constant, as NAME=VALUE (repeatable)
  -i, --case-insensitive        Match labels and constants without regard to case

Dead Code:
      --gc-modules              Discard module code the program never reaches (pin with KEEP)
      --gc-libraries            Discard !library code the program never reaches (pin with KEEP)

Artifacts:
  -e, --export-labels <file>    Write the GLOBAL labels and constants to this file
      --sld <file>              Write Source Level Debugging data to this file
      --reloc <file>            Write what a loader must patch to relocate the image
      --report-discards <file>  Write what the unused-code sweep discarded to this file

Deprecated:
  -t, --target <machine>        Use --device
  -W, --enable-warnings         Use --find-unused
      --no-warnings             Use --no-find-unused
)");
}

// The directory is dropped and the rest used as it stands, so a renamed binary shows its own name
// on both usage lines.
TEST(CliHelp, UsageNamesTheProgramByItsFileName) {
  auto r = parse_arguments(build_cli_command(), {"./bin/z80asm", "--nope"});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find("Usage: z80asm [OPTIONS] [SOURCE] [OUTPUT]\n       z80asm <COMMAND>"),
            std::string::npos);
}

// The table's groups are flattened in order, and a word is dropped if it is a block keyword or
// excluded. Spellings are judged one by one: `if` goes but `#if` stays, and `else` stays, not
// being one of the keywords, while `#else` goes through the exclusions. The count of 22 has to
// follow any change to the keyword list.
TEST(DirectiveWordFilter, DropsBlockKeywordsAndExclusions) {
  EXPECT_EQ(block_keywords().size(), 22u);
  std::vector<std::vector<std::string_view>> table = {{"module"}, {"if", "#if"},     {"endif", "#endif"},
                                                      {"org"},    {"else", "#else"}, {"db", "defb"}};
  std::vector<std::string_view> excluded = {"#else", "defb"};
  EXPECT_EQ(filtered_directive_words(table, excluded), (Args{"#if", "#endif", "org", "else", "db"}));
  EXPECT_EQ(not_block_keyword("Module", {}), std::optional<std::string_view>("Module"));  // exact comparison
  EXPECT_FALSE(not_block_keyword("endvirtual", {}).has_value());
}

}  // namespace
}  // namespace morvane
