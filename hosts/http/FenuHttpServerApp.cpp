/*
 * Takes the server process from its command-line argument to its exit code. The main method
 * settles the work directory and the configuration file, opens the log, creates and registers the
 * service, then starts the server and blocks until a termination request. The steps depend on
 * their order: paths are made absolute before the directory changes, and service_ must be set
 * before startServer reads the bind address, port and limits from it. Failures before the log
 * opens go to the standard error stream, later ones to the log.
 */
#include "hosts/http/FenuHttpServerApp.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "fenucore/util/Files.h"
#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "hosts/http/LocalRequestHandler.h"
#include "hosts/http/ServerLog.h"

namespace FENU_LocalHttpServer {

namespace {

using FENU_WebService::WebServiceConfiguration;
using FENU_WebService::WebServiceRegistry;
using kvu::kvuStdString;

constexpr const char* kRule = "-------------------------------------------------------------\n";
constexpr const char* kSeparatedRule = "\n-------------------------------------------------------------\n";
constexpr uint16_t kDefaultPort = 4619;

constexpr const char* kUsage =
    "Usage: \n    fenuhttp [ <dirname> | <filename> ] \n\n1. If <dirname> is specified, it is set as the "
    "application's working \n   directory and the 'www.fsvc' configuration file is searched for \n   and opend in "
    "it.\n2. If <filename> is specified, it is used as the configuration file. \n   Its directory is used as the "
    "working directory. \n3. If no argument is specified, the current working directory is used \n   and the "
    "configuration file 'www.fsvc' is opened in that directory. \n";

// Lets main split an argument written with backslashes at '/'.
std::string withSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

void printUsageError(const std::string& message) {
  std::cerr << "ERROR: " << message << "\n" << std::flush;
  std::cerr << kUsage << std::flush;
}

// Only the start of the name is compared, so "localhost.test:81" gives 81 as well. The mask keeps
// the low 16 bits: "localhost:70000" gives 70000 - 65536 = 4464.
uint16_t configuredPort(const WebServiceConfiguration& configuration) {
  for (const kvuStdString& host : configuration.hosts) {
    const std::string_view name = host.view();
    if (name.size() < 9 || (name.substr(0, 9) != "localhost" && name.substr(0, 9) != "127.0.0.1")) continue;
    const std::size_t colon = name.find(':');
    // A local name without a port does not settle the matter; a later host may still give one.
    if (colon == std::string_view::npos) continue;
    const std::string number(name.substr(colon + 1));
    return static_cast<uint16_t>(kvu::toInt64OrDefault(number.c_str(), kDefaultPort) & 0xFFFF);
  }
  return kDefaultPort;
}

// The caller takes over the new object; startServer passes it straight to the server, which holds
// it in a counted pointer.
Poco::Net::HTTPServerParams* newServerParams() {
  auto* params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(64);
  // Together with the thread limit this caps the open connections at 64 + 256 = 320; the server
  // closes further ones as soon as it has accepted them.
  params->setMaxQueued(256);
  params->setKeepAlive(true);
  params->setKeepAliveTimeout(Poco::Timespan(10, 0));
  params->setTimeout(Poco::Timespan(15, 0));
  return params;
}

FenuHttpServerApp::FenuHttpServerApp() = default;

// Members are destroyed in reverse order of declaration, so server_, whose destructor waits for
// its workers, is gone before threads_, the pool they run on.
FenuHttpServerApp::~FenuHttpServerApp() = default;

int FenuHttpServerApp::main(const std::vector<std::string>& args) {
  const std::string startDirectory = kvu::getCurrentDirectory();
  std::string workDirectory = ".";
  std::string configurationPath = kvu::joinPath(workDirectory, "www.fsvc");
  bool fileArgument = false;
  if (!args.empty()) {
    const std::string argument = withSlashes(args.front());
    // An argument that names no existing file is taken as a directory, even if nothing exists
    // there; the directory check below then ends the run.
    if (kvu::fileExists(argument.c_str())) {
      configurationPath = argument;
      workDirectory = kvu::getDirectoryPart(argument, '/');
      fileArgument = true;
    } else {
      workDirectory = argument;
      configurationPath = kvu::joinPath(argument, "www.fsvc");
    }
  }
  workDirectory = kvu::getAbsolutePath(workDirectory);
  configurationPath = kvu::getAbsolutePath(configurationPath);

  // Picks the wording by whether a file was named and returns kExitConfig either way. The number
  // in brackets tells which check failed.
  const auto fail = [fileArgument](const char* specified, const char* current) {
    printUsageError(fileArgument ? specified : current);
    return kExitConfig;
  };
  if (!kvu::directoryExists(workDirectory.c_str()))
    return fail("The specified directory does not exist! [0x01]", "Current working directory cannot be used! [0x01]");
  if (!kvu::fileExists(configurationPath.c_str()))
    return fail("The specified configuration file does not exist! [0x02]",
                "Configuration file `www.fsvc` not found! [0x02]");
  auto configuration = std::make_unique<WebServiceConfiguration>();
  if (!configuration->readServiceFile(kvuStdString(std::string_view(configurationPath))))
    return fail("The specified directory does not exist! [0x03]", "Current working directory cannot be used! [0x03]");

  const std::string logDirectory = configuration->logPath.empty() ? "." : configuration->logPath;
  const std::string logPath =
      kvu::joinPath(logDirectory, withSlashes("fenuhttp_" + localTimeText("%Y-%m-%d-%H-%M-%S") + ".log"));
  // Comes before the log is opened, so a relative log path, such as the "." used when none is
  // configured, is resolved against the work directory.
  kvu::changeDirectory(workDirectory);
  ServerLog& log = ServerLog::instance();
  log.open(logPath);
  log.write("Working dir:    " + workDirectory + "\n");

  int exitCode = 0;
  // An exception from here on becomes kExitCannotStart instead of leaving main, so the log is
  // still flushed and the start directory restored.
  try {
    // release empties configuration, so from here the settings are reached through service_.
    service_ = FENU_WebService::WebService::create(configuration.release());
    WebServiceRegistry::instance().addService(service_);
    startServer();
    // startServer returns once the threads are running; this call is what keeps the process
    // serving.
    waitForTerminationRequest();
    stopServer();
  } catch (const Poco::Exception& e) {
    log.write("Exception: " + e.displayText() + "\n");
    exitCode = kExitCannotStart;
  } catch (const std::exception& e) {
    log.write(std::string("Exception: ") + e.what() + "\n");
    exitCode = kExitCannotStart;
  } catch (...) {
    log.write("Unknown exception!\n");
    exitCode = kExitCannotStart;
  }
  log.flush();
  kvu::changeDirectory(startDirectory);
  return exitCode;
}

void FenuHttpServerApp::startServer() {
  ServerLog& log = ServerLog::instance();
  const kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
  // Written before the bind, so the log lists the services even when the port turns out to be
  // taken.
  log.write(std::string(kRule) + module.getModuleName() + " " + module.version.versionWithBuild + kSeparatedRule +
            module.getBanner() + kSeparatedRule + WebServiceRegistry::instance().print().str() + kSeparatedRule);

  const WebServiceConfiguration& configuration = service_->webConfiguration();
  const uint16_t port = configuredPort(configuration);
  const std::string bind = configuration.bindAddress.str();
  // Bound without SO_REUSEPORT, so a second server on the port fails
  // instead of sharing it.
  Poco::Net::ServerSocket socket;
  // The true allows address reuse, so a restart can bind while connections of the previous run are
  // still in TIME_WAIT.
  socket.bind(Poco::Net::SocketAddress(bind, port), true, false);
  socket.listen(256);
  // The upper limit equals setMaxThreads in newServerParams: each worker occupies one pool thread,
  // so a smaller pool could not hold all the workers the server may start.
  threads_ = std::make_unique<Poco::ThreadPool>(2, 64);
  server_ = std::make_unique<LocalHttpServer>(new LocalFenuHttpRequestHandlerFactory(configuration.limits), *threads_,
                                              socket, newServerParams());
  server_->start();
  const std::string shown = bind == "127.0.0.1" ? "localhost" : bind;
  // The port is asked of the bound socket, so with a configured port of 0 the log shows the one
  // the system chose.
  log.writeAndFlush("Started. Host address: \"" + shown + ":" + std::to_string(server_->port()) + "\" : " +
                    requestTimestamp() + "\n");
}

void FenuHttpServerApp::stopServer() {
  ServerLog::instance().writeAndFlush("\n\nTerminating...\n");
  // Shuts the open connections and waits for the accepting thread, but not for workers still in a
  // request; the server's destructor waits for those.
  if (server_) server_->stopAll();
}

}  // namespace FENU_LocalHttpServer
