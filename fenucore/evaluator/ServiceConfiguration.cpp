/*
 * Builds a service's configuration from defaults, from options or from an XML description, and
 * answers later questions about libraries and search paths from it. Data from a description flows
 * from readServiceFile into readServiceElement, which fills the public fields, resolves three of
 * the directories against serviceFileDirectory and ends with the virtual read. Both search lists
 * are computed from those fields once, on first request, so reading has to be finished before
 * either list is asked for. The text form walks the same fields and closes with the virtual print.
 */
#include "fenucore/evaluator/ServiceConfiguration.h"

#include <utility>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Log.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/XmlParser.h"
#include "fenucore/util/XmlTag.h"

namespace FENU_Evaluator {

namespace {

using kvu::kvuStdString;

// A NULL marker text is printed as "Null".
const kvuStdString& shown(const kvuStdString& text) {
  // Static because the function returns a reference, which has to outlive the call. An empty text
  // that is not NULL comes back unchanged and prints as nothing.
  static const kvuStdString null("Null");
  return text.isNull() ? null : text;
}

kvuStdString text(const std::string& s) { return kvuStdString(std::string_view(s)); }

std::string defaultSystemLibPath() {
  // An unset FENU_PATH and an empty one have the same effect: the system library is then "./lib",
  // relative to the current directory.
  const std::string fenuPath = kvu::getEnv("FENU_PATH");
  return fenuPath.empty() ? kvu::toBackslashes("./lib") : kvu::joinPath(kvu::toBackslashes(fenuPath), "lib");
}

std::unique_ptr<kvu::MessageReporter> newProgramReporter(const kvuStdString& name) {
  return std::make_unique<kvu::MessageReporter>(name, 0, 4, 3, 4, nullptr, 1);
}

// A path attribute with the separators of this platform.
std::string pathAttribute(const FENU_XML_Library::XMLTag& tag, const char* attribute) {
  return kvu::toBackslashes(tag.getAttributeRef(attribute).str());
}

// Inserts (name, value) of every child of that name unless the name is held.
void readPairs(const FENU_XML_Library::XMLTag& parent, const char* childName, ServiceConfiguration::Settings& into) {
  // Values already in the map win over the file, and among children with the same name the first
  // one wins.
  for (const auto& [tagName, child] : parent.subTags(childName))
    into.emplace(child->getAttributeRef("name"), child->getAttributeRef("value"));
}

void describeEntries(kvuStdString& out, const kvuStdString& prefix, const ServiceConfiguration::Settings& entries) {
  for (const auto& [key, value] : entries) out += prefix + "    " + shown(key) + " = " + shown(value) + "\n";
}

}  // namespace

kvuStdString ProgramConfiguration::describe(const kvuStdString& prefix) const {
  kvuStdString out = prefix + "CoutFileName: " + shown(coutFileName) + "\n";
  out += prefix + "CmdLineArgs: \n";
  for (std::size_t i = 0; i < cmdLineArgs.size(); ++i)
    out += prefix + "    " + kvu::uintToString(i) + " : " + shown(cmdLineArgs[i]) + "\n";
  return out;
}

// The reporter is made from the member name, since the parameter has been moved from by then. This
// relies on name being declared before programReporter_ in the class, as members are initialised
// in declaration order.
ServiceConfiguration::ServiceConfiguration(kvuStdString serviceName)
    : name(std::move(serviceName)),
      rootPath("."),
      serviceLibPath(kvu::toBackslashes("./lib")),
      systemLibPath(defaultSystemLibPath()),
      workPath("."),
      programReporter_(newProgramReporter(name)) {}

// The directories are stored as given, with no separator conversion and no resolvePath, and no
// "dbDriver" is filled in; those steps belong to readServiceElement.
ServiceConfiguration::ServiceConfiguration(kvuStdString serviceName, std::string rootDirectory,
                                           std::string workDirectory, std::string serviceLibDirectory,
                                           std::string systemLibDirectory, Libraries libraries,
                                           ProgramConfiguration program, DbParams databaseParameters)
    : name(std::move(serviceName)),
      rootPath(std::move(rootDirectory)),
      serviceLibPath(std::move(serviceLibDirectory)),
      systemLibPath(std::move(systemLibDirectory)),
      workPath(std::move(workDirectory)),
      parametrizedLibraries(std::move(libraries)),
      programConfiguration(std::move(program)),
      dbParams(std::move(databaseParameters)),
      programReporter_(newProgramReporter(name)) {}

bool ServiceConfiguration::readServiceFile(const kvuStdString& path) {
  const std::string filePath = kvu::toBackslashes(path.str());
  FENU_XML_Library::CaseInsensitiveXMLParser parser;
  const std::unique_ptr<FENU_XML_Library::XMLTag> root = parser.parseFile(filePath.c_str());
  // The parser answers the tree read up to a syntax error: a malformed file
  // is refused like a missing one.
  if (root == nullptr || parser.errorCode() != FENU_XML_Library::XMLParser::kNoError) return false;
  if (root->name.isNull() || !(root->name == "fenuservice")) return false;
  // Has to be set before readServiceElement, whose resolvePath calls use it as the base. A refused
  // file returns earlier and so leaves the configuration untouched.
  serviceFileDirectory = kvu::getDirectoryPart(filePath, '/');
  return readServiceElement(*root);
}

// Fields are assigned as they are read, so after a false result the object holds a mix of new
// values and whatever was there before.
bool ServiceConfiguration::readServiceElement(const FENU_XML_Library::XMLTag& root) {
  kvuStdString errors;
  name = root.getAttributeRef("name");
  type = root.getAttribute("type", "WWW");
  description = root.getAttributeRef("description");
  if (name.empty()) errors += "Service name is missing!\n";

  // Root and both library directories become absolute, and an empty one becomes the base directory
  // itself. The working and log paths only have their separators converted, so a relative one
  // stays relative.
  if (const auto directories = root.findSubTag("directories")) {
    rootPath = pathAttribute(*directories, "serviceroot");
    resolvePath(rootPath);
    serviceLibPath = pathAttribute(*directories, "servicelib");
    resolvePath(serviceLibPath);
    systemLibPath = pathAttribute(*directories, "systemlib");
    resolvePath(systemLibPath);
    workPath = pathAttribute(*directories, "workingpath");
    logPath = pathAttribute(*directories, "servicelogpath");
  } else {
    errors += "Service directories settings are missing!\n";
  }

  if (const auto database = root.findSubTag("database")) {
    dbParams["dbDriver"] = database->getAttributeRef("driver");
    dbParams["dbAlias"] = database->getAttributeRef("alias");
    dbParams["dbUser"] = database->getAttributeRef("username");
    dbParams["dbPassword"] = database->getAttributeRef("password");
  }
  // Runs with or without a database element and looks at the merged parameters, so an alias set
  // earlier through the constructor counts too. With no driver, alias "sales" gives "Odbc" and an
  // empty or absent alias gives "None".
  if (getDbParameter(dbParams, "dbDriver").empty())
    dbParams["dbDriver"] = getDbParameter(dbParams, "dbAlias").empty() ? "None" : "Odbc";

  // emplace keeps the first file registered under a name, whereas the database entries above
  // replace earlier ones.
  for (const auto& [tagName, library] : root.subTags("library"))
    parametrizedLibraries.emplace(library->getAttributeRef("name"), library->getAttributeRef("file").str());

  if (const auto parameters = root.findSubTag("parameters")) {
    readPairs(*parameters, "param", applicationSettings);
    readPairs(*parameters, "envparam", environmentSettings);
  }

  // Only a fallback: a log path given under directories takes precedence.
  if (const auto debug = root.findSubTag("debug"); debug && logPath.empty())
    logPath = pathAttribute(*debug, "servicelogpath");

  // The type-specific part comes last, so an override of read finds the common fields already
  // filled. Its text joins the same error text and so decides the result as well.
  errors += shown(read(root));
  if (errors.empty()) return true;
  kvu::log(1, "", errors.str(), kvu::kLogShowLevel | kvu::kLogShowTime);
  // insert_or_assign, because a "param" called "errormsg" or the text of an earlier failed read
  // may already hold the key and must give way.
  applicationSettings.insert_or_assign(kvuStdString("errormsg"), errors);
  return false;
}

void ServiceConfiguration::resolvePath(std::string& path) const {
  // An absolute path returns before normalisation, so any ".." in it is kept.
  if (kvu::isDriveRooted(path)) return;
  std::string base = serviceFileDirectory;
  // A service file named by a relative path still gives absolute paths.
  if (!kvu::isDriveRooted(base)) {
    // With current directory "/srv", service directory "conf" and path "../lib", the base becomes
    // "/srv/conf" and the result is "/srv/lib".
    std::string current = kvu::getCurrentDirectory();
    base = base.empty() ? current : kvu::appendPath(current, base);
  }
  // An empty path is the base itself, without a trailing separator.
  if (!path.empty()) kvu::appendPath(base, path);
  path = std::move(base);
  kvu::normalizePath(path);
}

const std::vector<std::string>& ServiceConfiguration::moduleSearchPath() const {
  // The list is a snapshot: later changes to rootPath or workPath do not reach it. After call_once
  // nothing writes to it, so threads can share the returned reference without a lock.
  std::call_once(moduleSearchPathOnce_, [this] { moduleSearchPathList_ = {".", rootPath, workPath, ":ref:"}; });
  return moduleSearchPathList_;
}

const std::vector<std::string>& ServiceConfiguration::librarySearchPath() const {
  // Also a snapshot of the path fields at the first call. Entries may repeat: with the default
  // paths, serviceLibPath and rootPath/lib name the same directory.
  std::call_once(librarySearchPathOnce_, [this] {
    const std::string moduleDirectory = kvu::getDirectoryPart(kvu::getModuleFilePath(), '/');
    librarySearchPathList_ = {
        ":ref:",
        kvu::toBackslashes(":ref:/lib"),
        moduleDirectory,
        kvu::joinPath(moduleDirectory, "lib"),
        kvu::joinPath(kvu::joinPath(moduleDirectory, ".."), "lib"),
        serviceLibPath,
        kvu::joinPath(rootPath, "lib"),
        workPath,
        kvu::joinPath(workPath, "lib"),
        systemLibPath,
    };
  });
  return librarySearchPathList_;
}

std::string ServiceConfiguration::findLibraryFile(const kvuStdString& libraryName) const {
  // The file was stored as written, so separators are converted here, but the path is not resolved
  // against the service file's directory.
  const auto found = parametrizedLibraries.find(libraryName);
  return found == parametrizedLibraries.end() ? std::string() : kvu::toBackslashes(found->second);
}

kvuStdString ServiceConfiguration::describe(const kvuStdString& prefix) const {
  const kvuStdString& p = prefix;
  kvuStdString out = p + "SvcName:       " + shown(name) + "\n";
  out += p + "SvcType:       " + shown(type) + "\n";
  out += p + "SvcDesc:       " + shown(description) + "\n\n";
  out += p + "SvcRootPath:   " + text(rootPath) + "\n";
  out += p + "SvcWorkPath:   " + text(workPath) + "\n";
  out += p + "SvcLibPath:    " + text(serviceLibPath) + "\n";
  out += p + "SystemLibPath: " + text(systemLibPath) + "\n\n";
  out += p + "Default Program Configuration: \n";
  out += programConfiguration.describe(p + "    ");

  out += p + "\nParametrizedLibraries: \n";
  for (const auto& [library, file] : parametrizedLibraries) out += p + "    " + shown(library) + " = " + text(file) + "\n";

  out += p + "\nDatabase Configuration: \n";
  const kvuStdString q = p + "    ";
  out += q + "DbParams: \n";
  // The mask has a fixed length, so the output does not show how long the password is or whether
  // it is empty.
  for (const auto& [key, value] : dbParams)
    out += q + "    " + shown(key) + " = " + (key == "dbPassword" ? kvuStdString("********") : shown(value)) + "\n";

  out += p + "\nApplicationSettings: \n";
  describeEntries(out, p, applicationSettings);
  out += p + "EnvironmentSettings: \n";
  describeEntries(out, p, environmentSettings);

  // The heading is printed only when the subclass has something to show.
  const kvuStdString specific = print(p + "    ");
  if (!specific.empty()) out += kvuStdString("\nSpecific Service Configuration: \n") + shown(specific);
  return out;
}

kvuStdString ServiceConfiguration::read(const FENU_XML_Library::XMLTag&) { return kvuStdString(); }

kvuStdString ServiceConfiguration::print(const kvuStdString&) const { return kvuStdString(); }

kvuStdString getDbParameter(const ServiceConfiguration::DbParams& parameters, const kvuStdString& key) {
  // find instead of operator[] works on a const map and adds no empty entry, so asking for an
  // absent key does not make it appear in describe.
  const auto found = parameters.find(key);
  return found == parameters.end() ? kvuStdString() : found->second;
}

}  // namespace FENU_Evaluator
