/*
 * Runs the module loader on real files in a temporary directory and checks its search order,
 * cache, trace messages and errors. A recording loader notes released keys and binary library
 * paths, and counts the destruction of the programs it reads. File times are set explicitly, so a
 * changed file takes one call and no waiting. Whether the cache answered is seen from pointer
 * equality and from a trace that did not grow. The last test runs two threads against one engine
 * to check how long dropped programs live.
 */
#include "fenucore/parser/ParserModuleLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/LoaderTestEngine.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Files.h"

namespace FENU_Parser::testing {
namespace {

// A loader that records what it releases and reads, and gives every program
// it reads a deleter that counts the program's destruction.
class RecordingLoader : public ParserModuleLoader {
 public:
  using ParserModuleLoader::ParserModuleLoader;
  // A virtual call from the base destructor would no longer reach the overrides below, so
  // everything is released while this class and its lists are still whole.
  ~RecordingLoader() override { releaseAll(); }

  void releaseModule(const CacheEntry& entry) override {
    released.push_back(entry.key);
    ParserModuleLoader::releaseModule(entry);
  }
  // Wraps the program in a second shared pointer with its own count. Its deleter holds the
  // original pointer, so the real program lives until the last user of the wrapper is gone. A null
  // result passes through and gets no counter.
  std::shared_ptr<LocalNameDefinition> readProgramFile(const std::string& path) override {
    std::shared_ptr<LocalNameDefinition> program = ParserModuleLoader::readProgramFile(path);
    if (program == nullptr) return program;
    auto destroyed = std::make_shared<std::atomic<int>>(0);
    destructions.push_back(destroyed);
    LocalNameDefinition* raw = program.get();
    // The lambda is mutable because reset() changes its captured copy. Resetting comes before
    // counting, so a counter of 1 means that the program has already been let go.
    return std::shared_ptr<LocalNameDefinition>(raw, [program, destroyed](LocalNameDefinition*) mutable {
      program.reset();
      ++*destroyed;
    });
  }
  // Gives null after noting the path: the tests check which file the search settles on, and no
  // shared object has to be loaded.
  std::shared_ptr<LocalNameDefinition> readBinaryLibrary(const std::string& path) override {
    binaryReads.push_back(path);
    return nullptr;
  }

  std::vector<std::string> released;
  std::vector<std::string> binaryReads;
  // One counter for each program read, in reading order. The deleters share them, so a counter can
  // still be read after its program is gone.
  std::vector<std::shared_ptr<std::atomic<int>>> destructions;
};

using LoaderEngine = LoaderTestEngine<RecordingLoader>;

class ParserModuleLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenu-loader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    startDirectory = kvu::getCurrentDirectory();
  }
  void TearDown() override {
    // The current directory belongs to the whole process; it is put back first so that the process
    // does not stand in the directory being removed.
    kvu::changeDirectory(startDirectory);
    std::filesystem::remove_all(dir);
  }

