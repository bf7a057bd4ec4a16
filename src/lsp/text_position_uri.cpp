// File paths <-> `file` URIs, and the URI comparison the server needs. A small reader of
// generic URIs: scheme, optional authority, path, query and fragment, every character
// checked against the characters that part may hold and every escape checked for two hex
// digits. A text it refuses is no URI; none of these functions fails in any other way.
#include <cstdint>
#include <vector>

#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {
namespace {

// These tests compare with fixed ASCII ranges instead of calling <cctype>: the locale has no say,
// and a negative `char`, such as a byte of a UTF-8 sequence, gives false where std::isalpha would
// be undefined.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Precondition: `c` is a hex digit, as there is no error value. parse_uri has had the escapes
// checked by valid_part before percent_decode asks. 'F' is lowered first, and 'f' - 'a' + 10 gives
// 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower_ascii(c) - 'a' + 10;
}

// True when every character of `part` is one of `also`, unreserved, a sub-delimiter or a
// well-formed percent escape.
bool valid_part(std::string_view part, std::string_view also) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      // Both digits must lie inside `part`: for "%4" i + 2 equals the size, 2, so the escape is
      // refused before part[i + 2] is read past the end.
      if (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2])) return false;
      i += 2;
      continue;
    }
    if (is_unreserved(c) || is_sub_delim(c) || also.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

struct Uri {
  std::string scheme;
  bool has_authority = false;
  std::string userinfo;
  bool has_userinfo = false;
  std::string host;
  std::string port;
  bool has_port = false;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// RFC 3986 5.2.4: "." and ".." segments of an absolute path taken away.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) pos = 1;
  bool trailing_slash = false;
  // `<=` gives a path that ends in '/' one more round: for "/a/" `pos` reaches 3, the size, and
  // the empty last segment is kept, so that joining writes the final slash back.
  while (pos <= path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view segment = path.substr(pos, end - pos);
    const bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailing_slash = last;
    } else if (segment == "..") {
      // ".." at the root has nothing to take away and just disappears: "/../a" gives "/a".
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    pos = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // A dot segment at the end leaves a folder, so "/a/b/.." becomes "/a/". The test of the last
  // character prevents a doubled slash when no segment is left: "/a/.." is already "/".
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// Cuts the text from the outside in: scheme, then fragment and query from the end, then the
// authority, and what remains is the path. Each piece is checked while still encoded, so
// percent_decode can later rely on well-formed escapes.
std::optional<Uri> parse_uri(std::string_view text) {
  Uri uri;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  uri.scheme = lower_ascii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment must go before the query is looked for, because a '?' after '#' belongs to the
  // fragment: "x:/a#b?c" has the fragment "b?c" and no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    uri.fragment = std::string(rest.substr(hash + 1));
    if (!valid_part(*uri.fragment, ":@/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    uri.query = std::string(rest.substr(question + 1));
    if (!valid_part(*uri.query, ":@/?")) return std::nullopt;
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) == "//") {
    uri.has_authority = true;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends the user information. An earlier one then falls inside it, where
    // valid_part does not allow '@', so "a@b@c" is refused.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      uri.has_userinfo = true;
      uri.userinfo = std::string(authority.substr(0, at));
      if (!valid_part(uri.userinfo, ":")) return std::nullopt;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
      // A bracketed host holds colons of its own, so the port can be looked for only after ']':
      // "[::1]:80" gives the host "[::1]" and leaves ":80".
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!valid_part(host.substr(1, host.size() - 2), ":")) return std::nullopt;
      authority.remove_prefix(close + 1);
      if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
      const std::size_t port_colon = authority.find(':');
      host = authority.substr(0, port_colon);
      if (!valid_part(host, "")) return std::nullopt;
      authority.remove_prefix(host.size());
    }
    // Both branches leave either nothing or a text that starts with ':'. A bare colon counts as a
    // port with no digits, and uri_text writes it back.
    if (!authority.empty()) {
      uri.has_port = true;
      uri.port = std::string(authority.substr(1));
      for (const char c : uri.port) {
        if (!is_digit(c)) return std::nullopt;
      }
    }
    uri.host = lower_ascii(host);
  }
  if (!valid_part(rest, ":@/")) return std::nullopt;
  // A path that follows no authority cannot begin with "//".
  if (!uri.has_authority && rest.substr(0, 2) == "//") return std::nullopt;
  // Dot segments are resolved for absolute paths and after an authority; a relative path such as
  // the one in "x:a/../b" stays as written.
  uri.path = (uri.has_authority || (!rest.empty() && rest.front() == '/')) ? remove_dot_segments(rest)
                                                                          : std::string(rest);
  return uri;
}

// Joins the pieces as parse_uri left them, so the result is normalised in three ways: lower-case
// scheme, lower-case host, dot segments resolved. Escapes in the path are not rewritten, and "%7E"
// and "~" remain different.
std::string uri_text(const Uri& uri) {
  std::string text = uri.scheme + ":";
  if (uri.has_authority) {
    text += "//";
    if (uri.has_userinfo) text += uri.userinfo + "@";
    text += uri.host;
    if (uri.has_port) text += ":" + uri.port;
  }
  text += uri.path;
  if (uri.query) text += "?" + *uri.query;
  if (uri.fragment) text += "#" + *uri.fragment;
  return text;
}

// The bytes a percent-encoded text stands for; none for an encoded NUL, which no file
// path can hold and which would cut the path short wherever it is handed on.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      // "%41" gives 4 * 16 + 1 = 65, 'A'. The index then moves past both digits, so a decoded '%'
      // does not start another escape: "%2541" becomes "%41", not "A".
      c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// Valid text is returned unchanged; otherwise it is rebuilt one decoded character at a time. The
// loop ends because utf8_decode moves `pos` forward.
std::string replace_invalid_utf8(std::string_view text) {
  if (utf8_is_valid(text)) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) utf8_append(out, utf8_decode(text, pos));
  return out;
}

}  // namespace

