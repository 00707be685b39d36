// The WWW part of www.fsvc: its elements, defaults and errors, the settings
// the hosts add, and its printed form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "fenucore/util/tests/ScratchDirectory.h"
#include "fenucore/web/WebServiceConfiguration.h"

namespace {

using FENU_WebService::WebServiceConfiguration;

// Each test writes a real file into a scratch directory and has it read through readServiceFile,
// so the XML reading is tested together with the settings.
class WwwConfiguration : public fenu_test::ScratchDirectory {
 protected:
  // Reads a www.fsvc of the type with the elements after "directories";
  // ok tells whether the read succeeded.
  std::unique_ptr<WebServiceConfiguration> read(const std::string& elements, bool& ok,
                                                const std::string& type = "WWW") {
    // The elements become children of the root element. A test therefore passes www and its
    // sibling evaluators in one text, one after the other.
    writeFile("www.fsvc", "<fenuservice name=\"S\" type=\"" + type + "\">\n<directories serviceroot=\"\"/>\n" +
                              elements + "</fenuservice>\n");
    // The configuration is returned after a failed read too, because the error texts are kept in
    // it.
    auto configuration = std::make_unique<WebServiceConfiguration>();
    ok = configuration->readServiceFile(kvu::kvuStdString(std::string_view(path("www.fsvc"))));
    return configuration;
  }
  // Reading errors are collected under "errormsg" in the application settings. A missing entry
  // gives "", which the tests take to mean that there was no error.
  static std::string errors(const WebServiceConfiguration& configuration) {
    const auto found = configuration.applicationSettings.find(kvu::kvuStdString("errormsg"));
    return found == configuration.applicationSettings.end() ? "" : found->second.str();
  }
};

// A char array, so it needs a std::string on one side wherever it is joined to a literal with +.
// That is why several cases wrap it.
const char kDefault[] = "<default file=\"index.fenu\" mimetype=\"text/html\"/>";

// Gives the least www element the tests build on, with one host named h. The attributes are pasted
// directly after the tag name, so they must begin with a space, as in " bind=...".
std::string www(const std::string& inside, const std::string& attributes = "") {
  return "<www" + attributes + "><host name=\"h\"/>" + inside + "</www>\n";
}

TEST_F(WwwConfiguration, FilesAndWhatTheyGive) {
  using Check = std::function<void(const WebServiceConfiguration&)>;
  struct Case {
    const char* what;
    std::string elements;
    std::string type;
    // An expected error text also tells that the read must fail. Each message ends with a line
    // break.
    std::string errors;  // "" when the file reads
    Check check;
  };
  // For the cases that fail, where the error text is all there is to compare.
  const Check none = [](const WebServiceConfiguration&) {};
  // An absent evaluators element and an empty one differ: without it there are 0 threads and no
  // stack saver, with it 4 threads and the stack saver on. The default element may stand inside
  // www or directly in the root element.
  const Case cases[] = {
      {"no www element, whatever the type", kDefault, "CLI", "WWW service settings are missing!\n", none},
      {"a wrong type", www(kDefault), "CLI", "Wrong service type!\n", none},
      {"no default element", www(""), "WWW", "Default service behavior is missing!\n", none},
      {"a default in the root element", www("") + "<default file=\"root.fenu\"/>", "WWW", "",
       [](const WebServiceConfiguration& c) {
         EXPECT_EQ(c.defaultFile.str(), "root.fenu");
         EXPECT_EQ(c.defaultMimeType.str(), "");
       }},
      {"defaults everywhere", www(kDefault), "WWW", "",
       [](const WebServiceConfiguration& c) {
         EXPECT_EQ(c.basePath.str(), "/");
         EXPECT_EQ(c.defaultMimeType.str(), "text/html");
         EXPECT_EQ(c.maxThreads, 0);
         EXPECT_FALSE(c.debugMode);
         EXPECT_FALSE(c.stackSaver);
         EXPECT_EQ(c.stackSizeMiB, 0u);
         EXPECT_EQ(c.bindAddress.str(), "127.0.0.1");
         // 16u << 20 is 16777216 and 32u << 10 is 32768, the byte counts that the printed form
         // below shows.
         EXPECT_EQ(c.limits.body, 16u << 20);
         EXPECT_EQ(c.limits.header, 32u << 10);
         EXPECT_EQ(c.limits.parts, 1000u);
         EXPECT_EQ(c.sessionIdleSeconds, 1800u);
         EXPECT_EQ(c.maxSessions, 10000u);
       }},
      {"an evaluators element without attributes", www(kDefault) + "<evaluators/>", "WWW", "",
       [](const WebServiceConfiguration& c) {
         EXPECT_EQ(c.maxThreads, 4);
         EXPECT_FALSE(c.debugMode);
         EXPECT_TRUE(c.stackSaver);
         EXPECT_EQ(c.stackSizeMiB, 0u);
       }},
      {"evaluator texts", www(kDefault) + "<evaluators maxthreads=\"8x\" debugmode=\"true\" stacksize=\"-1\"/>", "WWW",
       "",
       [](const WebServiceConfiguration& c) {
         // The number is read from the leading digits, so "8x" gives 8 and the rest is ignored.
         EXPECT_EQ(c.maxThreads, 8);
         // The text "true" does not switch the debug mode on.
         EXPECT_FALSE(c.debugMode);
         // The stack size is unsigned, so -1 wraps around to 4294967295, the largest 32-bit value.
         EXPECT_EQ(c.stackSizeMiB, 4294967295u);
       }},
      {"hosts are a set",
       "<www><host name=\"b\"/><host name=\"a\"/><host name=\"b\"/><host/>" + std::string(kDefault) + "</www>", "WWW",
       "",
       [](const WebServiceConfiguration& c) {
         // The name b is listed twice and kept once. The host element without a name adds the
         // empty string.
         EXPECT_EQ(c.hosts, (std::set<kvu::kvuStdString>{"", "a", "b"}));
       }},
      {"the host settings",
       www(kDefault + std::string("<limits body=\"100\" header=\"200\" parts=\"3\"/>"
                                  "<sessions idle=\"5\" max=\"7\"/>"),
           " bind=\"0.0.0.0\""),
       "WWW", "",
       [](const WebServiceConfiguration& c) {
         EXPECT_EQ(c.bindAddress.str(), "0.0.0.0");
         EXPECT_EQ(c.limits.body, 100u);
         EXPECT_EQ(c.limits.header, 200u);
         EXPECT_EQ(c.limits.parts, 3u);
         EXPECT_EQ(c.sessionIdleSeconds, 5u);
         EXPECT_EQ(c.maxSessions, 7u);
       }},
      {"host settings that cannot be read",
       www(kDefault + std::string("<limits body=\"-1\" header=\"x\"/><sessions idle=\"\" max=\"0\"/>")), "WWW", "",
       [](const WebServiceConfiguration& c) {
         // Unlike the stack size, a limit of "-1" does not wrap around: it counts as unreadable
         // and the default stays, as it does for "x", for an empty text and for a missing
         // attribute.
         EXPECT_EQ(c.limits.body, 16u << 20);
         EXPECT_EQ(c.limits.header, 32u << 10);
         EXPECT_EQ(c.limits.parts, 1000u);
         EXPECT_EQ(c.sessionIdleSeconds, 1800u);
         // A zero is a readable number, so it replaces the default of 10000.
         EXPECT_EQ(c.maxSessions, 0u);
       }},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const auto configuration = read(c.elements, ok, c.type);
    // The read must succeed exactly when the case expects no error text.
    EXPECT_EQ(ok, c.errors.empty()) << c.what;
    EXPECT_EQ(errors(*configuration), c.errors) << c.what;
    c.check(*configuration);
  }
}

// A missing slash is put in front and one slash is taken off the end, but not more than one:
// "app/" becomes "/app", while "/a/b//" becomes "/a/b/". An empty or missing path gives "/", and a
// path that is just "/" keeps its slash.
TEST_F(WwwConfiguration, TheBasePathStartsWithASlashAndEndsWithout) {
  const std::pair<const char*, const char*> cases[] = {
      {"<basedir path=\"app/\"/>", "/app"},   {"<basedir path=\"/\"/>", "/"},
      {"<basedir path=\"//\"/>", "/"},        {"<basedir/>", "/"},
      {"<basedir path=\"\"/>", "/"},          {"", "/"},
      {"<basedir path=\"/a/b//\"/>", "/a/b/"}};
  for (const auto& [element, basePath] : cases) {
    bool ok = false;
    // The basedir element goes in front of the default element, without which the read would fail.
    const auto configuration = read(www(element + std::string(kDefault)), ok);
    EXPECT_TRUE(ok) << element;
    EXPECT_EQ(configuration->basePath.str(), basePath) << element;
  }
}

TEST_F(WwwConfiguration, PrintedLines) {
  bool ok = false;
  // The values are chosen to show conversions and defaults side by side: a base path without its
  // slash, a negative thread count, and a sessions element that gives idle but not max.
  const auto configuration =
      read("<www bind=\"::1\"><host name=\"localhost:4619\"/><host name=\"127.0.0.1:4619\"/><basedir path=\"app\"/>" +
               std::string(kDefault) + "<sessions idle=\"60\"/></www><evaluators maxthreads=\"-2\" stacksize=\"64\"/>",
           ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(configuration->print("  ").str(),
            "  Host:              127.0.0.1:4619\n"
            "  Host:              localhost:4619\n"
            "  Base path:         /app\n"
            "  Default file:      index.fenu\n"
            "  Default MIME type: text/html\n"
            "  Evaluator options: \n"
            "      Max threads:      4294967294\n"
            "      Debug mode:       0\n"
            "      Stack saver mode: 1\n"
            "      Stack size      : 64 MiBs\n"
            "  Bind address:      ::1\n"
            "  Body limit:        16777216 bytes\n"
            "  Header limit:      32768 bytes\n"
            "  Parts limit:       1000\n"
            "  Session idle time: 60 s\n"
            "  Max sessions:      10000\n");
  // The full description contains the same lines under a heading of their own, indented by four
  // spaces although the argument is empty.
  const std::string described = configuration->describe("").str();
  EXPECT_NE(described.find("\nSpecific Service Configuration: \n    Host:              127.0.0.1:4619\n"),
            std::string::npos)
      << described;
}

}  // namespace
