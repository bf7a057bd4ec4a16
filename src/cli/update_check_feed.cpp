// The versions document read strictly: the JSON library's own reader keeps the last of two
// equal keys, so the document is walked as a stream of events that sees every key.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <vector>

#include "cli/update_check.hpp"

namespace morvane {

namespace {

// Turns the JSON text into a Feed in one pass, with a state machine that knows at each event what
// may come next. read_update_feed hands the text to the parser, which calls the reader's handlers,
// and each accepted string goes straight into the entry of the tool named last. An entry may be a
// map keyed by field name or an array of strings in the order of this table. Unknown keys of the
// root and of an entry are passed over with everything under them. The first failure stops the
// parse, and its text becomes the result.
constexpr std::string_view kFieldNames[] = {"latest", "channel", "released", "notes_url", "downloads_url"};
constexpr std::size_t kFieldCount = std::size(kFieldNames);

// The pointers stand in the order of kFieldNames, so one index serves as a field's name number and
// as its position in an array entry. The index must be below kFieldCount.
std::string* entry_field(ToolEntry& entry, std::size_t index) {
  std::string* fields[] = {&entry.latest, &entry.channel, &entry.released, &entry.notes_url,
                           &entry.downloads_url};
  return fields[index];
}

class FeedReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  Feed feed;
  std::string error;

  bool null() override { return value("null"); }
  bool boolean(bool) override { return value("a boolean"); }
  bool number_integer(number_integer_t) override { return value("an integer"); }
  bool number_unsigned(number_unsigned_t) override { return value("an integer"); }
  bool number_float(number_float_t, const string_t&) override { return value("a floating point number"); }
  bool binary(binary_t&) override { return value("bytes"); }

  bool string(string_t& text) override {
    if (skip_depth_ > 0) return true;
    switch (expect_) {
      case Expect::Field:
        *entry_field(current_entry(), field_) = std::move(text);
        expect_ = Expect::EntryKey;
        return true;
      case Expect::Element:
        // Checked before the write, because entry_field has no pointer for a sixth element.
        if (elements_ >= kFieldCount) return fail_length();
        *entry_field(current_entry(), elements_++) = std::move(text);
        return true;
      case Expect::Skip:
        expect_ = after_skip_;
        return true;
      default:
        return value("a string");
    }
  }

  bool start_object(std::size_t) override {
    // Inside a skipped value only the nesting depth matters, so that the matching close can be
    // told from the inner ones.
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (expect_) {
      case Expect::Root:
        expect_ = Expect::RootKey;
        return true;
      case Expect::Tools:
        expect_ = Expect::ToolName;
        return true;
      case Expect::Entry:
        expect_ = Expect::EntryKey;
        // Duplicates count within one entry only; without this reset the second tool's `latest`
        // would be refused.
        seen_ = {};
        return true;
      case Expect::Skip:
        skip_depth_ = 1;
        return true;
      default:
        return value("a map");
    }
  }

  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    switch (expect_) {
      case Expect::RootKey:
        // The state to return to is the same one, so further root keys are read after the skipped
        // value.
        if (name != "tools") return skip(Expect::RootKey);
        if (seen_tools_) return fail(fmt::format("duplicate field `{}`", name));
        seen_tools_ = true;
        expect_ = Expect::Tools;
        return true;
      case Expect::ToolName:
        tool_ = std::move(name);
        // Assigning a fresh entry, rather than just looking it up, keeps fields of an earlier
        // entry of that name from mixing with the new ones.
        feed.tools[tool_] = ToolEntry{};  // a tool named twice keeps its last entry
        expect_ = Expect::Entry;
        return true;
      case Expect::EntryKey:
        for (std::size_t i = 0; i < kFieldCount; ++i) {
          if (name != kFieldNames[i]) continue;
          if (seen_[i]) return fail(fmt::format("duplicate field `{}`", name));
          seen_[i] = true;
          field_ = i;
          expect_ = Expect::Field;
          return true;
        }
        return skip(Expect::EntryKey);
      default:
        return fail("unexpected key");
    }
  }

