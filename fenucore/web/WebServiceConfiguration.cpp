/*
 * Turns the element tree of a service file into the fields of a web service configuration and
 * writes those fields out as text. Reading reports problems in its returned string and fills
 * fields as it goes, so an error found near the end leaves the earlier fields set. The service
 * type must already be in place before the read, because it is tested first. Two small helpers
 * turn attribute texts into numbers and supply the defaults.
 */
#include "fenucore/web/WebServiceConfiguration.h"

#include <string>

#include "fenucore/util/StringOperations.h"
#include "fenucore/util/XmlTag.h"

namespace FENU_WebService {

namespace {

using kvu::kvuStdString;

int64_t integerAttribute(const FENU_XML_Library::XMLTag& tag, const char* name, int64_t defaultValue) {
  return kvu::toInt64OrDefault(tag.getAttributeRef(name).c_str(), defaultValue);
}

// A count or size: a missing, unreadable or negative value takes the
// default.
uint64_t sizeAttribute(const FENU_XML_Library::XMLTag& tag, const char* name, uint64_t defaultValue) {
  // The fallback of -1 sends a missing or unreadable number down the same path as a negative one.
  // Zero is a value of its own: "0" gives 0, while "-5" gives the default.
  const int64_t value = integerAttribute(tag, name, -1);
  return value < 0 ? defaultValue : static_cast<uint64_t>(value);
}

}  // namespace

kvuStdString WebServiceConfiguration::read(const FENU_XML_Library::XMLTag& root) {
  kvuStdString errors;
  if (type.isNull() || !(type == "WWW")) errors += "Wrong service type!\n";
  const auto www = root.findSubTag("www");
  if (!www) return kvuStdString("WWW service settings are missing!\n");

  for (const auto& [tagName, host] : www->subTags("host")) hosts.insert(host->getAttributeRef("name"));

  if (const auto basedir = www->findSubTag("basedir")) {
    const auto found = basedir->attributes.find(kvuStdString("path"));
    std::string path = found == basedir->attributes.end() ? "/" : found->second.str();
    // An empty path becomes "/" here, and the size test on the next line keeps that single slash.
    // "app/" becomes "/app/" and then "/app".
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    basePath = kvuStdString(std::string_view(path));
  } else {
    basePath = "/";
  }

  // The defaults here differ from the member initializers: an element without attributes gives 4
  // threads and the stack saver on, while no element at all leaves 0 threads and the stack saver
  // off.
  if (const auto evaluators = root.findSubTag("evaluators")) {
    maxThreads = static_cast<int32_t>(integerAttribute(*evaluators, "maxthreads", 4));
    debugMode = integerAttribute(*evaluators, "debugmode", 0) != 0;
    stackSaver = integerAttribute(*evaluators, "stacksaver", 1) != 0;
    stackSizeMiB = static_cast<uint32_t>(integerAttribute(*evaluators, "stacksize", 0));
  }

  // Without the attribute the address keeps its initial loopback value.
  if (const auto bind = www->attributes.find(kvuStdString("bind")); bind != www->attributes.end())
    bindAddress = bind->second;
  if (const auto limitsTag = www->findSubTag("limits")) {
    limits.body = sizeAttribute(*limitsTag, "body", WebLimits::kDefaultBody);
    limits.header = sizeAttribute(*limitsTag, "header", WebLimits::kDefaultHeader);
    limits.parts = sizeAttribute(*limitsTag, "parts", WebLimits::kDefaultParts);
  }
  if (const auto sessions = www->findSubTag("sessions")) {
    sessionIdleSeconds = sizeAttribute(*sessions, "idle", kDefaultSessionIdleSeconds);
    maxSessions = sizeAttribute(*sessions, "max", kDefaultMaxSessions);
  }

  // One element is chosen as a whole. If "www" has a "default" that lacks a MIME type, the root's
  // element is not asked for it.
  auto defaults = www->findSubTag("default");
  if (!defaults) defaults = root.findSubTag("default");
  if (!defaults) {
    errors += "Default service behavior is missing!\n";
    return errors;
  }
  defaultFile = defaults->getAttributeRef("file");
  defaultMimeType = defaults->getAttributeRef("mimetype");
  return errors;
}

kvuStdString WebServiceConfiguration::print(const kvuStdString& prefix) const {
  kvuStdString out;
  const auto line = [&](const char* label, const kvuStdString& value, const char* unit = "") {
    out += prefix;
    out += label;
    out += value;  // a NULL text shows as "Null"
    out += unit;
    out += "\n";
  };
  for (const kvuStdString& host : hosts) line("Host:              ", host);
  line("Base path:         ", basePath);
  line("Default file:      ", defaultFile);
  line("Default MIME type: ", defaultMimeType);
  line("Evaluator options: ", kvuStdString());
  line("    Max threads:      ", kvu::uint32ToString(static_cast<uint32_t>(maxThreads)));
  line("    Debug mode:       ", kvuStdString(debugMode ? "1" : "0"));
  line("    Stack saver mode: ", kvuStdString(stackSaver ? "1" : "0"));
  line("    Stack size      : ", kvu::uintToString(stackSizeMiB), " MiBs");
  line("Bind address:      ", bindAddress);
  line("Body limit:        ", kvu::uintToString(limits.body), " bytes");
  line("Header limit:      ", kvu::uintToString(limits.header), " bytes");
  line("Parts limit:       ", kvu::uintToString(limits.parts));
  line("Session idle time: ", kvu::uintToString(sessionIdleSeconds), " s");
  line("Max sessions:      ", kvu::uintToString(maxSessions));
  return out;
}

}  // namespace FENU_WebService
