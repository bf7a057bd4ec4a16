#include "project/toml_scan.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace morvane {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Ends a run of key or value characters.
bool is_delimiter(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '.':
    case '=':
    case '"':
    case '\'':
    case '#':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
      return true;
    default:
      return false;
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  TomlScan run() {
    // A byte order mark is skipped, and takes no column.
    if (text_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    while (i_ < text_.size() && !out_.too_deep) step();
    return std::move(out_);
  }

 private:
  // Key: reading a key (of a key/value pair, or inside a table header); Value: reading a
  // value or what follows it; Header: inside [..] or [[..]] at the start of a line.
  enum class Mode { Key, Value, Header };
  struct Frame {
    bool inline_table;    // else an array
    std::uint32_t depth;  // the container's own depth
  };

  TomlPosition here() const { return TomlPosition{line_, column_}; }

  void advance() {
    const char c = text_[i_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;
    }
  }

  char peek(std::size_t ahead = 0) const { return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0'; }

  // Checked wherever a level is added, so a run of dotted segments is stopped early.
  void check_depth(std::uint32_t depth) {
    if (depth > kMaxTomlDepth && !out_.too_deep) {
      out_.too_deep =
          TomlError{here(), fmt::format("tables and arrays nest more than {} levels deep", kMaxTomlDepth)};
    }
  }

  void note_beyond(TomlPosition at, std::string message) {
    if (!out_.beyond_toml) out_.beyond_toml = TomlError{at, std::move(message)};
  }

  std::uint32_t key_base() const { return frames_.empty() ? table_depth_ : frames_.back().depth; }

  void start_key() {
    mode_ = Mode::Key;
    segments_ = 1;
  }

  void skip_string() {
    const char quote = peek();
    const bool basic = quote == '"';
    if (peek(1) == quote && peek(2) == quote) {
      advance();
      advance();
      advance();
      while (i_ < text_.size()) {
        if (basic && peek() == '\\') {
          advance();
          if (i_ < text_.size()) advance();
          continue;
        }
        if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          // Up to two more quotes belong to the text before the closing three.
          while (peek() == quote) advance();
          return;
        }
        advance();
      }
      return;
    }
    advance();
    while (i_ < text_.size() && peek() != '\n') {
      if (basic && peek() == '\\') {
        advance();
        if (i_ < text_.size() && peek() != '\n') advance();
        continue;
      }
      if (peek() == quote) {
        advance();
        return;
      }
      advance();
    }
  }

  // A bare key, or one segment of a dotted key or header.
  void bare_key() {
    const TomlPosition start = here();
    bool plain = true;
    while (i_ < text_.size() && !is_delimiter(peek())) {
      if (!is_bare_key_char(peek())) plain = false;
      advance();
    }
    if (!plain) note_beyond(start, "a bare key may hold only letters A to Z and a to z, digits, `_` and `-`");
  }

  // A number, boolean or date-time (or part of a date-time).
  void bare_value() {
    const TomlPosition start = here();
    const std::size_t begin = i_;
    while (i_ < text_.size() && !is_delimiter(peek())) advance();
    // A dot inside a float ends the run above; take the rest of the literal with it.
    while (peek() == '.' && i_ > begin) {
      advance();
      while (i_ < text_.size() && !is_delimiter(peek())) advance();
    }
    std::string_view token = text_.substr(begin, i_ - begin);
    const bool signed_token = !token.empty() && (token[0] == '+' || token[0] == '-');
    if (signed_token) token.remove_prefix(1);
    if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
        (signed_token || token.find_first_of(".pP") != std::string_view::npos)) {
      note_beyond(start, "a float must be written in decimal");
    }
  }

  void step() {
    const char c = peek();
    switch (c) {
      case '\n':
        advance();
        if (frames_.empty()) {
          start_key();
          line_start_ = true;
        }
        return;
      case ' ':
      case '\t':
      case '\r':
        advance();
        return;
      case '#':
        while (i_ < text_.size() && peek() != '\n') advance();
        return;
      case '"':
      case '\'':
        line_start_ = false;
        skip_string();
        return;
      default:
        break;
    }
    switch (mode_) {
      case Mode::Header:
        return header_step(c);
      case Mode::Key:
        return key_step(c);
      case Mode::Value:
        return value_step(c);
    }
  }

  void header_step(char c) {
    if (c == '.') {
      ++segments_;
      check_depth(segments_ + 1);
    } else if (c == ']') {
      advance();
      if (array_header_ && peek() == ']') advance();
      table_depth_ = segments_ + (array_header_ ? 1 : 0);
      check_depth(table_depth_);
      // Only a comment may follow on the line.
      mode_ = Mode::Value;
      return;
    } else if (!is_delimiter(c)) {
      return bare_key();
    }
    advance();
  }

  void key_step(char c) {
    if (c == '[' && frames_.empty() && line_start_) {
      advance();
      array_header_ = peek() == '[';
      if (array_header_) advance();
      mode_ = Mode::Header;
      segments_ = 1;
      line_start_ = false;
      return;
    }
    line_start_ = false;
    if (c == '.') {
      ++segments_;
      check_depth(key_base() + segments_);
    } else if (c == '=') {
      value_depth_ = key_base() + segments_;
      check_depth(value_depth_);
      mode_ = Mode::Value;
    } else if (c == '}' && !frames_.empty() && frames_.back().inline_table) {
      // An empty inline table, or one that ends in a comma.
      frames_.pop_back();
      mode_ = Mode::Value;
    } else if (!is_delimiter(c)) {
      return bare_key();
    }
    advance();
  }

  void value_step(char c) {
    if (c == '[') {
      frames_.push_back(Frame{false, value_depth_});
      ++value_depth_;
      check_depth(value_depth_);
    } else if (c == '{') {
      frames_.push_back(Frame{true, value_depth_});
      check_depth(value_depth_ + 1);
      advance();
      start_key();
      return;
    } else if (c == ']' || c == '}') {
      if (!frames_.empty() && frames_.back().inline_table == (c == '}')) frames_.pop_back();
    } else if (c == ',') {
      if (!frames_.empty() && frames_.back().inline_table) {
        advance();
        start_key();
        return;
      }
      if (!frames_.empty()) value_depth_ = frames_.back().depth + 1;
    } else if (!is_delimiter(c)) {
      return bare_value();
    }
    advance();
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
  Mode mode_ = Mode::Key;
  bool line_start_ = true;     // nothing but blanks yet on this line, outside any value
  bool array_header_ = false;  // the header being read is [[..]]
  std::uint32_t segments_ = 1;
  std::uint32_t table_depth_ = 0;  // depth of the table the last header opened
  std::uint32_t value_depth_ = 0;
  std::vector<Frame> frames_;  // open arrays and inline tables; never deeper than the limit
  TomlScan out_;
};

}  // namespace

TomlScan scan_toml_text(std::string_view text) { return Scanner(text).run(); }

}  // namespace morvane
