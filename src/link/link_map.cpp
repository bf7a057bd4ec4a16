#include "link/link_map.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "diag/source_file.hpp"
#include "lex/token_reader.hpp"
#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::string_view kStatementName = "REGION";
constexpr std::string_view kOptionList = "run, align, optional";

// Reads a link map line by line. The tokens of the line being handled point into the
// reader, and stay valid until the next line is read.
class LinkMapParser {
 public:
  LinkMapParser(std::string text, std::string_view file_name) : reader_(std::move(text)), file_(file_name) {
    reader_.set_file_name(file_);
  }

  Result<std::vector<LinkMapRegion>, AsmDiagnostic> parse() {
    std::vector<LinkMapRegion> regions;
    for (;;) {
      auto line = reader_.read_view();
      if (!line) return Err{std::move(line).error()};
      if (!line->empty() && line->front().token.is(TokenKind::Eof)) break;
      tokens_.clear();
      for (const LexToken& entry : *line)
        if (!entry.token.is(TokenKind::Eol)) tokens_.push_back(&entry.token);
      if (tokens_.empty()) continue;
      auto region = declaration();
      if (!region) return Err{std::move(region).error()};
      regions.push_back(std::move(region).value());
    }
    if (auto twice = first_repeated_name(regions))
      return Err{diag_fatal(file_, fmt::format("region `{}` is named more than once", *twice))};
    return regions;
  }

 private:
  // The Error of the line being handled, at column 0.
  AsmDiagnostic at_line(const AsmError& error) const {
    return diag_error_at(DiagLocation{file_, static_cast<std::int64_t>(reader_.line_number()), 0}, error);
  }
  AsmDiagnostic unknown_option(std::string_view option) const {
    return at_line(AsmError::make(AsmErrorKind::UnknownNamedOption, option, kStatementName, kOptionList));
  }

  // The display text of the token at `i`, or the empty text past the end of the line.
  std::string text_at(std::size_t i) const { return i < tokens_.size() ? token_display(*tokens_[i]) : ""; }
  bool comma_at(std::size_t i) const { return i < tokens_.size() && tokens_[i]->is_punct(Punct::Comma); }

  // One `REGION` statement: the word, the name, then options after a comma.
  Result<LinkMapRegion, AsmDiagnostic> declaration() const {
    if (!tokens_[0]->is_directive(DirectiveKind::Region))
      return Err{at_line(AsmError::make(AsmErrorKind::LinkMapNotRegion, text_at(0)))};
    if (tokens_.size() < 2 || !(tokens_[1]->is(TokenKind::Identifier) || tokens_[1]->is(TokenKind::Str)))
      return Err{at_line(AsmError::make(AsmErrorKind::ExpectedRegionName, text_at(1)))};
    LinkMapRegion region;
    region.name = tokens_[1]->text;
    // Anything after the name that does not start with a comma is passed over.
    if (!comma_at(2)) return region;
    std::size_t i = 3;
    for (;;) {
      if (i >= tokens_.size() ||
          !(tokens_[i]->is(TokenKind::Identifier) || tokens_[i]->is(TokenKind::Directive)))
        return Err{unknown_option(text_at(i))};
      // `align` reaches here as the ALIGN directive word: a directive counts by its name.
      const std::string option = utf8_to_lower(tokens_[i]->is(TokenKind::Identifier)
                                                   ? std::string_view(tokens_[i]->text)
                                                   : directive_kind_to_string(tokens_[i]->directive_kind()));
      ++i;
      const bool has_value = i < tokens_.size() && tokens_[i]->is_op(Operator::Assign);
      if (has_value) ++i;
      const std::size_t begin = i;
      while (i < tokens_.size() && !comma_at(i)) ++i;
      const std::size_t end = i;

      if (option == "run") {
        if (!has_value) return Err{at_line(AsmError::make(AsmErrorKind::OptionRequiresValue, "run"))};
        std::vector<Token> run;
        run.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) run.push_back(*tokens_[k]);
        region.run = std::move(run);
      } else if (option == "align") {
        if (!has_value || end - begin != 1 || !tokens_[begin]->is(TokenKind::Number))
          return Err{at_line(AsmError::make(AsmErrorKind::OptionRequiresValue, "align"))};
        region.align = tokens_[begin]->number;
      } else if (option == "optional") {
        if (has_value) return Err{at_line(AsmError::make(AsmErrorKind::OptionTakesNoValue, "optional"))};
        region.optional = true;
      } else {
        return Err{unknown_option(option)};
      }
      if (i >= tokens_.size()) return region;
      ++i;  // the comma before the next option
    }
  }

  // The first name, in list order, that an earlier region already has (case matters).
  static std::optional<std::string> first_repeated_name(const std::vector<LinkMapRegion>& regions) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(regions.size());
    for (const LinkMapRegion& region : regions)
      if (!seen.insert(region.name).second) return region.name;
    return std::nullopt;
  }

  TokenReader reader_;
  std::string file_;
  std::vector<const Token*> tokens_;  // the line's tokens without its line ends
};

}  // namespace

Result<std::vector<LinkMapRegion>, AsmDiagnostic> parse_link_map(std::string text,
                                                                 std::string_view file_name) {
  return LinkMapParser(std::move(text), file_name).parse();
}

Result<std::vector<LinkMapRegion>, AsmDiagnostic> load_link_map(std::string_view path) {
  auto text = read_whole_file(std::string(path), kAnyFileSize);
  if (!text) return Err{diag_fatal(path, fmt::format("cannot read `{}`: {}", path, text.error().reason))};
  if (!utf8_is_valid(*text))
    return Err{diag_fatal(path, fmt::format("cannot read `{}`: {}", path, kInvalidUtf8Message))};
  return parse_link_map(std::move(text).value(), path);
}

}  // namespace morvane