  // Writes the file below the directory with a last-write time of
  // seconds after a fixed start, and gives its full path.
  std::string write(const std::string& name, const std::string& text, int seconds = 0) {
    const std::string path = dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement. Were it still open at
    // touch(), its closing write would replace the time set there.
    std::ofstream(path, std::ios::binary) << text;
    touch(path, seconds);
    return path;
  }
  // Sets access and modification time to the same whole second, for example touch(path, 2) to
  // kStart + 2.
  static void touch(const std::string& path, int seconds) {
    const timespec times[2] = {{kStart + seconds, 0}, {kStart + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  std::string messages() { return engine.loader.reporter().getAllMessages().str(); }
  std::string messagesFrom(uint64_t mark) { return engine.loader.reporter().getMessagesFrom(mark).str(); }
  uint64_t mark() { return engine.loader.reporter().recordCount(); }

  // The code a load fails with, and its message.
  template <class Load>
  std::pair<int, std::string> failure(Load load) {
    // A load that succeeds gives code 0 and an empty message. Exceptions of other types are not
    // caught and fail the test.
    try {
      load();
    } catch (const kvu::Exception& e) {
      return {e.code, e.what()};
    }
    return {0, ""};
  }

  static constexpr time_t kStart = 1'700'000'000;
  std::string dir;
  std::string startDirectory;
  LoaderEngine engine;
};

TEST_F(ParserModuleLoaderTest, UnchangedModuleIsParsedOnceAndAChangedOneAgain) {
  const std::string path = write("prog.fenu", "1 + 2");
  engine.modulePath = {dir};

  const uint64_t start = mark();
  auto first = engine.loader.loadModule("prog.fenu");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(messagesFrom(start), "--- Loading: prog.fenu\n--- End loading: prog.fenu");

  const uint64_t again = mark();
  EXPECT_EQ(engine.loader.loadModule("prog.fenu"), first);
  EXPECT_EQ(mark(), again) << "a cache hit writes no trace";
  EXPECT_EQ(engine.loader.loadModule(path), first) << "the same file by its full path";

  // The text stays the same and only the time moves, so it is the time that makes the loader read
  // again.
  touch(path, 2);
  auto second = engine.loader.loadModule("prog.fenu");
  ASSERT_NE(second, nullptr);
  // The test still holds the first program, so the second cannot be given its address and the
  // pointers are bound to differ.
  EXPECT_NE(second, first);
  EXPECT_EQ(engine.loader.released, std::vector<std::string>{path});
  EXPECT_EQ(engine.loader.cachedModuleCount(), 1u);
  // The first program lives on with its holder.
  EXPECT_EQ(definitionSourceText(*first), definitionSourceText(*second));
}

// The caller's stat of an absolute path stands for the loader's own: the
// cache is checked against the time it saw, whatever the file says now.
TEST_F(ParserModuleLoaderTest, TheCallersStatOfAFullPathDecidesTheCacheCheck) {
  const std::string path = write("prog.fenu", "1 + 2");
  struct stat seen {};
  ASSERT_EQ(::stat(path.c_str(), &seen), 0);
  auto first = engine.loader.loadModule(path, &seen);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(engine.loader.loadModule(path, &seen), first);

  touch(path, 2);  // changed after the caller's stat: the caller's time holds
  EXPECT_EQ(engine.loader.loadModule(path, &seen), first);
  // Without a stat the loader sees the file's own time, kStart + 2, against the cached kStart, and
  // reads the file again.
  EXPECT_NE(engine.loader.loadModule(path), first);

  struct stat newer = seen;
  // The time handed in is kStart + 4, later than the file's real one. It need not match the file:
  // it only has to differ from the cached time.
  newer.st_mtim.tv_sec += 4;
  EXPECT_NE(engine.loader.loadModule(path, &newer), first);

  // A relative path is searched for as before: the stat is not of its file.
  engine.modulePath = {dir};
  const auto current = engine.loader.loadModule(path);  // cached at the file's own time
  const uint64_t start = mark();
  // Had the loader used seen here, kStart would have missed the entry cached at kStart + 2 and
  // left a trace.
  EXPECT_EQ(engine.loader.loadModule("prog.fenu", &seen), current);
  EXPECT_EQ(mark(), start) << "found by the search, with the file's own time";

  // A stat that saw a directory names no module.
  struct stat directory {};
  ASSERT_EQ(::stat(dir.c_str(), &directory), 0);
  EXPECT_EQ(engine.loader.loadModule(path, &directory), nullptr);
}

TEST_F(ParserModuleLoaderTest, TimesAreTheSameUpToTheirPresenceFlag) {
  const kvu::DateTime a(kvu::DateTime::packDate(2024, 3, 15, 60), kvu::DateTime::packTime(10, 30, 15, 250));
  EXPECT_TRUE(sameFileTime(a, kvu::DateTime(a.dateWord, a.timeWord & ~kvu::DateTime::kTimePresent)));
  EXPECT_FALSE(sameFileTime(a, kvu::DateTime(a.dateWord, a.timeWord + 1)));
  EXPECT_FALSE(sameFileTime(a, kvu::DateTime(a.dateWord + 1, a.timeWord)));
}

TEST_F(ParserModuleLoaderTest, ChangedLibraryReloadsAndDropsItsDependents) {
  const std::string library = write("mylib.flib", "library mylib { f(a) = a + 1; }");
  const std::string program = write("prog.fenu", "using mylib; mylib::f(1)");
  write("mylib/.keep", "");  // a directory of the library's name does not hide the file
  engine.modulePath = {dir};
  engine.librarySearchPath() = {dir};

  auto fileModule = engine.loader.loadModule("prog.fenu");
  auto textModule = engine.loader.loadCommandLineModules("using mylib; f(2)");
  ASSERT_NE(fileModule, nullptr);
  ASSERT_NE(textModule, nullptr);
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 1u);
  // mylib is found as mylib.flib.
  const auto cached = engine.loader.loadLibraryFile("mylib");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->name(), "mylib");

  touch(library, 2);
  // Before the library is requested again its users are still cached.
  EXPECT_EQ(engine.loader.loadModule("prog.fenu"), fileModule);
  // A hit on a program does not look at its library's file time; the change is noticed when the
  // library itself is requested.
  EXPECT_EQ(engine.loader.loadCommandLineModules("using mylib; f(2)"), textModule);

  const uint64_t before = mark();
  auto reloaded = engine.loader.loadLibraryFile("mylib");
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, cached);
  EXPECT_EQ(messagesFrom(before), "*** Loading: mylib\n*** End loading: mylib");
  EXPECT_EQ(engine.loader.cachedModuleCount(), 0u);
  // The library goes first, then its users. A file is keyed by its full path and a program text by
  // two colons before the text.
  EXPECT_EQ(engine.loader.released,
            (std::vector<std::string>{dir + "/mylib.flib", program, "::using mylib; f(2)"}));

