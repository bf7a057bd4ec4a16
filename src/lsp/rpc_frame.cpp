/*
 * Cuts a byte stream into messages by their Content-Length header, and builds such frames for
 * writing. Bytes come through one fixed buffer that is refilled once used up, so header parsing,
 * body copying and skipping all go on from the same position. Each call of next() reads a header
 * block and then the body it announces. After a block it cannot use, it either sets a flag that
 * makes the following call scan for the next length header, or hands over a header line already
 * taken from the stream.
 */
#include "lsp/rpc_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace morvane::lsp {

namespace {

constexpr std::string_view kLengthHeader = "content-length:";
constexpr std::size_t kReadChunk = 64u << 10;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

std::size_t ifind(std::string_view text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// A character of a header name (an HTTP token).
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal length without sign; none when it is not one or does not fit 64 bits.
bool parse_length(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the unsigned product would wrap round. After
    // 1844674407370955161, a further 5 gives the 64-bit maximum and passes; a further 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

}  // namespace

FrameReader::FrameReader(ByteSource& source) : source_(source), buffer_(kReadChunk) {}

bool FrameReader::fill() {
  if (at_end_) return false;
  std::ptrdiff_t got = source_.read_some(buffer_.data(), buffer_.size());
  // A read error ends the input just as a count of zero does. The flag stays set and pos_ stays
  // equal to end_, so later reads fail without asking the source again.
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool FrameReader::get(char& c) {
  if (pos_ == end_ && !fill()) return false;
  c = buffer_[pos_++];
  return true;
}

// Matches byte by byte through get(), so a header name split over two reads is still found. The
// name has left the stream by then, so it goes into pending_line_ for read_header_block to
// continue with the number.
bool FrameReader::find_next_header() {
  std::size_t matched = 0;
  char c;
  while (get(c)) {
    char l = lower_ascii(c);
    if (l == kLengthHeader[matched]) {
      if (++matched == kLengthHeader.size()) {
        pending_line_ = "Content-Length:";
        return true;
      }
    } else {
      // The header name holds no second 'c', so a failed match can only restart here.
      matched = l == kLengthHeader[0] ? 1 : 0;
    }
  }
  return false;
}

bool FrameReader::skip_bytes(std::uint64_t count) {
  while (count > 0) {
    if (pos_ == end_ && !fill()) return false;
    auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - pos_));
    pos_ += take;
    count -= take;
  }
  return true;
}

FrameReader::HeaderOutcome FrameReader::read_header_block(std::uint64_t& length, std::string& why) {
  std::string line = std::move(pending_line_);
  pending_line_.clear();
  bool line_complete = pending_complete_;
  pending_complete_ = false;
  // Text handed over counts towards the limit too, and the total runs over the whole block, so
  // many short lines are bounded like one long line.
  std::size_t total = line.size();
  bool length_seen = false;
  bool length_usable = false;
  for (;;) {
    char c;
    while (!line_complete) {
      if (!get(c)) return HeaderOutcome::End;
      if (c == '\n') break;
      line.push_back(c);
      if (++total > kMaxHeaderBytes) {
        why = fmt::format("header block longer than {} bytes", kMaxHeaderBytes);
        resync_ = true;
        return HeaderOutcome::TooLong;
      }
    }
    line_complete = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;

    std::size_t colon = line.find(':');
    std::string_view name =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
      // Not a header line: perhaps the rest of a body that was longer than announced, with
      // the next frame's header behind it.
      why = "malformed header line";
      // In }Content-Length: 20 the brace is no token character. The search finds offset 1, so
      // Content-Length: 20 is kept as a complete line, and the next call parses it before reading
      // on.
      std::size_t next = ifind(line, kLengthHeader);
      if (next != std::string::npos) {
        pending_line_ = line.substr(next);
        pending_complete_ = true;
      } else {
        resync_ = true;
      }
      return HeaderOutcome::Unusable;
    }
    if (iequals(name, "Content-Length")) {
      length_seen = true;
      // A repeated header overwrites the earlier result: the last one decides, even when it is
      // unusable and the first was a number.
      length_usable = parse_length(trim_blanks(std::string_view(line).substr(colon + 1)), length);
    }
    line.clear();
  }
  if (!length_seen || !length_usable) {
    why = length_seen ? "Content-Length is not a usable number" : "header block without Content-Length";
    resync_ = true;
    return HeaderOutcome::Unusable;
  }
  return HeaderOutcome::Length;
}

FrameEvent FrameReader::next() {
  if (resync_) {
    if (!find_next_header()) return {};
    resync_ = false;
  }
  std::uint64_t length = 0;
  std::string why;
  switch (read_header_block(length, why)) {
    case HeaderOutcome::End:
      return {};
    case HeaderOutcome::Unusable:
    case HeaderOutcome::TooLong:
      return {FrameEvent::Kind::Skipped, std::move(why)};
    case HeaderOutcome::Length:
      break;
  }
  if (length > kMaxBodyBytes) {
    // The body has to be passed over so that reading goes on at the next header. Input that ends
    // meanwhile shows as End on the following call.
    skip_bytes(length);
    return {FrameEvent::Kind::Skipped,
            fmt::format("Content-Length {} is above the limit of {} bytes", length, kMaxBodyBytes)};
  }
  // The announced length is below the limit: the body is made to size at once, not grown
  // by doubling, each growth a copy of the megabytes before it.
  std::string body;
  body.reserve(static_cast<std::size_t>(length));
  while (body.size() < length) {
    if (pos_ == end_ && !fill()) return {};
    // Takes no more than the body still lacks, so bytes of the following frame stay in the buffer
    // for the next call.
    auto take = static_cast<std::size_t>(std::min<std::uint64_t>(length - body.size(), end_ - pos_));
    body.append(buffer_.data() + pos_, take);
    pos_ += take;
  }
  return {FrameEvent::Kind::Message, std::move(body)};
}

std::string encode_frame(std::string_view body) {
  std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  frame.append(body);
  return frame;
}

}  // namespace morvane::lsp
