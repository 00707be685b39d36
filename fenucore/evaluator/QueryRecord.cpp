/*
 * Ends an executed query: the handle is closed, handed back to its session and both references are
 * dropped, with failures only logged.
 */
#include "fenucore/evaluator/QueryRecord.h"

#include <exception>

#include "fenucore/util/Exception.h"

namespace FENU_Evaluator {

namespace {

void logCloseError(const char* what) noexcept {
  try {
    kvu::Exception(kvu::kvuStdString("Closing a query failed: ") + what).logDefault();
  } catch (...) {
  }
}

}  // namespace

void QueryRecord::closeLocked() noexcept {
  if (closed_) return;
  closed_ = true;
  if (query_ == nullptr) return;
  try {
    query_->close();
  } catch (const std::exception& error) {
    logCloseError(error.what());
  } catch (...) {
    logCloseError("unknown error");
  }
  // A separate try, so the query still goes back to its session when closing it threw.
  try {
    if (session_ != nullptr) session_->releaseQuery(query_);
  } catch (const std::exception& error) {
    logCloseError(error.what());
  } catch (...) {
    logCloseError("unknown error");
  }
  query_.reset();
  session_.reset();
}

}  // namespace FENU_Evaluator
