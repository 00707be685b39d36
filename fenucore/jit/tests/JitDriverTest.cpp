// The JIT driver: the settings and the compiler's command, the module names,
// the up-to-date rule, the cache's refusals, the module's source text, and
// whole runs of the syntax-tree entry (compile, load, link, run) with g++.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/interpreter/JitCompiler.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/AstJitExpressionVisitor.h"
#include "fenucore/jit/JitCache.h"
#include "fenucore/jit/JitFenuExternModule.h"
#include "fenucore/jit/JitSettings.h"
#include "fenucore/jit/Sha256.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/IniFile.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using FENU_Jit::JitFenuExternModule;
using FENU_Jit::JitSettings;

// Checks the JIT driver from its settings up to running native code. Ini text becomes JitSettings,
// which give the compiler's argv; a JitFenuExternModule collects functions, and place() joins it
// with a cache directory and the settings, after which its base name and module path can be asked
// for. The cache tests work on real files in a scratch directory and vary times, modes, links and
// owners. The run tests pass a loaded program to jitCompileAst or jitCompileAeg and judge the
// outcome by the files left in the cache, the native definitions reached by calls, and the printed
// value.
kvu::IniFile iniOf(const std::string& text) {
  kvu::IniFile ini;
  ini.parse(text);
  return ini;
}

// One string for a whole argv keeps a mismatch readable; the expected words contain no spaces
// themselves.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST(JitSettings, CommandOfTheSettings) {
  // The SDK's place follows from the program directory: /opt/fenu/bin leads to
  // /opt/fenu/lib/fenu-jit. The library comes after the source and the entry object because a
  // linker takes from an archive only what earlier inputs still need.
  const std::string sdk = "-I/opt/fenu/lib/fenu-jit/include S -o O -L/opt/fenu/lib/fenu-jit/lib "
                          "/opt/fenu/lib/fenu-jit/lib/fenujit_entry.o -lfenujit";
  // In the second row the double space yields no empty word, -DX follows -g although its key is
  // written first, and -s removes all the default link options. In the third, /sdk/x/.. is reduced
  // to /sdk, and the configured include and library paths come before the SDK's own.
  const struct {
    const char* ini;
    std::string argv;
  } cases[] = {
      {"", "g++ -std=c++20 -fPIC -shared -fvisibility=hidden -O2 " + sdk +
               " -Wl,-z,defs -Wl,--exclude-libs,ALL -pthread"},
      // A configured list replaces the default; its keys add in key order.
      {"[jit-gcc]\ncompiler-options2 = -DX\ncompiler-options = -O0  -g\nlink-options = -s\n",
       "g++ -std=c++20 -fPIC -shared -fvisibility=hidden -O0 -g -DX " + sdk + " -s"},
      {"[jit-gcc]\nfenu-core-path = /sdk/x/..\ncompiler = clang++\ninclude-path = /a /b\nlib-path = /l\n",
       "clang++ -std=c++20 -fPIC -shared -fvisibility=hidden -O2 -I/a -I/b -I/sdk/include S -o O -L/l -L/sdk/lib "
       "/sdk/lib/fenujit_entry.o -lfenujit -Wl,-z,defs -Wl,--exclude-libs,ALL -pthread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    EXPECT_EQ(joined(JitSettings::read(iniOf(c.ini), "/opt/fenu/bin").compilerArgv("S", "O")), c.argv);
  }
}

