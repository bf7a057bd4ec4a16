// The declaration of the program's command line (the command, its six sub-commands and their
// arguments), the value parsers with their refusal texts, the readers from parser matches to
// records, and the directive-word filter. The description is a table of constants; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_parser.hpp"
#include "cli/cli_args.hpp"
#include "support/result.hpp"

namespace morvane {

inline constexpr std::string_view kNotANumberReason =
    "not a number: write 36864, 0x9000, $9000, 9000h or 0b1001";
inline constexpr std::string_view kAddressRangeReason = "an address is 0 to 65535";
inline constexpr std::string_view kSizeTooLargeReason = "a size that large is not usable";

// The complete description of the `morvane` command. Its lists are constants of the program.
CommandSpec build_cli_command();
// init, build, dump, ar, link and image, in this order.
std::span<const CommandSpec> cli_subcommands();
// The BuildArgs group's 40 arguments, in declaration order.
std::span<const ArgSpec> build_args_arguments();

// A number of the assembler's syntax, or the refusal text.
Result<std::int64_t, std::string> cli_number_value(std::string_view text);
// An address 0..65535 (--origin, link --pc/--sp), or the reason it is refused.
Result<std::uint16_t, std::string> cli_address_value(std::string_view raw);
// A size (--max-code-size), or the reason it is refused.
Result<std::uint64_t, std::string> cli_size_value(std::string_view raw);

// Readers: a record from the matches of a command declared by this description, or the
// guard failure "the following required argument was not provided: {id}".
Result<BuildArgs, std::string> build_args_from_matches(const Matches& matches);
Result<InitArgs, std::string> init_args_from_matches(const Matches& matches);
Result<DumpArgs, std::string> dump_args_from_matches(const Matches& matches);
Result<ArArgs, std::string> ar_args_from_matches(const Matches& matches);
Result<LinkArgs, std::string> link_args_from_matches(const Matches& matches);
Result<ImageArgs, std::string> image_args_from_matches(const Matches& matches);
// The chosen sub-command's record, then the top-level BuildArgs.
Result<Cli, std::string> cli_from_matches(const Matches& matches);

// The 22 words the directive-word filter always drops.
std::span<const std::string_view> block_keywords();

// `word`, unless it is a block keyword or one of `excluded` (exact comparison).
std::optional<std::string_view> not_block_keyword(std::string_view word,
                                                  std::span<const std::string_view> excluded);

// Every name of every entry (a directive's name, then its aliases), in table order, that
// not_block_keyword keeps.
std::vector<std::string> filtered_directive_words(std::span<const std::vector<std::string_view>> table,
                                                  std::span<const std::string_view> excluded);

}  // namespace morvane
