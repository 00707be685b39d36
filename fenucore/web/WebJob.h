#pragma once

#include "fenucore/interpreter/InterpreterJob.h"
#include "fenucore/interpreter/InterpreterJobOptions.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebResponse.h"

namespace FENU_WebService {

class WebService;

// "__FenuWebSessionCookie__": the cookie that carries a browser's session
// id.
const kvu::kvuStdString& sessionCookieName();

// The options of a web job: a plain program run (read, build, evaluate,
// output, finish) of the request's program file.
class WebJobOptions : public FENU_Interpreter::InterpreterJobOptions {
 public:
  // programPath: the request's filePath.
  explicit WebJobOptions(const kvu::kvuStdString& programPath);
};

// One HTTP request as a program run, on the host's thread that asked for
// it. It finds the browser's session by its cookie (or makes one) and sets
// the cookie again, HttpOnly; fills the program context's form and server
// variables from the request; runs the phases on the request's program
// file; and answers with the result, in the default MIME type when the
// result names none. A failed or missing
// phase, or a failure of the job's own steps, answers status 500 with the
// job's messages as text/plain. The job owns neither request nor response.
class WebJob : public FENU_Interpreter::InterpreterJob {
 public:
  ~WebJob() override;

  void run() override;

 protected:
  WebJob(WebService& service, WebRequest& request, WebResponse& response);

 private:
  // The request's file path is asked for once: a host works it out from the
  // URI on every call.
  WebJob(WebService& service, WebRequest& request, WebResponse& response, const kvu::kvuStdString& programPath);
  WebService& webService() const noexcept;
  // Status 500 with the messages.
  void answerFailure();

  WebRequest& request_;
  WebResponse& response_;
};

}  // namespace FENU_WebService