  auto fileAgain = engine.loader.loadModule("prog.fenu");
  auto textAgain = engine.loader.loadCommandLineModules("using mylib; f(2)");
  EXPECT_NE(fileAgain, fileModule);
  EXPECT_NE(textAgain, textModule);
  EXPECT_EQ(engine.loader.cachedModuleCount(), 2u);
  // The dropped modules still hold the library they were bound against.
  EXPECT_FALSE(definitionSourceText(*fileModule).empty());
}

TEST_F(ParserModuleLoaderTest, RelativePathsAreFoundOnlyThroughTheSearchPath) {
  write("here.fenu", "1");
  write("other/.keep", "");
  ASSERT_TRUE(kvu::changeDirectory(dir));

  engine.modulePath = {dir + "/other"};
  EXPECT_EQ(engine.loader.loadModule("here.fenu"), nullptr);
  EXPECT_EQ(messages(), "--- Cannot open file: here.fenu");

  engine.modulePath = {dir + "/other", "."};
  EXPECT_NE(engine.loader.loadModule("here.fenu"), nullptr);
  // Outside a load :ref: stands for the current directory.
  engine.modulePath = {":ref:"};
  EXPECT_NE(engine.loader.loadModule("here.fenu"), nullptr);
  // A directory of the requested name is no module.
  EXPECT_EQ(engine.loader.loadModule("other"), nullptr);
}

// Two libraries of one name compete: one in app/lib beside the program file, one in lib below the
// directory that becomes current later. The cache count tells which was taken.
TEST_F(ParserModuleLoaderTest, RefStandsForTheDirectoryOfTheLoadingModule) {
  const std::string program = write("app/prog.fenu", "using helper; helper::h(1)");
  write("app/lib/helper.flib", "library helper { h(a) = a; }");
  write("lib/helper.flib", "library helper { h(a) = a * 2; }");
  engine.librarySearchPath() = {":ref:/lib"};

  ASSERT_NE(engine.loader.loadModule(program), nullptr);
  EXPECT_NE(messages().find("*** Loading: helper"), std::string::npos);
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 1u);
  // Loading by the full path adds no entry, so the library cached for the program was this very
  // file.
  EXPECT_NE(engine.loader.loadLibraryFile(dir + "/app/lib/helper.flib"), nullptr);
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 1u) << "found beside the module file";

  // A text program looks under ".".
  ASSERT_TRUE(kvu::changeDirectory(dir));
  ASSERT_NE(engine.loader.loadCommandLineModules("using helper; helper::h(3)"), nullptr);
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 2u);
  EXPECT_EQ(engine.loader.resolveSearchDir(":ref:/lib"), "./lib");
  EXPECT_EQ(engine.loader.resolveSearchDir("/fixed"), "/fixed");
}

