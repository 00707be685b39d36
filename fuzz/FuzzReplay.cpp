// A fuzz target's entry point run without libFuzzer, so that the sanitized
// g++ build tests every target without a clang build of its own:
//
//   <target> [-variants=N] [-seed=S] <file or directory>...
//
// Runs every input file (a directory: each file in it, in name order), then
// N variants of each, made by a few random byte edits from the seed S. The
// variants are the same on every run, so a fault found once is found again.
// A fault ends the process (the sanitizer's report, or the target's own
// abort or trap); the input it was running is written first to
// <target>-fault-input in the working directory, to replay with
// `<target> <target>-fault-input`. Real fuzzing is the clang build's
// (scripts/fuzz).
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

// What a fault report needs, set before the process can end in a handler
// (which may only call async-signal-safe functions).
std::string faultPath;
const Bytes* running = nullptr;

void saveRunningInput() {
  if (running == nullptr) return;
  const int fd = ::open(faultPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < running->size();) {
    const ssize_t n = ::write(fd, running->data() + done, running->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  static const char note[] = "\nThe input that failed is saved as ";
  (void)!::write(2, note, sizeof note - 1);
  (void)!::write(2, faultPath.c_str(), faultPath.size());
  (void)!::write(2, "\n", 1);
  running = nullptr;
}

// The target's own checks abort or trap; the sanitizers end through their
// death callback.
void onFatalSignal(int signal) {
  saveRunningInput();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void run(const Bytes& input) {
  running = &input;
  // A copy of exactly the input's size, so that a read past its end is a
  // fault the sanitizer sees.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  running = nullptr;
}

// One random edit of the kinds libFuzzer makes most: a bit flipped, a byte
// set (often to one that delimits or ends something), bytes removed,
// inserted or repeated, or the tail of another input put in.
void edit(Bytes& b, const std::vector<Bytes>& inputs, std::mt19937_64& random) {
  static constexpr std::array<uint8_t, 16> kTelling = {0,   1,   '\n', '\r', ' ', '"', '\'', '\\',
                                                       '(', '<', '{',  '[',  '%', '&', 0x7f, 0xff};
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  switch (below(b.empty() ? 2 : 7)) {
    case 0:  // insert random or telling bytes
    case 1: {
      const size_t at = below(b.size() + 1), n = 1 + below(4);
      for (size_t i = 0; i < n; ++i)
        b.insert(b.begin() + static_cast<ptrdiff_t>(at), below(2) ? kTelling[below(kTelling.size())]
                                                                 : static_cast<uint8_t>(random()));
      break;
    }
    case 2: b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8)); break;
    case 3: b[below(b.size())] = kTelling[below(kTelling.size())]; break;
    case 4: {  // remove a run
      const size_t at = below(b.size()), n = 1 + below(std::min<size_t>(b.size() - at, 16));
      b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
      break;
    }
    case 5: {  // repeat a run in place
      const size_t at = below(b.size()), n = 1 + below(std::min<size_t>(b.size() - at, 16));
      const Bytes run(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
      b.insert(b.begin() + static_cast<ptrdiff_t>(at), run.begin(), run.end());
      break;
    }
    default: {  // this input's head, another's tail
      const Bytes& other = inputs[below(inputs.size())];
      b.resize(below(b.size() + 1));
      b.insert(b.end(), other.begin() + static_cast<ptrdiff_t>(below(other.size() + 1)), other.end());
      break;
    }
  }
}

// False when the file cannot be opened or read (a missing corpus must fail
// the test, not run as one empty input).
bool readFile(const std::filesystem::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  faultPath = name + "-fault-input";
  unsigned long variants = 0;
  unsigned long seed = 1;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-variants=")) {
      variants = std::strtoul(argv[i] + 10, nullptr, 10);
    } else if (arg.starts_with("-seed=")) {
      seed = std::strtoul(argv[i] + 6, nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> inDir;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inDir.push_back(entry.path());
      std::sort(inDir.begin(), inDir.end());
      files.insert(files.end(), inDir.begin(), inDir.end());
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [-variants=N] [-seed=S] <file or directory>...\n", name.c_str());
    return 2;
  }
  std::vector<Bytes> inputs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!readFile(files[i], inputs[i])) {
      std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), files[i].c_str());
      return 2;
    }
  }

  __sanitizer_set_death_callback(saveRunningInput);
  ::signal(SIGABRT, onFatalSignal);
  ::signal(SIGILL, onFatalSignal);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  for (const Bytes& input : inputs) run(input);
  std::mt19937_64 random(seed);
  Bytes variant;
  for (const Bytes& input : inputs) {
    for (unsigned long v = 0; v < variants; ++v) {
      variant = input;
      for (size_t edits = 1 + random() % 4; edits > 0; --edits) edit(variant, inputs, random);
      run(variant);
    }
  }
  std::printf("%s: %zu inputs and %lu variants of each ran\n", name.c_str(), inputs.size(), variants);
  return 0;
}