  bool end_object() override {
    // A close inside a skip must not move the state: the skipped map was never entered as an
    // entry, the tools map or the root.
    if (skip_depth_ > 0) return end_skipped();
    // The end of an entry, of the tools map or of the root.
    expect_ = expect_ == Expect::EntryKey   ? Expect::ToolName
              : expect_ == Expect::ToolName ? Expect::RootKey
                                            : Expect::Done;
    return true;
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (expect_) {
      case Expect::Entry:
        expect_ = Expect::Element;
        elements_ = 0;
        return true;
      case Expect::Skip:
        skip_depth_ = 1;
        return true;
      default:
        return value("a sequence");
    }
  }

  bool end_array() override {
    if (skip_depth_ > 0) return end_skipped();
    expect_ = Expect::ToolName;  // only an entry's array is ever open outside a skip
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    // "[json.exception.parse_error.101] parse error at ...": the bracketed id helps no user.
    if (!what.empty() && what.front() == '[') {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    // The text is copied into a string here because the view points into the exception's own
    // message.
    return fail(std::string(what));
  }

 private:
  enum class Expect { Root, RootKey, Tools, ToolName, Entry, EntryKey, Field, Element, Skip, Done };

  ToolEntry& current_entry() { return feed.tools[tool_]; }

  // A scalar value: skipped, or the wrong type for what the document needs here.
  bool value(std::string_view kind) {
    // Scalars inside a skipped container change nothing; only its closing bracket ends the skip.
    if (skip_depth_ > 0) return true;
    switch (expect_) {
      case Expect::Skip:
        // A skipped scalar is complete in this one event, so the state returns at once, without
        // using skip_depth_.
        expect_ = after_skip_;
        return true;
      case Expect::Root:
        return fail(fmt::format("invalid type: {}, expected struct Feed", kind));
      case Expect::Tools:
        return fail(fmt::format("invalid type: {}, expected a map", kind));
      case Expect::Entry:
        return fail(fmt::format("invalid type: {}, expected struct ToolEntry", kind));
      case Expect::Field:
      case Expect::Element:
        return fail(fmt::format("invalid type: {}, expected a string", kind));
      default:
        return fail(fmt::format("unexpected {}", kind));
    }
  }

  // Passes over the value that follows a key and then goes on in state `then`. A scalar ends the
  // skip itself; a map or array sets skip_depth_ to 1 and ends it at its own close.
  bool skip(Expect then) {
    expect_ = Expect::Skip;
    after_skip_ = then;
    return true;
  }

  bool end_skipped() {
    // For an unknown key holding {"a": [1]} the depth runs 1, 2, 1, 0, and only the final 0
    // restores the state.
    if (--skip_depth_ == 0) expect_ = after_skip_;
    return true;
  }

  bool fail_length() {
    // elements_ counts the strings already stored, so the one being refused is added: a sixth
    // string gives "invalid length 6" against 5 elements.
    return fail(fmt::format("invalid length {}, expected struct ToolEntry with {} elements", elements_ + 1,
                            kFieldCount));
  }

  bool fail(std::string text) {
    // The first message wins, so a later one cannot hide the cause. The false return is what makes
    // the parser stop.
    if (error.empty()) error = std::move(text);
    return false;
  }

  Expect expect_ = Expect::Root;
  Expect after_skip_ = Expect::Root;
  // Open containers within the skipped value; while it is above zero, expect_ stays at Skip.
  std::size_t skip_depth_ = 0;
  bool seen_tools_ = false;
  std::string tool_;
  std::array<bool, kFieldCount> seen_{};
  std::size_t field_ = 0;
  std::size_t elements_ = 0;
};

}  // namespace

Result<Feed, std::string> read_update_feed(std::string_view json) {
  FeedReader reader;
  // The parser is strict by default, so text after the root value is a parse error too.
  const bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  if (!ok || !reader.error.empty())
    return Err{reader.error.empty() ? std::string("not a JSON document") : reader.error};
  // A member of a local is not moved implicitly, so without std::move the whole feed would be
  // copied.
  return std::move(reader.feed);
}

}  // namespace morvane
