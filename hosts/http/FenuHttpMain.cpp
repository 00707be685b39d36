// fenuhttp: serves static files and runs Fenu programs over HTTP.
#include <signal.h>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>

#include <exception>
#include <string>
#include <vector>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/util/Files.h"
#include "hosts/http/FenuHttpServerApp.h"
#include "hosts/http/ServerLog.h"

namespace {

// The directory arguments and the pid file, made absolute now: the daemon
// changes to "/" before the application reads them.
std::string absoluteArgument(const std::string& argument) {
  static const std::string kPidFile = "--pidfile=";
  if (argument.rfind(kPidFile, 0) == 0) {
    const std::string value = argument.substr(kPidFile.size());
    return value.empty() ? argument : kPidFile + kvu::getAbsolutePath(value);
  }
  if (argument.empty() || argument.front() == '-') return argument;
  return kvu::getAbsolutePath(argument);
}

}  // namespace

int main(int argc, char** argv) {
  // The termination signals are blocked before any thread starts, so every
  // thread inherits the mask and waitForTerminationRequest receives them.
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGINT);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGQUIT);
  pthread_sigmask(SIG_BLOCK, &termination, nullptr);
  signal(SIGPIPE, SIG_IGN);

  FENU_Libraries::initHost(FENU_Libraries::HostKind::Http);
  ogm::ExtendableStack::initThread();

  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(i == 0 ? std::string(argv[i]) : absoluteArgument(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  using FENU_LocalHttpServer::FenuHttpServerApp;
  using FENU_LocalHttpServer::ServerLog;
  try {
    Poco::AutoPtr<FenuHttpServerApp> app = new FenuHttpServerApp;
    return app->run(argc, pointers.data());
  } catch (const Poco::Exception& e) {
    ServerLog::instance().writeAndFlush("Exception: " + e.displayText() + "\n");
  } catch (const std::exception& e) {
    ServerLog::instance().writeAndFlush(std::string("Exception: ") + e.what() + "\n");
  } catch (...) {
    ServerLog::instance().writeAndFlush("Unknown exception!\n");
  }
  return FenuHttpServerApp::kExitCannotStart;
}
