// The per-thread realpath cache: every change that makes a path lead
// elsewhere is seen, also when the caller's stat spares the cache its
// own, and a full cache starts again.
#include "hosts/http/ResolvedPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using FENU_LocalHttpServer::ResolvedPaths;

class ResolvedPathsCache : public ::testing::Test {
 protected:
  ResolvedPathsCache() {
    std::string pattern = fs::temp_directory_path().string() + "/fenu_resolved_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = fs::canonical(pattern).string();
    root_ = base_ + "/root";
    outside_ = base_ + "/outside";
    for (const std::string& dir : {root_ + "/a", root_ + "/b", outside_}) fs::create_directories(dir);
    for (const std::string& dir : {root_ + "/a", root_ + "/b", outside_}) write(dir + "/f", dir);
  }
  ~ResolvedPathsCache() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static void relink(const std::string& target, const std::string& link) {
    fs::remove(link);
    fs::create_symlink(target, link);
  }

  // Both ways a caller asks, each with a cache of its own: on its own, and
  // with the path's stat from statPath, as a request gives it; the two
  // must agree.
  std::string resolve(const std::string& path) {
    struct stat file {};
    const std::string alone = paths_.resolve(path, file);
    struct stat seen {};
    bool link = false;
    struct stat fedFile {};
    const std::string fed =
        ResolvedPaths::statPath(path, seen, link) ? fed_.resolve(path, fedFile, &seen, !link) : std::string();
    EXPECT_EQ(fed, alone) << path;
    return alone;
  }

  std::string base_, root_, outside_;
  ResolvedPaths paths_, fed_;
};

TEST_F(ResolvedPathsCache, EveryChangeOfWhereAPathLeadsIsSeen) {
  struct Case {
    const char* change;
    std::string path;
    std::function<void()> before;  // sets up what the first resolve sees
    std::function<void()> after;   // the change
    std::string first, second;     // the results before and after it
  };
  const Case cases[] = {
      {"a directory link turned elsewhere", root_ + "/d/f", [&] { relink(root_ + "/a", root_ + "/d"); },
       [&] { relink(root_ + "/b", root_ + "/d"); }, root_ + "/a/f", root_ + "/b/f"},
      {"a directory link turned outside", root_ + "/e/f", [&] { relink(root_ + "/a", root_ + "/e"); },
       [&] { relink(outside_, root_ + "/e"); }, root_ + "/a/f", outside_ + "/f"},
      {"a file link turned outside", root_ + "/l", [&] { relink(root_ + "/a/f", root_ + "/l"); },
       [&] { relink(outside_ + "/f", root_ + "/l"); }, root_ + "/a/f", outside_ + "/f"},
      {"a file moved out, a link left in its place", root_ + "/b/f", [] {},
       [&] {
         fs::rename(root_ + "/b/f", outside_ + "/moved");
         fs::create_symlink(outside_ + "/moved", root_ + "/b/f");
       },
       root_ + "/b/f", outside_ + "/moved"},
      {"a file removed and made again", root_ + "/a/f", [] {},
       [&] {
         fs::remove(root_ + "/a/f");
         write(root_ + "/a/f", "new");
       },
       root_ + "/a/f", root_ + "/a/f"},
      {"a file removed", root_ + "/a/g", [&] { write(root_ + "/a/g", "g"); }, [&] { fs::remove(root_ + "/a/g"); },
       root_ + "/a/g", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.before();
    EXPECT_EQ(resolve(c.path), c.first);
    EXPECT_EQ(resolve(c.path), c.first);  // now from the cache
    c.after();
    EXPECT_EQ(resolve(c.path), c.second);
    EXPECT_EQ(resolve(c.path), c.second);
  }
  EXPECT_EQ(resolve(root_ + "/missing"), "");
}

TEST_F(ResolvedPathsCache, AFullCacheStartsAgain) {
  for (std::size_t i = 0; i < ResolvedPaths::kCapacity; ++i) {
    const std::string path = root_ + "/a/" + std::string(i, '/') + "f";  // distinct paths, one file
    ASSERT_EQ(resolve(path), root_ + "/a/f") << path;
  }
  EXPECT_EQ(paths_.size(), ResolvedPaths::kCapacity);
  EXPECT_EQ(resolve(root_ + "/b/f"), root_ + "/b/f");
  EXPECT_EQ(paths_.size(), 1u);
}

}  // namespace
