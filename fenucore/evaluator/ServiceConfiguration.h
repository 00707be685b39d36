#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_XML_Library {
class XMLTag;
}

namespace FENU_Evaluator {

// What a program run is given: its command-line arguments and the file for
// its console output ("" for the console itself).
struct ProgramConfiguration {
  ProgramConfiguration() : cmdLineArgs{kvu::kvuStdString("aProgram")} {}

  // "CoutFileName: ...", "CmdLineArgs: " and one "    i : argument" line per
  // argument, each line after prefix.
  kvu::kvuStdString describe(const kvu::kvuStdString& prefix) const;

  std::vector<kvu::kvuStdString> cmdLineArgs;
  kvu::kvuStdString coutFileName;
};

// The configuration of one service: its name, type and description, the
// directories it works in, the parameters of its database sessions, the
// parametrized libraries it offers, free settings ("param": service
// variables; "envparam": process environment) and the default program
// configuration. It is built from options (the full constructor) or read
// from a service description file ("www.fsvc") before the service starts,
// and only read afterwards. The program reporter is the parent of every
// program context's "Prg" reporter: it is named after the service and
// writes INFO and more important lines.
//
// A subclass reads and prints the part of the file that depends on the
// service type through read and print.
class ServiceConfiguration {
 public:
  using Settings = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  using Libraries = std::map<kvu::kvuStdString, std::string>;
  // "dbDriver", "dbAlias", "dbUser", "dbPassword".
  using DbParams = std::map<kvu::kvuStdString, kvu::kvuStdString>;

  // The defaults: "." as root and working directory, "./lib" as service
  // library, "./lib" or $FENU_PATH/lib as system library, one program
  // argument "aProgram".
  ServiceConfiguration() : ServiceConfiguration("DefaultSvc") {}
  // The defaults under another name.
  explicit ServiceConfiguration(kvu::kvuStdString serviceName);
  // Every argument is taken as the field of its name; type, description,
  // logPath and serviceFileDirectory stay empty.
  ServiceConfiguration(kvu::kvuStdString serviceName, std::string rootDirectory, std::string workDirectory,
                       std::string serviceLibDirectory, std::string systemLibDirectory, Libraries libraries,
                       ProgramConfiguration program, DbParams databaseParameters);
  virtual ~ServiceConfiguration() = default;
  ServiceConfiguration(const ServiceConfiguration&) = delete;
  ServiceConfiguration& operator=(const ServiceConfiguration&) = delete;

  // Reads a service description file into this configuration. False, with
  // nothing logged, when the file is missing, malformed or its root is not
  // "fenuservice"; otherwise readServiceElement's result.
  bool readServiceFile(const kvu::kvuStdString& path);
  // Reads the root element. Every problem adds one line to an error text;
  // reading goes on after one. A non-empty error text is logged once at
  // ERROR on the default channel, stored as applicationSettings["errormsg"]
  // and gives false.
  bool readServiceElement(const FENU_XML_Library::XMLTag& root);

  // An absolute path stays as it is; a relative one is joined to the
  // service file's directory (the current directory when no file was read)
  // and normalised.
  void resolvePath(std::string& path) const;

  // ".", rootPath, workPath, ":ref:" (the directory of the referring
  // module). Built on the first call, on whichever thread comes first.
  const std::vector<std::string>& moduleSearchPath() const;
  // ":ref:", ":ref:/lib", this code's module directory D, D/lib, D/../lib,
  // serviceLibPath, rootPath/lib, workPath, workPath/lib, systemLibPath.
  // Built on the first call; nothing is checked on disk.
  const std::vector<std::string>& librarySearchPath() const;

  // The file configured for a parametrized library, '\' turned into '/';
  // "" when the name is not configured.
  std::string findLibraryFile(const kvu::kvuStdString& libraryName) const;

  // The whole configuration as text, each line after prefix. The database
  // password is shown as "********".
  kvu::kvuStdString describe(const kvu::kvuStdString& prefix) const;

  kvu::MessageReporter& programReporter() const noexcept { return *programReporter_; }

  kvu::kvuStdString name;
  kvu::kvuStdString type;
  kvu::kvuStdString description;
  std::string serviceFileDirectory;  // "" until a file is read
  std::string rootPath;
  std::string serviceLibPath;
  std::string systemLibPath;
  std::string workPath;
  std::string logPath;  // "": the host chooses
  Settings applicationSettings;  // "param", and "errormsg" after a failed read
  Settings environmentSettings;  // "envparam"
  Libraries parametrizedLibraries;
  ProgramConfiguration programConfiguration;
  DbParams dbParams;

 
  // The type-specific part of the file: one error line per problem, each
  // ending in "!\n"; "" when all is well.
  virtual kvu::kvuStdString read(const FENU_XML_Library::XMLTag& root);
  // The type-specific settings, each line after prefix; "" for none.
  virtual kvu::kvuStdString print(const kvu::kvuStdString& prefix) const;

 private:
  mutable std::once_flag moduleSearchPathOnce_;
  mutable std::once_flag librarySearchPathOnce_;
  mutable std::vector<std::string> moduleSearchPathList_;
  mutable std::vector<std::string> librarySearchPathList_;
  std::unique_ptr<kvu::MessageReporter> programReporter_;
};

// The value under key, or "" when the key is absent.
kvu::kvuStdString getDbParameter(const ServiceConfiguration::DbParams& parameters, const kvu::kvuStdString& key);

}  // namespace FENU_Evaluator
