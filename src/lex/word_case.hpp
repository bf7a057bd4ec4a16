// Lower-casing of source words for keyword matching: ASCII words are folded in a small buffer
// without allocating; other words go through full Unicode lower-casing.
// A WordLower is a short-lived local value; the helpers are pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace morvane {

inline bool is_ascii_text(std::string_view s) { return utf8_ascii_prefix(s) == s.size(); }

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The lower-cased form of one word, viewed through view().
class WordLower {
 public:
  explicit WordLower(std::string_view word) {
    if (word.size() <= sizeof(buf_) && is_ascii_text(word)) {
      for (std::size_t i = 0; i < word.size(); ++i) buf_[i] = ascii_lower(word[i]);
      view_ = std::string_view(buf_, word.size());
    } else {
      heap_ = utf8_to_lower(word);
      view_ = heap_;
    }
  }
  WordLower(const WordLower&) = delete;
  WordLower& operator=(const WordLower&) = delete;

  std::string_view view() const { return view_; }

 private:
  char buf_[32];
  std::string heap_;
  std::string_view view_;
};

}  // namespace morvane
