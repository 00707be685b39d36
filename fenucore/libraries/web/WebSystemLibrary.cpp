/*
 * Fills the Web library's catalogue: each entry ties a program-visible name and a type signature
 * to the cell class that computes it. create hands the four registration groups to createLibrary,
 * and each group adds its functions to the library it is given. The type is what programs are
 * checked against, while compute reads its arguments by position, so a signature and its class
 * have to be changed together.
 */
#include "fenucore/libraries/web/WebSystemLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/web/HttpFunctions.h"
#include "fenucore/libraries/web/MimeFunctions.h"
#include "fenucore/libraries/web/RequestFunctions.h"

namespace FENU_Libraries {

using FENU_DataTypes::DataType;
using FENU_Evaluator::LowLevelLibrary;
using FENU_Evaluator::typeFromSignature;

const char* WebSystemLibrary::name() const { return libraryDisplayName(LibraryClass::Web); }

LowLevelLibrary* WebSystemLibrary::create() {
  // The groups take the library by its base type, so each can also register into a library of
  // another class.
  return FENU_Evaluator::createLibrary<WebSystemLibrary>(&registerInteractionFunctions, &registerVariableFunctions,
                                                         &registerHttpFunctions, &registerMimeFunctions);
}

void WebSystemLibrary::registerInteractionFunctions(LowLevelLibrary& library) {
  // A function-local static is initialised once, on the first call, and C++ makes that
  // initialisation thread-safe; later calls reuse the parsed type.
  static const DataType askType = typeFromSignature("( String -> VariableSet )");
  library.registerFunction<sopInteractionAsk>(
      "ask", askType,
      "Ask a question by sending the given page content to the client.\nReturns the next client's request.");
  library.registerFunction<sopInteractionAnswerAction>("answerAction", typeConstants().toString,
                                                       "Automatic action URI generator for forms in questions.");
}

void WebSystemLibrary::registerVariableFunctions(LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  // One type serves the three set functions, since none takes an argument and all give a
  // VariableSet.
  static const DataType setType = typeFromSignature("( -> VariableSet )");
  library.registerFunction<sopServiceVariables>("Service", setType, "Get service variable set.");
  library.registerFunction<sopServiceVar>("ServiceValue", t.stringToString, "Get value of a given service variable.");
  library.registerFunction<sopSessionVariables>("Session", setType, "Get session variable set.");
  library.registerFunction<sopSessionVar>("SessionValue", t.stringToString, "Get value of a given session variable.");
  library.registerFunction<sopFormVariables>("Form", setType, "Get form variable set.");
  library.registerFunction<sopFormVar>("FormValue", t.stringToString, "Get value of a given form variable.");
  // These three take no argument: each class looks up a fixed server variable name, unlike the
  // Value functions above, which get the name from the program.
  library.registerFunction<sopHttpHost>("httpHost", t.toString, "Get HTTP host for current request.");
  library.registerFunction<sopHttpScript>("httpScript", t.toString, "Get HTTP script for current request.");
  library.registerFunction<sopHttpPathInfo>("httpPathInfo", t.toString, "Get HTTP path info for current request.");
}

void WebSystemLibrary::registerHttpFunctions(LowLevelLibrary& library) {
  // The inner function type has to agree with HttpRequestWithCallback::onData, which pushes two
  // integers and applies the function for an integer result. A different argument count here would
  // no longer fit its frame of 2.
  static const DataType callbackType = typeFromSignature("(String * (Int * Int -> Int) -> String)");
  library.registerFunction<sopHttpGetSize>(
      "httpGetSize", typeConstants().stringToInt,
      "Get WWW content length using HTTP/HTTPS HEADER method.\n[Deprecated. Use `Curl` library.]");
  library.registerFunction<sopHttpGet>("httpGet", typeConstants().stringToString,
                                       "Get WWW content using HTTP/HTTPS GET method.\n[Deprecated. Use `Curl` library.]");
  library.registerFunction<sopHttpGet_Callback>(
      "httpGet_callback", callbackType,
      "Get WWW content using HTTP/HTTPS GET method, with progress callback.\n[Deprecated. Use `Curl` library.]");
}

void WebSystemLibrary::registerMimeFunctions(LowLevelLibrary& library) {
  // Both arguments are strings, so the type checker cannot notice a swap: sopMimeResource takes
  // the first as the type and the second as the content, as in mimeResource("text/plain", "hi").
  static const DataType resourceType = typeFromSignature("( String * String -> MimeResource )");
  static const DataType withNameType = typeFromSignature("( MimeResource * String -> MimeResource )");
  static const DataType textType = typeFromSignature("( MimeResource -> String )");
  library.registerFunction<sopMimeResource>("mimeResource", resourceType, "Creates a MIME resource object.");
  library.registerFunction<sopMimeSetFilename>("mimeSetFilename", withNameType,
                                               "Adds the MIME resource object filename.");
  // The signature is the same as for mimeSetFilename; the cell class alone decides between inline
  // and attachment.
  library.registerFunction<sopMimeSetAttachment>(
      "mimeAsAttachment", withNameType, "Adds the MIME resource object filename and flags it as an attachment.");
  library.registerFunction<sopMimeType>("mimeType", textType, "Returns the MIME resource type.");
  library.registerFunction<sopMimeContent>("mimeContent", textType, "Returns the MIME content.");
  library.registerFunction<sopMimeFilename>("mimeFilename", textType, "Returns the MIME filename.");
}

}  // namespace FENU_Libraries
