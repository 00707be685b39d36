#pragma once

// The HTTP functions: the declared size of a URL's content (a HEAD
// request), its content (a GET), and the content with a progress function
// of the program called as the bytes arrive. They block the evaluating
// thread for the transfer and never throw for a failed one: the result
// says what went wrong.
#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/web/HttpRequest.h"

namespace FENU_Libraries {

// A request that calls the program's progress function (Int * Int -> Int)
// after each piece of the body: with the body bytes received so far and
// the declared total (-1 when the server named none), on the evaluating
// thread, inside the transfer. The function's result is ignored; an error
// it raises ends the transfer and reaches the program.
class HttpRequestWithCallback final : public FENU_HTTP_Library::HttpRequest {
 public:
  // The function cell is not owned; it outlives the request.
  explicit HttpRequestWithCallback(FENU_Evaluator::EvCell& progress) : progress_(progress) {}

  std::size_t onData(const char* bytes, std::size_t count) override;

 private:
  FENU_Evaluator::EvCell& progress_;
  bool totalKnown_ = false;
};

// httpGetSize(url): the declared length of the content, -1 when the
// response declared none or the client could not be set up.
class sopHttpGetSize final : public sopUnaryInt<sopHttpGetSize> {
 public:
  static constexpr bool kRequestDependent = true;
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

// httpGet(url): the body when it arrived whole; otherwise
// "Error in HTTP GET: " and what went wrong.
class sopHttpGet final : public sopUnaryString<sopHttpGet> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// httpGet_callback(url, progress): the body, with the progress function
// called per piece; "Error in HTTP GET: " and libcurl's text when the
// transfer fails, "Error in HTTP GET!" when the client cannot be set up.
class sopHttpGet_Callback final : public sopBinaryString<sopHttpGet_Callback> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
