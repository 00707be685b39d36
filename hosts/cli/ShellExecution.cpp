/*
 * Runs a command text as a child process and collects what it prints. runShellCommand either
 * splits the text into words and finds the program itself, or hands the whole text to a shell;
 * both routes meet in runChildProcess, which opens a pipe, spawns, reads to the end and then reaps
 * the child. Small owner classes hold the descriptors and file actions, so a throw on the way
 * releases them. The length of the last status line is shared by the whole process, and lineEcho
 * uses it to blank out what a longer line left behind.
 */
#include "hosts/cli/ShellExecution.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Exception.h"
#include "hosts/cli/Console.h"

extern char** environ;

namespace FENU_Command_Line {

namespace {

// Each read is echoed on its own, so with lineEcho a line split between two reads appears in two
// pieces, the second replacing the first.
constexpr std::size_t kReadChunk = 1000;

// Atomic because echoes may come from several threads; relaxed order is enough since no other data
// is published through it.
std::atomic<std::size_t> lastStatusLineLength{0};

// The error number is a parameter because the posix_spawn functions return theirs, while pipe2 and
// waitpid leave theirs in errno.
[[noreturn]] void throwSystemError(const char* what, int error) {
  throw kvu::Exception(kvu::kvuStdString(std::string(what) + ": " + std::strerror(error)));
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  // Directories usually carry the execute bit too, so access alone would accept them.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string searchPath() {
  std::string path = kvu::getEnv("PATH");
  if (!path.empty()) return path;
  // The size from confstr includes the terminating null: "/bin:/usr/bin" reports 14, and the last
  // resize brings it back to 13 characters.
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/usr/bin:/bin";
  path.resize(size);
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

// Owns a descriptor until it is closed or given up.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, the destructor does nothing after an explicit close; closing the same number
    // twice could hit a descriptor another thread has just opened.
    fd_ = -1;
  }

 private:
  int fd_;
};

// The spawn's file actions, destroyed on every path.
class FileActions {
 public:
  FileActions() {
    if (const int error = posix_spawn_file_actions_init(&actions_)) throwSystemError("Cannot start the command", error);
  }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A child killed by signal 9 gives 137, as a shell would report it.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return waitStatus;
}

int waitForChild(pid_t child) {
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0) {
    if (errno != EINTR) throwSystemError("Cannot wait for the command", errno);
  }
  return statusOf(waitStatus);
}

// Spawns the executable with the argument vector and both output
// descriptors on the pipe's write end; the caller's standard input stays
// the child's.
pid_t spawnWithPipe(const std::string& executable, const std::vector<std::string>& words, int writeEnd) {
  FileActions actions;
  // The copies made by dup2 do not inherit close-on-exec, so they stay open in the started program
  // while the pipe's own descriptors close.
  if (const int error = posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDOUT_FILENO))
    throwSystemError("Cannot start the command", error);
  if (const int error = posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDERR_FILENO))
    throwSystemError("Cannot start the command", error);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers borrow the text of words, which must therefore stay unchanged until the spawn
  // returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // The child still sees the word as typed in argv[0]; only the file to start comes from the
  // search.
  if (const int error = posix_spawnp(&child, executable.c_str(), actions.get(), nullptr, argv.data(), environ))
    throwSystemError("Cannot start the command", error);
  return child;
}

// Reads the pipe to its end, appending to output and echoing each chunk.
// A read error ends the reading, as the end of the output does.
void readOutput(int readEnd, ShellOptions options, std::string& output, const ShellEcho& echo) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const std::size_t count = static_cast<std::size_t>(n);
    if (echo) {
      if (options.showAllOutput)
        echo(std::string_view(buffer, count));
      else
        echo(lineEcho(buffer, count, kLineEchoWidth));
    }
    // Appending comes after the echo, so a chunk whose echo throws is missing from output. Text
    // already in output is kept.
    output.append(buffer, count);
  }
}