TEST(JitSettings, KeepSourceCachePathAndTools) {
  const struct {
    const char* value;
    // Only 1 and 2 are kept as given; the other values, words and the empty one included, read as
    // 0.
    int keep;
  } keeps[] = {{"1", 1}, {"2", 2}, {"0", 0}, {"yes", 0}, {"", 0}};
  for (const auto& k : keeps)
    EXPECT_EQ(JitSettings::read(iniOf(std::string("[jit-gcc]\nkeep-source = ") + k.value + "\n"), "/").keepSource,
              k.keep)
        << k.value;
  EXPECT_EQ(JitSettings::read(iniOf("[jit-gcc]\ncache-path = /c\n"), "/").cachePath, "/c");

  // The compiler is looked for in tools-path first; the child's PATH starts there.
  const std::string tools = std::filesystem::temp_directory_path().string() + "/jit_tools_" + std::to_string(::getpid());
  std::filesystem::create_directories(tools);
  const std::string wrapper = tools + "/g++";
  std::ofstream(wrapper) << "#!/bin/sh\n";
  ::chmod(wrapper.c_str(), 0700);
  // /none holds no compiler, so the search has to go on to the second directory.
  const JitSettings s = JitSettings::read(iniOf("[jit-gcc]\ntools-path = /none " + tools + "\n"), "/");
  EXPECT_EQ(s.compilerProgram(), wrapper);
  // Directories are passed on in their configured order, /none included, ahead of the PATH given.
  EXPECT_EQ(s.childPath("/usr/bin"), "/none:" + tools + ":/usr/bin");
  // Without tools-path the bare name stays, to be looked up through PATH.
  EXPECT_EQ(JitSettings::read(iniOf(""), "/").compilerProgram(), "g++");
  std::filesystem::remove_all(tools);
}

