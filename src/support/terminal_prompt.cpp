/*
 * Asks questions over the standard error descriptor, using it for both drawing and reading.
 * Confirmations and list choices hold a KeyMode while they loop over read_key, which turns bytes
 * into keys; its destructor puts the terminal back on every return. Text input leaves the terminal
 * in its current mode and collects bytes up to a newline. The saved settings and signal actions
 * are global, so only one KeyMode may live at a time.
 */
#include "support/terminal_prompt.hpp"

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr int kTerminalFd = 2;
constexpr std::array kRestoringSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back; written only while no key mode is on.
struct SavedTerminal {
  termios settings{};
  std::array<struct sigaction, kRestoringSignals.size()> previous{};
  std::array<bool, kRestoringSignals.size()> installed{};
};
// Global because a signal handler receives only the signal number. An entry of previous has
// meaning only while the matching installed flag is true.
SavedTerminal g_saved;

// The order matters: the earlier action must be back before the raise, or the signal would come
// straight back here. The signal is blocked while its handler runs, so the raised one waits until
// this returns.
void restore_and_resend(int sig) {
  ::tcsetattr(kTerminalFd, TCSANOW, &g_saved.settings);
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    if (kRestoringSignals[i] == sig && g_saved.installed[i]) ::sigaction(sig, &g_saved.previous[i], nullptr);
  }
  // Delivered to the earlier handler (or the default action) once this one returns.
  ::raise(sig);
}

// Echo and line editing off for as long as it lives, so that single keys can be read; the
// earlier settings come back when it ends or when a signal ends the process.
class KeyMode {
 public:
  KeyMode() {
    // Without saved settings there is nothing to restore, so no handler is installed and the
    // destructor does nothing.
    if (::tcgetattr(kTerminalFd, &g_saved.settings) != 0) return;
    saved_ = true;
    // The handlers go in before the mode changes, so that a signal arriving just after the change
    // already finds them.
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
      struct sigaction current {};
      if (::sigaction(kRestoringSignals[i], nullptr, &current) != 0) continue;
      if (current.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
      struct sigaction ours {};
      ours.sa_handler = restore_and_resend;
      sigemptyset(&ours.sa_mask);
      g_saved.installed[i] = ::sigaction(kRestoringSignals[i], &ours, &g_saved.previous[i]) == 0;
    }
    termios raw = g_saved.settings;
    // ISIG is left alone, so where it is on, Ctrl-C still raises SIGINT instead of arriving as a
    // byte.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A read blocks until one byte is there, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(kTerminalFd, TCSANOW, &raw) == 0;
  }
  ~KeyMode() {
    // Tests saved_, not active_: when setting the mode failed, the handlers may still be installed
    // and must be removed.
    if (!saved_) return;
    ::tcsetattr(kTerminalFd, TCSANOW, &g_saved.settings);
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
      if (g_saved.installed[i]) ::sigaction(kRestoringSignals[i], &g_saved.previous[i], nullptr);
      g_saved.installed[i] = false;
    }
  }
  // A copy would restore the settings and handlers a second time.
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
  bool active() const { return active_; }

 private:
  bool saved_ = false;
  bool active_ = false;
};

PromptError no_terminal() {
  return PromptError{PromptError::Kind::NoTerminal, "standard error is not a terminal"};
}

PromptError failed(std::string text) { return PromptError{PromptError::Kind::Failed, std::move(text)}; }

PromptError read_failure(ssize_t got) {
  if (got == 0) return failed("the terminal was closed");
  return failed(std::strerror(errno));
}

