/*
 * Runs blocking HTTP requests for program functions and turns the outcome into a number or a text.
 * Each compute evaluates its arguments before it builds the request, and checks isSetUp before it
 * starts the transfer. In the callback variant the request hands each received piece to onData,
 * which passes it to the base class first and then calls the program's progress function through
 * the evaluation stack.
 */
#include "fenucore/libraries/web/HttpFunctions.h"

#include <string>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_HTTP_Library::HttpRequest;
using kvu::kvuStdString;

namespace {

kvuStdString failureText(const HttpRequest& request) {
  return kvuStdString("Error in HTTP GET: ") + request.errorText();
}

}  // namespace

std::size_t HttpRequestWithCallback::onData(const char* bytes, std::size_t count) {
  const std::size_t taken = HttpRequest::onData(bytes, count);
  // A piece that was not taken whole, or that comes while the request is not busy, is reported
  // back without a progress call.
  if (taken != count || !busy()) return taken;
  // The declared length is read once, at the first reported piece; later pieces reuse it.
  if (!totalKnown_) {
    readContentLength();
    totalKnown_ = true;
  }
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  // Whatever the function leaves on the stack when it fails goes with the
  // mark.
  const FENU_Evaluator::EvaluationStackMark mark(state);
  // Bytes received go first and the declared total second, the two arguments that the frame of 2
  // covers.
  state.pushMoved(FENU_Evaluator::EvIntegerCell(static_cast<int64_t>(body().size())));
  state.pushMoved(FENU_Evaluator::EvIntegerCell(contentLength()));
  state.pushFrame(2);
  progress_.applyAsInt();
  state.popFrame();
  return taken;
}

int64_t sopHttpGetSize::compute(EvCell* a) {
  const std::string url = argumentText(a[0]).str();
  HttpRequest request;
  if (!request.isSetUp()) return -1;
  request.getSize(url);
  request.readContentLength();
  return request.contentLength();
}

void sopHttpGet::compute(EvCell* a, kvuStdString& out) {
  const std::string url = argumentText(a[0]).str();
  HttpRequest request;
  if (!request.isSetUp()) {
    out = failureText(request);
    return;
  }
  const FENU_HTTP_Library::HttpResponseInfo response = request.get(url);
  if (request.status() != 0) {
    // A failed transfer is never passed off as the content, whatever part
    // of it arrived.
    out = failureText(request);
    return;
  }
  // Without a declared length the body's own size is the measure. With 1000 declared and 600
  // downloaded, the sizes differ and the partial-download text replaces the body.
  const int64_t expected =
      response.contentLength >= 0 ? response.contentLength : static_cast<int64_t>(response.body.size());
  if (expected == response.downloadSize)
    out = kvuStdString(response.body);
  else
    out = "Error in HTTP GET: Partial download!";
}

void sopHttpGet_Callback::compute(EvCell* a, kvuStdString& out) {
  const std::string url = argumentText(a[0]).str();
  TakenCell progress(ogm::withStackSpace([&] { return a[1].evaluateToNew(); }));
  HttpRequestWithCallback request(*progress->stagedValue());
  if (!request.isSetUp()) {
    out = "Error in HTTP GET!";
    return;
  }
  request.get(url);
  if (request.status() != 0)
    out = failureText(request);
  else
    out = kvuStdString(request.body());
}

}  // namespace FENU_Libraries
