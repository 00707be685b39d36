#include "fenucore/util/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kvu {

std::atomic<bool> consolePromptAllowed{false};

const char* readHiddenInput(const char* prompt) {
  static std::string buffer;
  buffer.clear();
  if (!consolePromptAllowed) return buffer.c_str();

  // Echo goes off before the prompt shows, so nothing typed after the prompt
  // is echoed. Without canonical mode every key arrives at once, and the
  // terminal's end-of-file key arrives as its character.
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    hidden.c_cc[VMIN] = 1;
    hidden.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  }
  std::fputs(prompt != nullptr ? prompt : "", stdout);
  std::fflush(stdout);

  for (;;) {
    const int c = std::getchar();
    if (c == EOF || c == '\r' || c == '\n' || (terminal && c == saved.c_cc[VEOF])) break;
    if (c == '\b' || c == 127 || (terminal && c == saved.c_cc[VERASE])) {
      if (!buffer.empty()) {
        buffer.pop_back();
        std::fputs("\b \b", stdout);
      }
    } else {
      buffer.push_back(static_cast<char>(c));
      std::fputc('*', stdout);
    }
    std::fflush(stdout);
  }

  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return buffer.c_str();
}

}  // namespace kvu