// A write may take only part of the text, so the rest is sent again; an interrupted write is
// retried, and any other failure drops what remains.
void draw(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(kTerminalFd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// One byte from the terminal; 0 bytes means the terminal was closed.
ssize_t read_byte(char& ch) {
  for (;;) {
    const ssize_t got = ::read(kTerminalFd, &ch, 1);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

enum class Key : std::uint8_t { Up, Down, Enter, Other };

// Arrow keys take three reads: the bytes ESC, "[" and "A" come back as one Up. An error or a
// closed terminal at any of them ends the key with a failure.
Result<std::pair<Key, char>, PromptError> read_key() {
  char ch = 0;
  if (ssize_t got = read_byte(ch); got != 1) return Err{read_failure(got)};
  if (ch == '\r' || ch == '\n') return std::pair{Key::Enter, ch};
  if (ch == 'k') return std::pair{Key::Up, ch};
  if (ch == 'j') return std::pair{Key::Down, ch};
  if (ch != '\x1b') return std::pair{Key::Other, ch};
  // An arrow key: ESC [ A or ESC O A (and B for down).
  char next = 0;
  if (ssize_t got = read_byte(next); got != 1) return Err{read_failure(got)};
  if (next != '[' && next != 'O') return std::pair{Key::Other, next};
  char last = 0;
  if (ssize_t got = read_byte(last); got != 1) return Err{read_failure(got)};
  if (last == 'A') return std::pair{Key::Up, last};
  if (last == 'B') return std::pair{Key::Down, last};
  return std::pair{Key::Other, last};
}

class TerminalPrompter final : public Prompter {
 public:
  Result<bool, PromptError> confirm(std::string_view question) override {
    if (::isatty(kTerminalFd) == 0) return Err{no_terminal()};
    KeyMode mode;
    if (!mode.active()) return Err{failed("cannot read single keys from the terminal")};
    draw(fmt::format("? {} [y/N] ", question));
    for (;;) {
      auto key = read_key();
      if (!key) {
        draw("\n");
        return Err{key.error()};
      }
      // Letters other than j and k arrive as Key::Other, so the answer is judged by the character
      // and only Enter by its kind.
      const auto [kind, ch] = *key;
      if (kind == Key::Enter || ch == 'n' || ch == 'N') {
        draw("no\n");
        return false;
      }
      if (ch == 'y' || ch == 'Y') {
        draw("yes\n");
        return true;
      }
    }
  }

  // No KeyMode here: in the usual line mode the terminal itself echoes and handles backspace, and
  // hands over finished lines.
  Result<std::string, PromptError> input(std::string_view label, std::string_view default_value) override {
    if (::isatty(kTerminalFd) == 0) return Err{no_terminal()};
    draw(fmt::format("? {} ({}): ", label, default_value));
    std::string line;
    for (;;) {
      char ch = 0;
      const ssize_t got = read_byte(ch);
      if (got != 1) {
        // End of input after some text counts as the end of the line; with nothing typed it is a
        // failure.
        if (got == 0 && !line.empty()) break;
        draw("\n");
        return Err{read_failure(got)};
      }
      if (ch == '\n') break;
      line.push_back(ch);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!utf8_is_valid(line)) return Err{failed("the answer is not valid UTF-8")};
    if (line.empty()) return std::string(default_value);
    return line;
  }

  Result<std::size_t, PromptError> select(std::string_view label, std::span<const std::string> items,
                                          std::size_t marked) override {
    if (::isatty(kTerminalFd) == 0) return Err{no_terminal()};
    if (items.empty()) return Err{failed("nothing to choose from")};
    // Keeps items[marked] in range from here on; the list is known not to be empty.
    if (marked >= items.size()) marked = 0;
    KeyMode mode;
    if (!mode.active()) return Err{failed("cannot read single keys from the terminal")};
    // The label takes one row and each item another, which is why the final redraw moves up by
    // items.size() + 1.
    draw(fmt::format("? {}:\n", label));
    draw(list_text(items, marked));
    for (;;) {
      auto key = read_key();
      if (!key) return Err{key.error()};
      const Key kind = key->first;
      if (kind == Key::Enter) break;
      // The mark wraps round: with three items, Up from 0 gives 2 and Down from 2 gives 0. Testing
      // for 0 first keeps the unsigned index from underflowing.
      if (kind == Key::Up) marked = marked == 0 ? items.size() - 1 : marked - 1;
      if (kind == Key::Down) marked = marked + 1 == items.size() ? 0 : marked + 1;
      if (kind == Key::Up || kind == Key::Down) {
        // The cursor rests on the row below the list, so moving up by the number of items lands on
        // the first one.
        draw(fmt::format("\x1b[{}A", items.size()));
        draw(list_text(items, marked));
      }
    }
    // The list gives way to the answer.
    draw(fmt::format("\x1b[{}A\x1b[J? {}: {}\n", items.size() + 1, label, items[marked]));
    return marked;
  }

 private:
  static std::string list_text(std::span<const std::string> items, std::size_t marked) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Each row is erased before it is written, so a redraw replaces the old marker in place.
      text += fmt::format("\r\x1b[2K{} {}\n", i == marked ? '>' : ' ', items[i]);
    }
    return text;
  }
};

}  // namespace

std::unique_ptr<Prompter> make_terminal_prompter() { return std::make_unique<TerminalPrompter>(); }

}  // namespace morvane