TEST_F(ParserModuleLoaderTest, BinaryLibraryCandidatesInTheirOrder) {
  write("work/.keep", "");
  const std::string libs = dir + "/libs";
  for (const char* name : {"regex", "libfregex", "regex.so", "libfregex.so"}) write(std::string("libs/") + name, "");
  ASSERT_TRUE(kvu::changeDirectory(dir + "/work"));
  engine.librarySearchPath() = {libs};

  // The cases build on each other: each removal takes away the file that won before, until only
  // libfregex.so is left. They must run in this order.
  struct Case {
    const char* request;
    const char* removed;  // before the request, from the library directory
    std::string found;
  };
  const Case cases[] = {
      {"regex", nullptr, libs + "/regex"},
      {"regex", "regex", libs + "/libfregex"},
      {"regex", "libfregex", libs + "/regex.so"},
      {"regex", "regex.so", libs + "/libfregex.so"},
  };
  for (const Case& c : cases) {
    if (c.removed != nullptr) std::filesystem::remove(libs + "/" + c.removed);
    engine.loader.binaryReads.clear();
    EXPECT_EQ(engine.loader.loadBinaryLibrary(c.request), nullptr);
    EXPECT_EQ(engine.loader.binaryReads, std::vector<std::string>{c.found}) << c.request;
  }
  EXPECT_NE(messages().find("*** End loading: " + libs + "/libfregex.so"), std::string::npos);

  // The current directory comes first; a request with the extension tries
  // only itself.
  write("work/regex.so", "");
  write("libs/regex.so", "");
  engine.loader.binaryReads.clear();
  // Both directories now hold regex.so; the recorded path has no directory, which shows that the
  // current one won.
  engine.loader.loadBinaryLibrary("regex");
  EXPECT_EQ(engine.loader.binaryReads, std::vector<std::string>{"regex.so"});
  std::filesystem::remove(libs + "/libfregex.so");
  write("libs/libfregex", "");
  const uint64_t before = mark();
  // libs/libfregex exists by now, but a request that already ends in .so is not shortened to it.
  EXPECT_EQ(engine.loader.loadBinaryLibrary("libfregex.so"), nullptr);
  EXPECT_EQ(messagesFrom(before), "*** Can not find binary library file: libfregex.so");

  // loadLibrary tries a library file first, then a binary library.
  engine.loader.binaryReads.clear();
  const uint64_t library = mark();
  EXPECT_EQ(engine.loader.loadLibrary("regex"), nullptr);
  // libs/libfregex wins although regex.so still lies in the current directory: this form of the
  // name is tried in both places before the form with the extension.
  EXPECT_EQ(engine.loader.binaryReads, std::vector<std::string>{libs + "/libfregex"});
  EXPECT_EQ(messagesFrom(library), "--- Cannot open file: regex\n*** End loading: " + libs + "/libfregex");
}

TEST_F(ParserModuleLoaderTest, DbLibraryWritesItsTwoLinesAndGivesNull) {
  EXPECT_EQ(engine.loader.loadDbLibrary("sales"), nullptr);
  EXPECT_EQ(messages(), "*** Loading: dblib:sales\n*** End loading: dblib:sales");
  EXPECT_EQ(engine.loader.loadLibrary(""), nullptr);
}

TEST_F(ParserModuleLoaderTest, ProgramTextsAreKeyedByTheirExactText) {
  auto first = engine.loader.loadCommandLineModules("'8/2'");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(messages(), "--- Loading from command line\n--- End loading from command line");
  const uint64_t again = mark();
  EXPECT_EQ(engine.loader.loadCommandLineModules("'8/2'"), first);
  EXPECT_EQ(mark(), again);

  // The program text here is '8\2' with one backslash. Slash and backslash are not treated as
  // equal in the key, so it gets an entry of its own.
  auto other = engine.loader.loadCommandLineModules("'8\\2'");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(engine.loader.cachedModuleCount(), 2u);
}

TEST_F(ParserModuleLoaderTest, ParseErrorsPassThroughAndNothingIsCached) {
  write("bad.fenu", "1 +");
  engine.modulePath = {dir};
  const uint64_t before = mark();
  EXPECT_EQ(failure([&] { engine.loader.loadModule("bad.fenu"); }).first, 1234);
  // The opening line has been written by then, but no closing line follows a failed load.
  EXPECT_EQ(messagesFrom(before), "--- Loading: bad.fenu");
  EXPECT_EQ(engine.loader.cachedModuleCount(), 0u);
  EXPECT_EQ(engine.loader.loadingDepth(), 0u);
}

TEST_F(ParserModuleLoaderTest, CyclicImportsAreRefused) {
  write("a.flib", "library a { b = library \"b.flib\"; f(x) = x; }");
  write("b.flib", "library b { a = library \"a.flib\"; g(x) = x; }");
  write("self.flib", "library self { me = library \"self.flib\"; f(x) = x; }");
  write("p.fenu", "using c; 1");
  write("c.flib", "library c { p = library \"p.fenu\"; f(x) = x; }");
  write("ok.fenu", "2");
  engine.modulePath = {dir};
  engine.librarySearchPath() = {":ref:"};

  struct Case {
    const char* text;
    std::string chain;
  };
  // The chain starts where the repeated file was first met, so the program text that began the
  // load is not named. Paths begin with ./ because :ref: means the current directory for a text.
  const Case cases[] = {
      {"using a; 1", "./a.flib -> ./b.flib -> ./a.flib"},
      {"using self; 1", "./self.flib -> ./self.flib"},
  };
  ASSERT_TRUE(kvu::changeDirectory(dir));
  for (const Case& c : cases) {
    const auto [code, message] = failure([&] { engine.loader.loadCommandLineModules(c.text); });
    EXPECT_EQ(code, 1259) << c.text;
    EXPECT_EQ(message, "Cyclic library import: " + c.chain + "! [err 1259]") << c.text;
  }
  // Through a program's "using": the program file is met again, found in
  // the current directory as a binary library of that name.
  const auto [code, message] = failure([&] { engine.loader.loadModule("p.fenu"); });
  EXPECT_EQ(code, 1259);
  // The full path of p.fenu and the bare p.fenu are recognised as one file although they are
  // spelled differently.
  EXPECT_EQ(message, "Cyclic library import: " + dir + "/p.fenu -> " + dir + "/c.flib -> p.fenu! [err 1259]");

  EXPECT_EQ(engine.loader.cachedModuleCount(), 0u);
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 0u);
  EXPECT_EQ(engine.loader.loadingDepth(), 0u);
  // The mutex is free: another thread loads at once.
  std::shared_ptr<LocalNameDefinition> loaded;
  // A lock left held would show here as a hang at join(), not as a failed check.
  std::thread([&] {
    ogm::ExtendableStack::initThread();
    loaded = engine.loader.loadModule("ok.fenu");
  }).join();
  EXPECT_NE(loaded, nullptr);
}

