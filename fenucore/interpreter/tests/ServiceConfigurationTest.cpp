/*
 * Checks how a service description file becomes a configuration, and how a configuration resolves
 * paths, lists its search directories and prints itself. The file tests write XML into a scratch
 * directory, read it into a ServiceConfiguration, flatten the result to one line and compare that
 * with the expected text. Error messages are observed through the Default log channel, by
 * comparing its text before and after a read. The other tests fill a configuration directly; where
 * the system library path matters, the FENU_PATH environment variable is pinned for the scope.
 */
#include "fenucore/evaluator/ServiceConfiguration.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using FENU_Evaluator::ServiceConfiguration;
using kvu::kvuStdString;

// The Default channel's text so far.
std::string defaultLog() {
  const std::string file = fenu_test::channelFile("Default");
  // An empty file name counts as an empty log, so a caller can take the text before anything was
  // logged and later cut it off by its length.
  return file.empty() ? std::string() : fenu_test::readWholeFile(file);
}

std::string entries(const ServiceConfiguration::Settings& map) {
  std::string out;
  // The comma goes in front of an entry only when something is already there: a=1 and b=2 give
  // "a=1,b=2", and an empty map gives an empty string.
  for (const auto& [key, value] : map) out += (out.empty() ? "" : ",") + key.str() + "=" + value.str();
  return out;
}

// What a file read sets, in one line; the scratch directory reads as "$D".
std::string summary(const ServiceConfiguration& c, const std::string& dir) {
  std::string out = "name=" + c.name.str() + " type=" + c.type.str() + " root=" + c.rootPath +
                    " lib=" + c.serviceLibPath + " work=" + c.workPath + " log=" + c.logPath +
                    " db={" + entries(c.dbParams) + "} param={" + entries(c.applicationSettings) +
                    "} env={" + entries(c.environmentSettings) + "} libs={";
  for (const auto& [library, file] : c.parametrizedLibraries) out += library.str() + "=" + file + ";";
  out += "}";
  // Each round searches from the start again and ends when the directory no longer occurs, so
  // /tmp/x/web/Site with the directory /tmp/x reads $D/web/Site. The directory must not be empty,
  // as an empty string is found at position 0 forever.
  for (std::size_t p; (p = out.find(dir)) != std::string::npos;) out.replace(p, dir.size(), "$D");
  return out;
}

// A suite name of its own, since gtest does not allow TEST and TEST_F under the same one.
class ServiceFile : public fenu_test::ScratchDirectory {};

