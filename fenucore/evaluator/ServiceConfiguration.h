#pragma once

#include <map>
#include <memory>
#include <vector>

#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// What a program run is given: its command-line arguments and the file for
// its console output ("" for the console itself).
struct ProgramConfiguration {
  ProgramConfiguration() : cmdLineArgs{kvu::kvuStdString("aProgram")} {}

  std::vector<kvu::kvuStdString> cmdLineArgs;
  kvu::kvuStdString coutFileName;
};

// The configuration of one service, so far what the service itself reads:
// its name, its "param" settings (service variables) and "envparam"
// settings (process environment), both in name order, and the default
// program configuration. The program reporter is the parent of every
// program context's "Prg" reporter: it is named after the service and
// writes INFO and more important lines.
class ServiceConfiguration {
 public:
  using Settings = std::map<kvu::kvuStdString, kvu::kvuStdString>;

  ServiceConfiguration() : ServiceConfiguration("DefaultSvc") {}
  explicit ServiceConfiguration(kvu::kvuStdString serviceName)
      : name(std::move(serviceName)),
        programReporter_(std::make_unique<kvu::MessageReporter>(name, 0, 4, 3, 4, nullptr, 1)) {}
  virtual ~ServiceConfiguration() = default;
  ServiceConfiguration(const ServiceConfiguration&) = delete;
  ServiceConfiguration& operator=(const ServiceConfiguration&) = delete;

  kvu::MessageReporter& programReporter() const noexcept { return *programReporter_; }

  kvu::kvuStdString name;
  Settings applicationSettings;  // "param"
  Settings environmentSettings;  // "envparam"
  ProgramConfiguration programConfiguration;

 private:
  std::unique_ptr<kvu::MessageReporter> programReporter_;
};

}  // namespace FENU_Evaluator