std::optional<std::string> path_to_file_uri(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Repeated separators and "." components name nothing; ".." is taken back here, as every
  // reader of the URI would take it back, so the URI reads back as the text written.
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "..") {
      // At the root there is nothing to take back, so "/../a" is written as "/a".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const std::string_view segment : segments) {
    uri += '/';
    for (const char c : segment) {
      if (is_unreserved(c)) {
        uri += c;
      } else {
        // The byte must be unsigned before it is shifted: as a negative `char`, 0xC3 would give a
        // negative index into `digits`. As 195 it gives 12 and 3, written "%C3".
        const auto byte = static_cast<unsigned char>(c);
        uri += '%';
        uri += digits[byte >> 4];
        uri += digits[byte & 0xF];
      }
    }
  }
  if (segments.empty()) uri += '/';
  return uri;
}

// Accepts an empty host or "localhost", which parse_uri has already lowered, and refuses user
// information or a port, even an empty one. A query or fragment does not reach the path. The
// result is raw bytes and may be invalid UTF-8.
std::optional<std::string> url_to_file_path(std::string_view text) {
  const auto uri = parse_uri(text);
  if (!uri) return std::nullopt;
  if (uri->has_authority && (!uri->host.empty() && uri->host != "localhost")) return std::nullopt;
  if (uri->has_userinfo || uri->has_port) return std::nullopt;
  if (uri->path.empty() || uri->path.front() != '/') return std::nullopt;
  return percent_decode(uri->path);
}

// Does not fail: a URI without a file path comes back as it was given, and bytes that are not
// UTF-8 are replaced.
std::string uri_to_path_string(std::string_view uri) {
  if (auto path = url_to_file_path(uri)) return replace_invalid_utf8(*path);
  return std::string(uri);
}

// Slashes at the end are dropped first, so "/a/b/" and "/a/b" both give "/a". The parent of "/a"
// is "/", and the root has none.
std::optional<std::string> uri_parent_folder(std::string_view uri) {
  auto path = url_to_file_path(uri);
  if (!path) return std::nullopt;
  std::string_view p = *path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return std::nullopt;
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(slash == 0 ? std::string_view("/") : p.substr(0, slash));
}

bool same_document_uri(std::string_view text, std::string_view document_uri) {
  const auto uri = parse_uri(text);
  return uri && uri_text(*uri) == document_uri;
}

}  // namespace morvane::lsp