TEST_F(ServiceFile, ReadsTheDescriptionFile) {
  // Both complaints in the order they are collected. The same text is expected twice, in the log
  // and as the application setting errormsg.
  const std::string missingBoth = "Service name is missing!\nService directories settings are missing!\n";
  struct Case {
    const char* title;
    const char* xml;
    bool ok;
    std::string expected;  // summary after the read
    std::string logged;    // the error text logged once; "" for no log line at all
  };
  // Element and attribute names match in any case, while values keep theirs. The service root and
  // library paths are resolved against the file's directory, but the work and log paths only get
  // their separators converted: lib\x becomes $D/lib/x, logs\W becomes logs/W. A different root
  // element leaves the defaults untouched, whereas a fenuservice without a name fails after its
  // other values were taken over.
  const Case cases[] = {
      {"root and attributes in capitals, values as written",
       R"(<FENUSERVICE Name="Shop" TYPE="Web" Description="d"><Directories ServiceRoot="web/Site" ServiceLib="lib\x" )"
       R"(SystemLib="/opt/Lib" WorkingPath="logs\W" ServiceLogPath="L"/></FENUSERVICE>)",
       true,
       "name=Shop type=Web root=$D/web/Site lib=$D/lib/x work=logs/W log=L db={dbDriver=None} param={} env={} libs={}",
       ""},
      {"another root: nothing read, nothing logged", R"(<service name="x"><directories/></service>)", false,
       "name=DefaultSvc type= root=. lib=./lib work=. log= db={} param={} env={} libs={}", ""},
      {"no name and no directories", R"(<fenuservice/>)", false,
       "name= type=WWW root=. lib=./lib work=. log= db={dbDriver=None} param={errormsg=" + missingBoth +
           "} env={} libs={}",
       missingBoth},
      {"an alias without a driver is Odbc; the password is kept as written",
       R"(<fenuservice name="s"><directories serviceroot=""/><database alias="SHOP" username="u" password="Pw"/></fenuservice>)",
       true,
       "name=s type=WWW root=$D lib=$D work= log= db={dbAlias=SHOP,dbDriver=Odbc,dbPassword=Pw,dbUser=u} param={} "
       "env={} libs={}",
       ""},
      {"first param, envparam and library win; a failed read replaces an errormsg param",
       R"(<fenuservice><directories/><parameters><param name="a" value="1"/><param name="a" value="2"/>)"
       R"(<param name="errormsg" value="mine"/><envparam name="E" value="e1"/><envparam name="E" value="e2"/>)"
       R"(</parameters><library name="L" file="x/l.flib"/><library name="L" file="y.flib"/></fenuservice>)",
       false,
       "name= type=WWW root=$D lib=$D work= log= db={dbDriver=None} param={a=1,errormsg=Service name is missing!\n} "
       "env={E=e1} libs={L=x/l.flib;}",
       "Service name is missing!\n"},
      {"debug log path when the directories give none",
       R"(<fenuservice name="s"><directories/><debug servicelogpath="dbg\logs"/></fenuservice>)", true,
       "name=s type=WWW root=$D lib=$D work= log=dbg/logs db={dbDriver=None} param={} env={} libs={}", ""},
      {"debug log path ignored after the directories' own",
       R"(<fenuservice name="s"><directories servicelogpath="main"/><debug servicelogpath="dbg"/></fenuservice>)",
       true, "name=s type=WWW root=$D lib=$D work= log=main db={dbDriver=None} param={} env={} libs={}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string file = writeFile("www.fsvc", c.xml);
    // A new object per case, so that no value of an earlier read can show up in the summary.
    ServiceConfiguration configuration;
    const std::string before = defaultLog();
    EXPECT_EQ(configuration.readServiceFile(kvuStdString(std::string_view(file))), c.ok);
    // Compared for failed reads too, which fixes what a caller finds in the configuration after a
    // false result.
    EXPECT_EQ(summary(configuration, dir_), c.expected);
    // The log only grows during the test, so what lies beyond the old length was written by this
    // read.
    const std::string added = defaultLog().substr(before.size());
    if (c.logged.empty()) {
      EXPECT_EQ(added, "");
    } else {
      EXPECT_NE(added.find("ERROR"), std::string::npos);
      // The first and the last occurrence at the same position mean there is exactly one.
      EXPECT_EQ(added.find("ERROR"), added.rfind("ERROR"));  // one log line
      EXPECT_NE(added.find(c.logged), std::string::npos);
    }
  }
}

TEST_F(ServiceFile, MissingOrMalformedFileIsFalseWithoutAMessage) {
  ServiceConfiguration configuration;
  const std::string before = defaultLog();
  EXPECT_FALSE(configuration.readServiceFile(kvuStdString(std::string_view(path("absent.fsvc")))));
  EXPECT_FALSE(configuration.readServiceFile(kvuStdString(std::string_view(writeFile("bad.fsvc", "<fenuservice")))));
  // Neither the absent file nor the unclosed element writes to the log; the caller learns of the
  // failure from the return value alone.
  EXPECT_EQ(defaultLog(), before);
  EXPECT_EQ(configuration.serviceFileDirectory, "");
}

TEST_F(ServiceFile, BareFileNameResolvesAgainstTheWorkingDirectory) {
  writeFile("www.fsvc", R"(<fenuservice name="s"><directories serviceroot="web/site"/></fenuservice>)");
  // The working directory belongs to the whole process. It must be switched before the read,
  // because the bare name is looked up there.
  std::filesystem::current_path(dir_);
  ServiceConfiguration configuration;
  EXPECT_TRUE(configuration.readServiceFile("www.fsvc"));
  // The name has no directory part, so none is stored; the root path nevertheless comes out
  // absolute.
  EXPECT_EQ(configuration.serviceFileDirectory, "");
  EXPECT_EQ(configuration.rootPath, dir_ + "/web/site");
}

TEST(ServiceConfiguration, ResolvePath) {
  ServiceConfiguration configuration;
  configuration.serviceFileDirectory = "/svc";
  // Relative paths are joined to /svc and normalized, so ../www climbs out to /www and an empty
  // path gives /svc itself. Absolute paths are returned as written, even with a .. inside.
  const std::pair<std::string, std::string> cases[] = {
      {"web/site", "/svc/web/site"}, {"/www", "/www"}, {"/a/../b", "/a/../b"}, {"../www", "/www"},
      {"./x/./y", "/svc/x/y"},       {"", "/svc"},
  };
  for (const auto& [path, expected] : cases) {
    // resolvePath changes its argument in place and the table is const, hence the copy.
    std::string resolved = path;
    configuration.resolvePath(resolved);
    EXPECT_EQ(resolved, expected) << path;
  }
  configuration.serviceFileDirectory = "conf";  // a file named by a relative path
  std::string resolved = "web";
  configuration.resolvePath(resolved);
  // A relative file directory is itself placed under the current directory, so conf and web give
  // three joined parts.
  EXPECT_EQ(resolved, kvu::getCurrentDirectory() + "/conf/web");
}

TEST(ServiceConfiguration, SearchPathsInOrder) {
  // Name, root, work, service library and system library directory, each with a distinct letter so
  // that its place in the lists below can be recognized.
  ServiceConfiguration configuration("s", "/r", "/w", "/s", "/y", {}, {}, {});
  EXPECT_EQ(configuration.moduleSearchPath(), (std::vector<std::string>{".", "/r", "/w", ":ref:"}));
  // The expected directories beside the running program depend on where the test binary lies and
  // are computed here.
  const std::string d = kvu::getDirectoryPart(kvu::getModuleFilePath(), '/');
  // The order is part of the expectation: the service's own library directory /s precedes those
  // under root and work, and the system library /y comes last.
  EXPECT_EQ(configuration.librarySearchPath(),
            (std::vector<std::string>{":ref:", ":ref:/lib", d, d + "/lib", d + "/../lib", "/s", "/r/lib", "/w",
                                      "/w/lib", "/y"}));
  // Equal addresses show that the list is kept in the object and returned by reference.
  EXPECT_EQ(&configuration.librarySearchPath(), &configuration.librarySearchPath());
}

TEST(ServiceConfiguration, FindLibraryFileAndDbParameter) {
  ServiceConfiguration configuration("s", ".", ".", "lib", "lib", {{"Shop", "libs\\shop.flib"}}, {},
                                     {{"dbAlias", "A"}});
  EXPECT_EQ(configuration.findLibraryFile("Shop"), "libs/shop.flib");
  // Library names are matched with their case, and an unknown one gives an empty path.
  EXPECT_EQ(configuration.findLibraryFile("shop"), "");
  EXPECT_EQ(FENU_Evaluator::getDbParameter(configuration.dbParams, "dbAlias").str(), "A");
  EXPECT_EQ(FENU_Evaluator::getDbParameter(configuration.dbParams, "dbUser").str(), "");
}

// Sets or unsets FENU_PATH for one scope.
class FenuPath {
 public:
  explicit FenuPath(const char* value) {
    // Copied before the variable is changed, because the pointer from getenv need not stay valid
    // after setenv.
    if (const char* old = ::getenv("FENU_PATH")) saved_ = old, had_ = true;
    value != nullptr ? ::setenv("FENU_PATH", value, 1) : ::unsetenv("FENU_PATH");
  }
  ~FenuPath() { had_ ? ::setenv("FENU_PATH", saved_.c_str(), 1) : ::unsetenv("FENU_PATH"); }

 private:
  std::string saved_;
  // Tells an old value that was empty from no old value at all; saved_ is empty in both cases, but
  // the destructor must set the one and unset the other.
  bool had_ = false;
};

TEST(ServiceConfiguration, SystemLibraryFromFenuPath) {
  // An empty variable counts like an unset one, a trailing slash is not doubled, and backslashes
  // are converted.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "./lib"}, {"", "./lib"}, {"/opt/fenu/", "/opt/fenu/lib"}, {"C:\\fenu", "C:/fenu/lib"}};
  for (const auto& [value, expected] : cases) {
    const FenuPath fenuPath(value);
    // The configuration is constructed after the guard, so it sees the value of this round. The
    // null check keeps a null pointer out of the message stream.
    EXPECT_EQ(ServiceConfiguration().systemLibPath, expected) << (value ? value : "unset");
  }
}

TEST(ServiceConfiguration, DescribeTheDefaultConfiguration) {
  // Without this the SystemLibPath line would depend on the environment the test runs in.
  const FenuPath fenuPath(nullptr);
  ServiceConfiguration configuration;
  EXPECT_EQ(configuration.describe("").str(),
            "SvcName:       DefaultSvc\n"
            "SvcType:       \n"
            "SvcDesc:       \n\n"
            "SvcRootPath:   .\n"
            "SvcWorkPath:   .\n"
            "SvcLibPath:    ./lib\n"
            "SystemLibPath: ./lib\n\n"
            "Default Program Configuration: \n"
            "    CoutFileName: \n"
            "    CmdLineArgs: \n"
            "        0 : aProgram\n"
            "\nParametrizedLibraries: \n"
            "\nDatabase Configuration: \n"
            "    DbParams: \n"
            "\nApplicationSettings: \n"
            "EnvironmentSettings: \n");
}

// A service type with settings of its own.
class TypedConfiguration : public ServiceConfiguration {
 public:
  // The returned text is placed under a heading of its own at the end of the description. The
  // prefix arrives already indented: describe("> ") leads to the line ">     Port: 80".
  kvuStdString print(const kvuStdString& prefix) const override { return prefix + "Port: 80\n"; }
};

TEST(ServiceConfiguration, DescribeHidesThePassword) {
  TypedConfiguration configuration;
  configuration.dbParams = {{"dbAlias", "SHOP"}, {"dbPassword", "s3cret"}, {"dbUser", "u"}};
  configuration.applicationSettings = {{"a", "1"}};
  // A null string is a value distinct from the empty one and is printed as Null.
  configuration.environmentSettings = {{"E", kvuStdString::nullString()}};
  configuration.parametrizedLibraries = {{"L", "l.flib"}};
  const std::string text = configuration.describe("> ").str();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // Drops the part before the libraries, which includes the system library path and so depends on
  // FENU_PATH. If the heading were not found, substr would throw and the test would fail.
  const std::string tail = text.substr(text.find("> \nParametrizedLibraries"));
  // Eight stars stand for a password of six characters, so the mask does not show its length.
  EXPECT_EQ(tail,
            "> \nParametrizedLibraries: \n"
            ">     L = l.flib\n"
            "> \nDatabase Configuration: \n"
            ">     DbParams: \n"
            ">         dbAlias = SHOP\n"
            ">         dbPassword = ********\n"
            ">         dbUser = u\n"
            "> \nApplicationSettings: \n"
            ">     a = 1\n"
            "> EnvironmentSettings: \n"
            ">     E = Null\n"
            "\nSpecific Service Configuration: \n"
            ">     Port: 80\n");
}

}  // namespace
