#include "fenucore/libraries/file/FileFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/TemporaryFiles.h"

namespace FENU_Libraries {

using kvu::kvuStdString;

FileErrorList& currentFileErrorList() {
  FENU_Service::ThreadContext* context =
      FENU_Service::ProgramContext::runtimeThreadContext(FENU_Evaluator::ThreadContextInterface::active());
  if (context == nullptr) FENU_Evaluator::throwNoEvaluationState();
  return context->fileErrorList;
}

namespace {

// A file-name argument: the path handed to the system and the text shown in
// messages. The NULL marker is the path "NULL", shown "Null". A name with a
// zero byte names nothing the system could open: it is never cut there, the
// function fails instead.
struct FileName {
  explicit FileName(EvCell& argument) : text(argumentText(argument)) {
    if (text.isNull()) {
      path = "NULL";
      shown = "Null";
    } else {
      path = text.str();
      shown = text;
    }
    usable = path.find('\0') == std::string::npos;
  }

  kvuStdString text;
  std::string path;
  kvuStdString shown;
  bool usable = true;
};

// Clears the flag: the recording function starts its file work.
FileErrorList& beginFileWork() {
  FileErrorList& errors = currentFileErrorList();
  errors.lastOperationFailed = false;
  return errors;
}

void record(FileErrorList& errors, const char* before, const kvuStdString& shown, const char* after) {
  kvuStdString message(before);
  message += shown;
  message += after;
  errors.add(message);
}

// An open descriptor, closed when the scope ends (when not closed before).
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool isOpen() const noexcept { return fd_ >= 0; }
  // False when the close reported a failure (data may not have reached the
  // file). A close interrupted by a signal has closed the descriptor all
  // the same on Linux: it is not retried.
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// A regular file opened for reading, with its size; not open for anything
// else. It is opened without blocking, so that a FIFO or a device is seen
// and refused at once instead of waiting for a writer.
Descriptor openRegularFile(const FileName& name, int64_t& size) {
  if (!name.usable) return Descriptor(-1);
  Descriptor file(::open(name.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Descriptor(-1);
  size = static_cast<int64_t>(st.st_size);
  return file;
}

// Reads n bytes from offset into out; false when the file ended or failed
// before n bytes (the rest stays as it was).
bool readAt(int fd, char* out, int64_t n, int64_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, static_cast<std::size_t>(n), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= got;
    offset += got;
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The body of the four writes: the content written to the file (replacing
// it, or at its end); the result is the content once the file is open.
void writeContent(const FileName& name, const kvuStdString& content, bool append, kvuStdString& out) {
  FileErrorList& errors = beginFileWork();
  out.str().clear();
  const int mode = append ? O_APPEND : O_TRUNC;
  Descriptor file(name.usable ? ::open(name.path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | mode, 0666)
                              : -1);
  bool written = false;
  if (file.isOpen()) {
    out.str() = content.str();
    written = writeAll(file.get(), content.view());
    written = file.close() && written;
  }
  if (!written) record(errors, "File writing failed: '", name.shown, "'!");
}

// The truncation of the empty write and of fileTruncate: a status that cannot
// be read (a link loop, a parent without search right) is a failure, not an
// exception.
bool truncateNamed(const FileName& name) {
  if (!name.usable) return false;
  try {
    return kvu::truncateFile(name.path.c_str());
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
}

// The name and the content of a write, each evaluated in the order of the
// function's own arguments.
struct WriteArguments {
  WriteArguments(EvCell& nameArgument, EvCell& contentArgument, bool nameFirst) {
    if (nameFirst) name.emplace(nameArgument);
    content = argumentText(contentArgument);
    if (!nameFirst) name.emplace(nameArgument);
  }

  std::optional<FileName> name;
  kvuStdString content;
};

void writeFile(EvCell& nameArgument, EvCell& contentArgument, bool nameFirst, kvuStdString& out) {
  const WriteArguments write(nameArgument, contentArgument, nameFirst);
  if (write.content.empty()) {
    beginFileWork();
    truncateNamed(*write.name);
    out.str().clear();
    return;
  }
  writeContent(*write.name, write.content, false, out);
}

void appendFile(EvCell& nameArgument, EvCell& contentArgument, bool nameFirst, kvuStdString& out) {
  const WriteArguments write(nameArgument, contentArgument, nameFirst);
  if (write.content.empty()) {
    out.str().clear();
    return;
  }
  writeContent(*write.name, write.content, true, out);
}

// A recording function whose work is one call: true when it worked, else
// false with the message "<before><name>!".
template <class Work>
bool recordedCall(EvCell& argument, const char* before, Work work) {
  const FileName name(argument);
  FileErrorList& errors = beginFileWork();
  if (name.usable && work(name.path.c_str())) return true;
  record(errors, before, name.shown, "!");
  return false;
}

EvCell* listing(EvCell& argument, bool files) {
  const FileName pattern(argument);
  std::vector<std::string> names;
  if (pattern.usable) kvu::listDirectoryInto(pattern.path.c_str(), names, files);
  std::vector<std::string_view> texts(names.begin(), names.end());
  return newStringList(texts);
}

}  // namespace

// ---- the error list ----

bool sopFileLastError::compute(EvCell*) { return currentFileErrorList().lastOperationFailed; }

void sopFileLastErrorMsg::compute(EvCell*, kvuStdString& out) {
  const FileErrorList& errors = currentFileErrorList();
  if (errors.lastOperationFailed && !errors.messages.empty())
    out = errors.messages.back();
  else
    out.str().clear();
}

bool sopFileResetErrors::compute(EvCell*) {
  currentFileErrorList().reset();
  return true;
}

bool sopFileErrors::compute(EvCell*) { return !currentFileErrorList().messages.empty(); }

EvCell* sopFileErrorMsgs::compute(EvCell*) {
  const FileErrorList& errors = currentFileErrorList();
  std::vector<std::string_view> texts;
  texts.reserve(errors.messages.size());
  for (const kvuStdString& message : errors.messages) texts.push_back(message.view());
  return newStringList(texts);
}

// ---- reads and writes ----

void sopFileRead::compute(EvCell* a, kvuStdString& out) {
  const FileName name(a[0]);
  FileErrorList& errors = beginFileWork();
  out.str().clear();
  int64_t size = 0;
  Descriptor file = openRegularFile(name, size);
  if (!file.isOpen()) {
    record(errors, "Cannot open file: '", name.shown, "'!");
    return;
  }
  std::string& bytes = out.str();
  bytes.assign(static_cast<std::size_t>(size), '\0');
  if (!readAt(file.get(), bytes.data(), size, 0)) record(errors, "File reading failed: '", name.shown, "'!");
}

void sopFileReadPart::compute(EvCell* a, kvuStdString& out) {
  const FileName name(a[0]);
  out.str().clear();
  const int64_t size = name.usable ? kvu::getFileSize(name.path.c_str()) : -1;
  if (size <= 0) return;
  int64_t position = a[1].asInt();
  if (position < 0) position = std::max<int64_t>(position + size, 0);
  const int64_t length = std::max<int64_t>(a[2].asInt(), 0);

  FileErrorList& errors = beginFileWork();
  int64_t fileLength = 0;
  Descriptor file = openRegularFile(name, fileLength);
  if (!file.isOpen()) {
    record(errors, "Cannot open file: '", name.shown, "'!");
    return;
  }
  if (position >= fileLength) return;
  const int64_t n = std::min(length, fileLength - position);
  std::string& bytes = out.str();
  bytes.assign(static_cast<std::size_t>(n), '\0');
  if (!readAt(file.get(), bytes.data(), n, position)) record(errors, "File reading failed: '", name.shown, "'!");
}

void sopFileWrite::compute(EvCell* a, kvuStdString& out) { writeFile(a[0], a[1], true, out); }
void sopFileWriteTo::compute(EvCell* a, kvuStdString& out) { writeFile(a[1], a[0], false, out); }
void sopFileWriteAppend::compute(EvCell* a, kvuStdString& out) { appendFile(a[0], a[1], true, out); }
void sopFileWriteAppendTo::compute(EvCell* a, kvuStdString& out) { appendFile(a[1], a[0], false, out); }

// ---- one call each ----

bool sopFileTruncate::compute(EvCell* a) {
  const FileName name(a[0]);
  FileErrorList& errors = beginFileWork();
  if (truncateNamed(name)) return true;
  record(errors, "Cannot truncate file: ", name.shown, "!");
  return false;
}

bool sopFileDelete::compute(EvCell* a) { return recordedCall(a[0], "Cannot delete file: ", kvu::deleteFile); }

bool sopFileExists::compute(EvCell* a) {
  const FileName name(a[0]);
  return name.usable && kvu::fileExists(name.path.c_str());
}

bool sopDirExists::compute(EvCell* a) {
  const FileName name(a[0]);
  return name.usable && kvu::directoryExists(name.path.c_str());
}

bool sopFileOrDirExists::compute(EvCell* a) {
  const FileName name(a[0]);
  return name.usable && kvu::pathExists(name.path.c_str());
}

EvCell* sopDirSubdirs::compute(EvCell* a) { return listing(a[0], false); }
EvCell* sopDirFiles::compute(EvCell* a) { return listing(a[0], true); }

int64_t sopFileSize::compute(EvCell* a) {
  const FileName name(a[0]);
  FileErrorList& errors = beginFileWork();
  const int64_t size = name.usable ? kvu::getFileSize(name.path.c_str()) : -1;
  if (size >= 0) return size;
  record(errors, "Cannot get the size of the file : ", name.shown, "!");
  return 0;
}

bool sopDirCreate::compute(EvCell* a) {
  return recordedCall(a[0], "Cannot create directory: ", kvu::createDirectory);
}

bool sopDirDelete::compute(EvCell* a) {
  return recordedCall(a[0], "Cannot delete directory: ", kvu::removeDirectory);
}

void sopFileNewTempName::compute(EvCell*, kvuStdString& out) {
  FileErrorList& errors = beginFileWork();
  out.str() = kvu::getTempFileName();
  if (out.empty()) errors.add("Cannot create new temporary file!");
}

}  // namespace FENU_Libraries
