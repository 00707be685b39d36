#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

namespace kvu {

// The base of every error of the system: a code (0: none), a sub-code
// (negative: none), a text and details (usually the code suffix). The
// message, text followed by details, is built on first use and not changed
// afterwards. One thread at a time uses an exception object.
class FENU_VISIBLE Exception : public std::runtime_error {
 public:
  Exception(const kvuStdString& text, const kvuStdString& details, int code, int subCode);
  // The library's text for code, and the code suffix as details.
  Exception(int code, int subCode);
  explicit Exception(const kvuStdString& text);
  explicit Exception(const char* text);  // null: an empty text
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  // The message (built first when still empty).
  const char* what() const noexcept override;
  virtual const char* typeText() const;

  const kvuStdString& getMessage() const;
  // Logs the message at level ERROR on the channel, through "Default"
  // (flags 7); logDefault logs it on "Default" itself (flags 5).
  void log(const std::string& channel) const;
  void logDefault() const;

  // "" for code 0; " [err <code>]" without a sub-code; else
  // " [err <code>:<subCode>]".
  static kvuStdString codeSuffix(int code, int subCode);

  int code;
  int subCode;
  kvuStdString text;
  kvuStdString details;

 protected:
  // Sets message; derived classes with their own layout replace it.
  virtual void buildMessage() const;

  mutable kvuStdString message;
};

// Several exceptions thrown as one (for example all name-binding errors of a
// program). The listed exceptions are shared by copies of the set and
// deleted with the last of them.
class FENU_VISIBLE ExceptionSet : public Exception {
 public:
  // The library's text for code with the two arguments (null: not given).
  ExceptionSet(int code, int subCode, const char* argument1, const char* argument2);

  // Takes ownership; a null pointer is ignored.
  void push(Exception* exception);
  const std::vector<std::shared_ptr<Exception>>& exceptions() const { return exceptions_; }

 protected:
  // With a code above 0 the set's own text and details first; then every
  // listed message, one per line.
  void buildMessage() const override;

 private:
  std::vector<std::shared_ptr<Exception>> exceptions_;
};

}  // namespace kvu