std::string sha256Hex(const FENU_Jit::Sha256::Digest& digest) {
  std::string hex;
  for (unsigned char byte : digest) {
    // The high half of the byte comes first: 0xe3 gives "e", then "3".
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  return hex;
}

TEST(JitModuleNames, Sha256OfStandardTextsFedInAnyPieces) {
  std::string counting;
  // 768 bytes are 12 whole blocks of 64 and hold each byte value three times, zero bytes and those
  // above 127 included.
  for (int i = 0; i < 768; ++i) counting += static_cast<char>(i & 255);
  const struct {
    // A std::string carries its length, so the zero bytes of the counting text do not end it
    // early.
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding takes a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {counting, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
  };
  for (const auto& c : cases) {
    FENU_Jit::Sha256 whole;
    whole.update(c.text);
    EXPECT_EQ(sha256Hex(whole.finish()), c.digest) << c.text.size();
    // In two pieces cut anywhere, and in pieces of 63 bytes.
    for (std::size_t cut : {std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{65}, c.text.size() / 2}) {
      // A cut past the end is skipped because substr would throw there. For "abc" only 1 and 3 / 2
      // = 1 remain; for the empty text only 0, which feeds two empty pieces.
      if (cut > c.text.size()) continue;
      FENU_Jit::Sha256 split;
      split.update(std::string_view(c.text).substr(0, cut));
      split.update(std::string_view(c.text).substr(cut));
      EXPECT_EQ(sha256Hex(split.finish()), c.digest) << c.text.size() << " cut at " << cut;
    }
    FENU_Jit::Sha256 pieces;
    // With 63 bytes a piece, one less than a block, the boundary moves back by one place in each
    // block, so a long text meets every fill level of the buffer. The empty text gets no update at
    // all.
    for (std::size_t at = 0; at < c.text.size(); at += 63) pieces.update(std::string_view(c.text).substr(at, 63));
    EXPECT_EQ(sha256Hex(pieces.finish()), c.digest) << c.text.size();
  }
}

TEST(JitModuleNames, BaseNamesAndHash) {
  // crc32Hex("abc") is 352441c2; an empty source name takes the cache's path.
  EXPECT_EQ(FENU_Jit::moduleBaseName("fenuJitModule_aeg_", true, "abc", "/c", "0123456789abcdef"),
            "fenuJitModule_aeg_ext_352441c2_0123456789abcdef");
  // Here the cache's path is "abc", so the same checksum appears as for the source name above.
  EXPECT_EQ(FENU_Jit::moduleBaseName("fenuJitModule_ast_", false, "", "abc", "h"), "fenuJitModule_ast_std_352441c2_h");

  // The first 8 bytes of SHA-256("text" "g++\0" "-O2\0"): the names of
  // modules already in a cache stay valid.
  const std::string h = FENU_Jit::moduleHash("text", {"g++", "-O2"});
  // Eight bytes make 16 hex digits.
  EXPECT_EQ(h, "9c81f2eb4abb7881");
  EXPECT_NE(FENU_Jit::moduleHash("text ", {"g++", "-O2"}), h);
  EXPECT_NE(FENU_Jit::moduleHash("text", {"g++", "-O0"}), h);
  // The zero byte after each argument keeps {"g++", "-O2"} and {"g++-O2"} apart; plain joining
  // would give both the same hash.
  EXPECT_NE(FENU_Jit::moduleHash("text", {"g++-O2"}), h);

  // An edit or a setting gives another name; the cache's place does not
  // enter the hash.
  const auto baseOf = [](const char* definition, const char* options, const std::string& cache) {
    JitFenuExternModule m("/p/main.fenu", false, JitFenuExternModule::kSyntaxTree);
    m.addFunction("_fenufn_f", "fInteger _fenufn_f()", definition, "( -> Int)");
    // The settings must be in place before the base name is read, because the hash covers the
    // compiler's command.
    m.place(cache, JitSettings::read(iniOf(std::string("[jit-gcc]\ncompiler-options = ") + options + "\n"), "/"));
    return m.baseName();
  };
  const std::string base = baseOf("A", "-O2", "/c1");
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(base.rfind("fenuJitModule_ast_std_", 0), 0u) << base;
  EXPECT_EQ(baseOf("A", "-O2", "/c2"), base);
  EXPECT_NE(baseOf("B", "-O2", "/c1"), base);
  EXPECT_NE(baseOf("A", "-O3", "/c1"), base);
}

// Two functions: declarations, definitions and registrations, each in the
// byte order of the C++ names; control bytes of the path escaped.
TEST(JitModuleSource, SourceTextGolden) {
  // A raw newline in the path would end the // comment of the header and leave "b.fenu" to be
  // compiled as code, hence \x0a in the expected text.
  JitFenuExternModule m("/p/a\nb.fenu", true, JitFenuExternModule::kGraph);
  m.addFunction("_fenuaeg_g", "fFloat _fenuaeg_g( fFloat x )", "G-TEXT", "(Float -> Float)");
  m.addFunction("_fenuaeg_f", "fInteger _fenuaeg_f()", "F-TEXT", "( -> Int)");
  // A second function of the same C++ name is dropped and the first one stays, so "ignored" must
  // not appear below.
  m.addFunction("_fenuaeg_f", "ignored", "ignored", "ignored");
  EXPECT_EQ(m.sourceText().str(),
            "// Automatically generated Fenu JIT library.\n"
            "//     Source file: /p/a\\x0ab.fenu\n"
            "//     JIT type:    AEG\n"
            "//     Stack mode:  Extendable stack\n\n"
            "#include <fenucore/libExternBase/LibExternBase.h>\n#include <fenucore/jit/JitMapping.h>\n\n"
            "using namespace FENU_ExternLib;\nusing namespace FENU_Jit;\n\n"
            "static fInteger _fenuaeg_f();\nstatic fFloat _fenuaeg_g( fFloat x );\n\n"
            "F-TEXT\n\nG-TEXT\n\n"
            "void LibraryImplementation::DeinitLibrary() {} \n\nvoid LibraryImplementation::InitLibrary() { \n"
            "\t*this \n\t<< \"jitLibrary\" << VersionNumber()\n"
            "\t<< REG_LIB_FN_T( \"_fenuaeg_f\", _fenuaeg_f, \"( -> Int)\", \"...\" )\n"
            "\t<< REG_LIB_FN_T( \"_fenuaeg_g\", _fenuaeg_g, \"(Float -> Float)\", \"...\" )\n"
            "\t;\n}\n\n");
  EXPECT_EQ(m.moduleNamePrefix().str(), "fenuJitModule_aeg_");
  // The other kind, the other stack mode and an empty source name, checked only in the two header
  // lines that differ.
  const JitFenuExternModule tree("", false, JitFenuExternModule::kSyntaxTree);
  EXPECT_NE(tree.sourceText().str().find("JIT type:    AST\n//     Stack mode:  Standard stack"), std::string::npos);
}

// File times are set relative to the host module rather than to the clock, so the order of times
// is exact and no test has to wait.
class JitCacheFiles : public fenu_test::ScratchDirectory {
 protected:
  // Sets the modification time of path to the host module's plus seconds.
  void touchRelative(const std::string& file, int seconds) {
    struct stat host {};
    ASSERT_EQ(::stat(FENU_Jit::jitHostModuleFile().c_str(), &host), 0);
    // The nanoseconds are zero, so an offset of 0 gives a time at or just before the host
    // module's, not after it.
    const timespec times[2] = {{host.st_mtim.tv_sec + seconds, 0}, {host.st_mtim.tv_sec + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(JitCacheFiles, UpToDate) {
  JitSettings settings = JitSettings::read(iniOf(""), "/");
  // The SDK is moved into the scratch directory so that the archive's time can be set freely.
  settings.corePath = path("sdk");
  const std::string archive = writeFile("sdk/lib/libfenujit.a", "!");
  JitFenuExternModule m(path("main.fenu"), false, JitFenuExternModule::kSyntaxTree);
  m.place(dir_, settings);
  std::string problem;
  // A module not yet built is an ordinary reason to build: the answer is false and the problem
  // stays empty.
  EXPECT_FALSE(m.isUpToDate(settings, problem));  // no module yet
  EXPECT_EQ(problem, "");
  // writeFile takes a name relative to the scratch directory, so the directory and its slash are
  // cut off: with "/tmp/x", "/tmp/x/m.so" gives "m.so".
  writeFile(m.modulePath().substr(dir_.size() + 1), "so");
  ::chmod(m.modulePath().c_str(), 0600);
  // The module must be newer than both the host module and the archive; equal times do not count.
  // {10, -10} passes, {-10, -20} and {0, -10} fail against the host, {10, 20} and {10, 10} against
  // the archive.
  const struct {
    int module, archive;
    bool upToDate;
  } cases[] = {{10, -10, true}, {-10, -20, false}, {0, -10, false}, {10, 20, false}, {10, 10, false}};
  for (const auto& c : cases) {
    touchRelative(m.modulePath(), c.module);
    touchRelative(archive, c.archive);
    EXPECT_EQ(m.isUpToDate(settings, problem), c.upToDate) << c.module << " " << c.archive;
  }
  // Times that passed above are set again. chmod does not touch the modification time, so the
  // refusal at the end comes from the mode alone.
  touchRelative(m.modulePath(), 10);
  touchRelative(archive, -10);
  JitFenuExternModule unnamed("", false, JitFenuExternModule::kSyntaxTree);
  unnamed.place(dir_, settings);
  EXPECT_FALSE(unnamed.isUpToDate(settings, problem));

  // A module others may write is refused, named in the problem.
  ::chmod(m.modulePath().c_str(), 0620);
  EXPECT_FALSE(m.isUpToDate(settings, problem));
  EXPECT_NE(problem.find(m.modulePath()), std::string::npos) << problem;
}

TEST_F(JitCacheFiles, Refusals) {
  std::string problem;
  const std::string fresh = path("a/b/fenu_jit");
  // Parents that do not exist are created on the way; success returns the path itself, failure "".
  EXPECT_EQ(FENU_Jit::openJitCache(fresh, problem), fresh) << problem;
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::filesystem::create_directories(path("loose"));
  ::chmod(path("loose").c_str(), 0750);
  // The link leads to the directory just accepted, so its refusal is due to being a link. In the
  // same way 0750 differs from the accepted 0700 only in the group's bits.
  std::filesystem::create_directory_symlink(fresh, path("link"));
  writeFile("file", "x");
  for (const char* refused : {"loose", "link", "file"}) {
    // Clearing makes sure the message checked belongs to this path and not to the one before.
    problem.clear();
    EXPECT_EQ(FENU_Jit::openJitCache(path(refused), problem), "") << refused;
    EXPECT_NE(problem.find(path(refused)), std::string::npos) << problem;
  }
  // Modules: a link or a group-writable file is not loaded.
  writeFile("m.so", "x");
  ::chmod(path("m.so").c_str(), 0600);
  // This accepted file is the basis of the two refusals: the link points to it, and then its own
  // mode is widened.
  EXPECT_TRUE(FENU_Jit::isLoadableModuleFile(path("m.so"), problem));
  ::symlink(path("m.so").c_str(), path("l.so").c_str());
  EXPECT_FALSE(FENU_Jit::isLoadableModuleFile(path("l.so"), problem));
  ::chmod(path("m.so").c_str(), 0660);
  EXPECT_FALSE(FENU_Jit::isLoadableModuleFile(path("m.so"), problem));

  // Written files are private and replace what was there.
  ASSERT_TRUE(FENU_Jit::writePrivateFile(path("w.cpp"), "one", problem));
  ASSERT_TRUE(FENU_Jit::writePrivateFile(path("w.cpp"), "two", problem));
  ASSERT_EQ(::stat(path("w.cpp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path("w.cpp"));
  // Reading to the end shows that the second write replaced the first; appending would give
  // "onetwo".
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");
}

TEST_F(JitCacheFiles, ForeignOwnerAsRoot) {
  // Only root may give a file away, so an ordinary user's run skips the test.
  if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
  std::string problem;
  std::filesystem::create_directories(path("theirs"));
  ::chmod(path("theirs").c_str(), 0700);
  // The mode is the 0700 of an accepted cache and root can open the directory anyway, so only the
  // owner is left as a reason to refuse.
  ASSERT_EQ(::chown(path("theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(FENU_Jit::openJitCache(path("theirs"), problem), "");
  writeFile("m.so", "x");
  ::chmod(path("m.so").c_str(), 0600);
  ASSERT_EQ(::chown(path("m.so").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(FENU_Jit::isLoadableModuleFile(path("m.so"), problem));
}

// Programs compiled through the syntax-tree entry with the SDK of the build
// tree and a cache in the scratch directory.
class JitAstRuns : public fenu_test::ProgramBuildFixture {
 protected:
  // Extra text lands in the same [jit-gcc] section, so it has to consist of whole "key = value"
  // lines.
  kvu::IniFile settings(const std::string& more = "") {
    return iniOf("[jit-gcc]\nfenu-core-path = " FENU_JIT_SDK_DIR "\ncache-path = " + path("cache") + "\n" + more);
  }
  // Extensions are collected instead of names, which contain hashes; several files of one kind
  // count once. The directory must exist, as the iterator throws otherwise.
  std::set<std::string> cacheFiles() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("cache")))
      names.insert(entry.path().extension().string());
    return names;
  }
  // The names of the native definitions that calls in function bodies reach.
  static std::set<std::string> nativeCallees(FENU_Parser::NameDefinition& program) {
    std::set<std::string> names;
    // A fresh walk over the tree shows what its calls point to now, after linking.
    const FENU_Parser::AstJitExpressionVisitor linked(program);
    for (const auto& [callee, calls] : linked.callsOf())
      if (dynamic_cast<const FENU_Parser::BinaryFunctionDefinition*>(callee) != nullptr)
        names.insert(callee->name().str());
    return names;
  }
};

// Calls are recorded only inside function bodies, so f1 to f4 wrap the functions whose linking is
// checked. low(0) subtracts 2^62 twice, reaching -2^63, and divides by -1; the quotient 2^63 does
// not fit a 64-bit integer, and the expected result is -2^63 again.
const char* const kProgram =
    "{# f1(20), f2(3.0), f3('abc'), f4(0) #} where {"
    " fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2);"
    " hyp(a, b) = sqrt(a * a + b * b);"
    " tag(s, n) = strLeft(s, n) + '!';"
    " low(x) = (x - 4611686018427387904 - 4611686018427387904) / (0 - 1);"
    " f1(n) = fib(n); f2(a) = hyp(a, 4.0); f3(s) = tag(s, 2); f4(x) = low(x); }";

TEST_F(JitAstRuns, CompileLinkAndRun) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const kvu::IniFile plain = settings();
  auto program = load(kProgram, 1);
  ASSERT_NE(program, nullptr);
  // Linking changes what the calls in the tree refer to, so it has to come before build() makes
  // cells from that tree.
  ASSERT_TRUE(FENU_Interpreter::jitCompileAst(program.get(), {loader(), false, false, &plain})) << messages();
  EXPECT_EQ(nativeCallees(*program), (std::set<std::string>{"_fenufn_fib", "_fenufn_hyp", "_fenufn_low", "_fenufn_tag"}));
  // After a successful build only the module stays, since keep-source is not set; the source and
  // the script are gone.
  EXPECT_EQ(cacheFiles(), (std::set<std::string>{".so"}));
  FENU_Evaluator::EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  // fib(20) is 6765, hyp(3, 4) is the root of 9 + 16, and tag keeps "ab" of "abc" and adds "!".
  EXPECT_EQ(run(*cell), "{# 6765, 5., 'ab!', -9223372036854775808 #}");

  // The same text again (a new tree): the loaded module is linked, nothing
  // is built or read.
  auto again = load(kProgram, 2);
  ASSERT_NE(again, nullptr);
  std::filesystem::remove_all(path("cache"));
  ASSERT_TRUE(FENU_Interpreter::jitCompileAst(again.get(), {loader(), false, false, &plain}));
  // The directory was removed above, and listing it would throw if it were still missing: the call
  // has made it again but written nothing there.
  EXPECT_EQ(cacheFiles(), (std::set<std::string>{}));
  EXPECT_EQ(nativeCallees(*again).size(), 4u);
  // A tree linked already is left as it is.
  ASSERT_TRUE(FENU_Interpreter::jitCompileAst(again.get(), {loader(), false, false, &plain}));
  EXPECT_EQ(cacheFiles(), (std::set<std::string>{}));
}

TEST_F(JitAstRuns, FailedBuildKeepsItsFiles) {
  fenu_test::ActiveRuntimeProgram active(service_);
  // The unknown flag makes g++ itself exit with 1, so the failure does not depend on the generated
  // text.
  const kvu::IniFile bad = settings("compiler-options = -fno-such-flag\n");
  auto program = load("f(1) where { f(x) = g(x) + 1; g(y) = y * 2; }", 1);
  ASSERT_NE(program, nullptr);
  // The capture works on the file descriptor, so it also catches what the compiler, a child
  // process, writes there.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FENU_Interpreter::jitCompileAst(program.get(), {loader(), false, false, &bad}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("-fno-such-flag"), std::string::npos) << err;
  EXPECT_NE(err.find("JIT build error! [retcode = 1]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("JIT build error! [1]\nBuild failure!\n"), std::string::npos) << err;
  // The source and the script stay so that the failed command can be studied and repeated; no
  // module is left.
  EXPECT_EQ(cacheFiles(), (std::set<std::string>{".cpp", ".sh"}));
  // The failure reaches the program's own messages as well as standard error.
  EXPECT_NE(messages().find("Build failure!"), std::string::npos) << messages();
}

// The same program through the graph entry: the graph keeps its cell
// information, the build's cells become native ones in place.
class JitGraphRuns : public JitAstRuns {
 protected:
  void SetUp() override {
    JitAstRuns::SetUp();
    useOptions(0x1000);
  }
};

TEST_F(JitGraphRuns, CompileLinkAndRun) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const kvu::IniFile plain = settings();
  auto program = load(kProgram, 1);
  ASSERT_NE(program, nullptr);
  FENU_Evaluator::EvCell* cell = nullptr;
  {
    // The record is alive while the graph is built and compiled, and ends with this block before
    // the cell is run.
    const FENU_Interpreter::JitGraphBuildRecord record(loader());
    cell = build(*program);
    ASSERT_NE(cell, nullptr);
    // Unlike the syntax-tree entry, this one comes after build() and works on the finished cells.
    // They are changed in place, so the same pointer is run below.
    ASSERT_TRUE(FENU_Interpreter::jitCompileAeg(cell, program.get(), {loader(), false, false, &plain})) << messages();
  }
  EXPECT_EQ(cacheFiles(), (std::set<std::string>{".so"}));
  EXPECT_EQ(run(*cell), "{# 6765, 5., 'ab!', -9223372036854775808 #}");

  // The graph again from the build cache: compiled already, left alone.
  std::filesystem::remove_all(path("cache"));
  const FENU_Interpreter::JitGraphBuildRecord record(loader());
  // The same pointer shows that no new graph was made, so the next call meets cells that are
  // native already.
  EXPECT_EQ(build(*program), cell);
  ASSERT_TRUE(FENU_Interpreter::jitCompileAeg(cell, program.get(), {loader(), false, false, &plain}));
  // For a compiled graph the entry does not even open the cache, whereas the syntax-tree entry
  // makes the directory again.
  EXPECT_FALSE(std::filesystem::exists(path("cache")));
  // The module's file is gone, but the loaded code stays usable and gives the same values.
  EXPECT_EQ(run(*cell), "{# 6765, 5., 'ab!', -9223372036854775808 #}");
}

}  // namespace