TEST_F(ParserModuleLoaderTest, ImportsNestedPastTheLimitAreRefused) {
  // The files form a straight line l0, l1 and so on, each importing the next and the last
  // importing none, so it is the depth and not a cycle that is refused.
  const int count = static_cast<int>(kMaxLoadingDepth) + 2;
  for (int i = 0; i < count; ++i) {
    const std::string next = i + 1 < count ? "n = library \"l" + std::to_string(i + 1) + ".flib\"; " : "";
    write("l" + std::to_string(i) + ".flib", "library l" + std::to_string(i) + " { " + next + "f(x) = x; }");
  }
  engine.librarySearchPath() = {dir};
  const auto [code, message] = failure([&] { engine.loader.loadCommandLineModules("using l0; 1"); });
  EXPECT_EQ(code, 1260);
  EXPECT_EQ(message.rfind("Library imports nested too deeply: src -> " + dir + "/l0.flib -> ", 0), 0u) << message;
  EXPECT_EQ(engine.loader.cachedLibraryCount(), 0u);
  EXPECT_EQ(engine.loader.loadingDepth(), 0u);
}

// A job holds a program and prints it while another thread keeps replacing
// its library and so drops the program from the cache: each dropped program
// is destroyed once, after its holder has let it go.
TEST_F(ParserModuleLoaderTest, ThreadedHeldProgramOutlivesItsReload) {
  const std::string library = write("lib.flib", "library lib { f(a) = a + 1; }");
  write("prog.fenu", "using lib; lib::f(1) where { x = 2; }");
  engine.modulePath = {dir};
  engine.librarySearchPath() = {dir};
  constexpr int kReloads = 1000;
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};

  std::thread holder([&] {
    ogm::ExtendableStack::initThread();
    while (!done.load()) {
      // The local pointer keeps the program alive through the twenty prints, whatever the other
      // thread drops from the cache meanwhile.
      std::shared_ptr<LocalNameDefinition> program = engine.loadModule("prog.fenu");
      if (program == nullptr) continue;
      for (int i = 0; i < 20; ++i)
        if (definitionSourceText(*program).empty()) ++violations;
    }
  });
  std::thread reloader([&] {
    ogm::ExtendableStack::initThread();
    for (int i = 1; i <= kReloads; ++i) {
      // A new time in each round, from 2 to 2000 seconds in steps of 2, makes the library stale.
      // Reloading it drops the program, which then has to be read again.
      touch(library, 2 * i);
      if (engine.loadLibraryFile("lib") == nullptr) ++violations;
      if (engine.loadModule("prog.fenu") == nullptr) ++violations;
    }
    done = true;
  });
  // The holder runs until done is set, so the thread that sets it is joined first.
  reloader.join();
  holder.join();

  EXPECT_EQ(violations.load(), 0);
  std::vector<std::shared_ptr<std::atomic<int>>> destructions;
  {
    std::lock_guard<ParserModuleLoader> lock(engine.loader);
    destructions = engine.loader.destructions;
  }
  // Each round forces at least one new reading of the program, by whichever thread comes first.
  ASSERT_GE(destructions.size(), static_cast<std::size_t>(kReloads));
  // All but the cached one are gone, each once.
  for (std::size_t i = 0; i + 1 < destructions.size(); ++i) EXPECT_EQ(destructions[i]->load(), 1) << i;
  // The last program read is still cached, so its counter stays at 0.
  EXPECT_EQ(destructions.back()->load(), 0);
}

}  // namespace
}  // namespace FENU_Parser::testing
