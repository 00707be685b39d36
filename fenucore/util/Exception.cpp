/*
 * Builds error objects that carry codes and a readable message, and sets that report several
 * errors as one. Constructors store only the parts. The message is put together when what(),
 * getMessage() or a log call first needs it, through the virtual buildMessage, which is where a
 * derived class changes the layout.
 */
#include "fenucore/util/Exception.h"

#include "fenucore/util/Log.h"
#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/StringOperations.h"

namespace kvu {

Exception::Exception(const kvuStdString& errorText, const kvuStdString& errorDetails, int errorCode,
                     int errorSubCode)
    : std::runtime_error(errorText.str()),
      code(errorCode),
      subCode(errorSubCode),
      text(errorText),
      details(errorDetails) {}

Exception::Exception(int errorCode, int errorSubCode)
    : Exception(MessageLibrary::instance().getMessage(errorCode), codeSuffix(errorCode, errorSubCode), errorCode,
                errorSubCode) {}

Exception::Exception(const kvuStdString& errorText) : Exception(errorText, kvuStdString(), 0, -1) {}

Exception::Exception(const char* errorText) : Exception(kvuStdString(errorText), kvuStdString(), 0, -1) {}

Exception::Exception(const Exception& other) = default;
Exception& Exception::operator=(const Exception& other) = default;
Exception::~Exception() = default;

const char* Exception::what() const noexcept { return getMessage().c_str(); }

const char* Exception::typeText() const { return "Some exception"; }

const kvuStdString& Exception::getMessage() const {
  // An empty message counts as not built yet. Once it holds something, later changes to text or
  // details, or a later push into a set, do not show in it.
  if (message.length() == 0) buildMessage();
  return message;
}

void Exception::buildMessage() const { message = text + details; }

void Exception::log(const std::string& channel) const { kvu::log(1, channel, getMessage().str(), kLogUsualFlags); }

void Exception::logDefault() const { kvu::log(1, std::string(), getMessage().str(), kLogShowLevel | kLogShowTime); }

kvuStdString Exception::codeSuffix(int errorCode, int errorSubCode) {
  if (errorCode == 0) return kvuStdString();
  kvuStdString suffix = kvuStdString(" [err ") + intToString(errorCode);
  // Sub-code 0 is a real one and is printed: 5 and 0 give " [err 5:0]", 5 and -1 give " [err 5]".
  if (errorSubCode >= 0) suffix = suffix + ":" + intToString(errorSubCode);
  return suffix + "]";
}

ExceptionSet::ExceptionSet(int errorCode, int errorSubCode, const char* argument1, const char* argument2)
    : Exception(MessageLibrary::instance().getMessage(errorCode, argument1, argument2),
                codeSuffix(errorCode, errorSubCode), errorCode, errorSubCode) {}

void ExceptionSet::push(Exception* exception) {
  // The pointer must come from new and be pushed only once, because the shared_ptr made here
  // deletes it.
  if (exception != nullptr) exceptions_.emplace_back(exception);
}

void ExceptionSet::buildMessage() const {
  kvuStdString result;
  // With code 0 or less the set's own text is left out and only the listed messages appear.
  if (code > 0) {
    message = text + details;
    result = message;
  }
  for (const std::shared_ptr<Exception>& listed : exceptions_) {
    if (!result.empty()) result.appendChar('\n');
    // A nested set adds its whole multi-line message here.
    result += listed->getMessage();
  }
  message = std::move(result);
}

}  // namespace kvu