bool runChildProcess(int32_t* status, const std::string& executable, const std::vector<std::string>& words,
                     ShellOptions options, std::string& output, const ShellEcho& echo) {
  *status = 0;
  int ends[2];
  // Close-on-exec also guards against children spawned meanwhile by other threads: an inherited
  // write end would keep the read from ever seeing the end.
  if (pipe2(ends, O_CLOEXEC) != 0) throwSystemError("Cannot open a pipe to the command", errno);
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  const pid_t child = spawnWithPipe(executable, words, writeEnd.get());
  // Only the child holds the write end now, so its exit ends the reading.
  writeEnd.close();
  try {
    readOutput(readEnd.get(), options, output, echo);
  } catch (...) {
    // An echo that fails still leaves no zombie behind.
    readEnd.close();
    waitForChild(child);
    throw;
  }
  readEnd.close();
  *status = waitForChild(child);
  if (!options.showAllOutput && echo) {
    // An empty line replaces the last one with blanks and sets the stored length to 0 for the next
    // run.
    std::string clear = lineEcho(nullptr, 0, kLineEchoWidth);
    clear += '\r';
    echo(clear);
  }
  return true;
}

}  // namespace

std::vector<std::string> splitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word: a '' b gives three words, the middle one empty, while
  // two blanks in a row add none.
  bool inWord = false;
  auto endWord = [&] {
    if (inWord) words.push_back(std::move(word));
    word.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
    } else if (c == '\'') {
      inWord = true;
      // The loop stops on the closing quote and does not end the word, so a'b c'd is the single
      // word ab cd.
      for (++i; i < text.size() && text[i] != '\''; ++i) word += text[i];
    } else if (c == '"') {
      inWord = true;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        const bool escapes = text[i] == '\\' && i + 1 < text.size() &&
                             std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos;
        if (escapes) {
          ++i;
          if (text[i] == '\n') continue;
        }
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      ++i;
      if (text[i] == '\n') continue;  // a continued line
      inWord = true;
      word += text[i];
    } else {
      inWord = true;
      word += c;
    }
  }
  endWord();
  return words;
}

std::string findExecutable(const std::string& word) {
  if (word.empty()) return {};
  if (word.find('/') != std::string::npos) return isExecutableFile(word) ? word : std::string();
  const std::string path = searchPath();
  std::size_t start = 0;
  for (;;) {
    // With PATH "/a::/b" and the word x, the candidates are /a/x, ./x and /b/x, in this order.
    const std::size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current directory.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + word;
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

bool runShellCommand(int32_t* status, const std::string& command, ShellOptions options, std::string& output,
                     const ShellEcho& echo) {
  if (status == nullptr) {
    output = "Console shell not available!";
    return false;
  }
  // Operators are not recognised here: if ls is found, "ls | wc" passes | and wc to it as
  // arguments. Such texts need useShell.
  const std::vector<std::string> words = options.useShell ? std::vector<std::string>() : splitCommandWords(command);
  const std::string executable = words.empty() ? std::string() : findExecutable(words.front());
  if (executable.empty()) {
    const std::vector<std::string> shell = shellCommandLine(command);
    return runChildProcess(status, shell.front(), shell, options, output, echo);
  }
  return runChildProcess(status, executable, words, options, output, echo);
}

std::string lineEcho(const char* bytes, std::size_t count, std::size_t width) {
  std::string_view line(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : count);
  while (!line.empty() && static_cast<signed char>(line.back()) < 32) line.remove_suffix(1);
  const std::size_t lastBreak = line.find_last_of("\n\r");
  if (lastBreak != std::string_view::npos) line.remove_prefix(lastBreak + 1);

  std::string out = "\r";
  // The subtraction is unsigned, so width must be at least 3. With 75, a line of 72 bytes is shown
  // whole and one of 73 is cut.
  if (line.size() > width - 3) {
    out.append(line.substr(0, width - 3));
    out += "...";
    lastStatusLineLength.store(width, std::memory_order_relaxed);
    return out;
  }
  out.append(line);
  const std::size_t previous = lastStatusLineLength.exchange(line.size(), std::memory_order_relaxed);
  if (previous > line.size()) {
    // After a line of 10 bytes, one of 4 gets 6 blanks and 6 backspaces, which leaves the cursor
    // right behind the new text.
    out.append(previous - line.size(), ' ');
    out.append(previous - line.size(), '\b');
  }
  return out;
}

std::size_t statusLineLength() noexcept { return lastStatusLineLength.load(std::memory_order_relaxed); }

}  // namespace FENU_Command_Line
