/*
 * Builds the graph builder's exceptions and provides the texts they carry. The constructor looks
 * its text up at the moment of the throw, so registration has to come first for the table's texts
 * to be found.
 */
#include "fenucore/interpreter/GraphBuilderMessages.h"

#include <iterator>
#include <mutex>

#include "fenucore/util/MessageLibrary.h"

namespace FENU_Interpreter {

namespace {

using kvu::kLanguageEnglish;
using kvu::kLanguageSerbian;

// The Serbian rows keep the English texts.
constexpr kvu::MessageEntry kMessages[] = {
    {kLanguageEnglish, 1, 0, "Can not translate the transaction to code!"},
    {kLanguageEnglish, 2, 0, "Function implementation not found!"},
    {kLanguageSerbian, 1, 0, "Can not translate the transaction to code!"},
    {kLanguageSerbian, 2, 0, "Function implementation not found!"},
};

}  // namespace

// The code is relative to the base in all three places: code 2 gives message 1302, while subCode
// passes through unchanged.
GraphBuildingException::GraphBuildingException(int code, int subCode)
    : kvu::Exception(kvu::MessageLibrary::instance().getMessage(kGraphBuilderErrorBase + code),
                     kvu::Exception::codeSuffix(kGraphBuilderErrorBase + code, subCode),
                     kGraphBuilderErrorBase + code, subCode) {}

void registerGraphBuilderMessages() {
  static std::once_flag once;
  // Concurrent callers wait until the first registration is through; if that one throws, the flag
  // stays open and the next call tries again.
  std::call_once(once,
                 [] { kvu::registerMessagesUntilExit(kGraphBuilderErrorBase, kMessages, std::size(kMessages)); });
}

}  // namespace FENU_Interpreter
