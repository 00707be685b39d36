#include "fenucore/util/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string a, b, expected;
};

TEST(Paths, AppendPath) {
  const Case cases[] = {
      {"", "a", "a"},
      {"", "/a", "/a"},
      {"/x", "y", "/x/y"},
      {"/x/", "y", "/x/y"},
      {"/x", "/y", "/x/y"},       // an absolute name is re-rooted below dir
      {"/x/", "/y", "/x/y"},
      {"/base", "/x/z", "/base/x/z"},
      {"rel", "/x", "rel/x"},
      {"/x", "", "/x/"},          // one trailing separator
      {"/x/", "", "/x/"},
      {"/", "y", "/y"},
      {"/x", "y/", "/x/y/"},
      // A backslash is no separator here: nothing is turned on joining.
      {"/x\\", "y", "/x\\/y"},
      {"/x", "\\y", "/x/\\y"},
  };
  for (const Case& c : cases) {
    std::string dir = c.a;
    EXPECT_EQ(kvu::appendPath(dir, c.b), c.expected) << '"' << c.a << "\" + \"" << c.b << '"';
    EXPECT_EQ(dir, c.expected);
    EXPECT_EQ(kvu::joinPath(c.a, c.b), c.expected);
  }
}

TEST(Paths, GetDirectoryPart) {
  const Case cases[] = {
      {"/x/y.txt", "/", "/x"},
      {"/x", "/", "/"},            // the root keeps its separator
      {"/", "/", "/"},
      {"name", "/", ""},
      {"", "/", ""},
      {"a/b", "/", "a"},
      {"a/b/", "/", "a/b"},
      {"/a\\b/c", "/", "/a/b"},    // the result has '\' turned into '/'
      {"a\\b\\c", "/", ""},        // no '/' at all
      {"a\\b\\c", "\\", "a/b"},
      {"dir.x/file", ".", "dir"},
      {std::string("a/b\0/c/d", 8), "/", "a/b"},  // the result ends at the first NUL
      {std::string("ab\0/c", 5), "/", ""},        // the first separator is looked for up to the NUL
  };
  for (const Case& c : cases) EXPECT_EQ(kvu::getDirectoryPart(c.a, c.b[0]), c.expected) << '"' << c.a << '"';
}

TEST(Paths, FileNameAndExtensionParts) {
  const Case names[] = {
      {"/x/y.txt", "/", "y.txt"},
      {"a\\b", "/", "a\\b"},     // no separator: the whole path, unchanged
      {"x/a\\b", "/", "a/b"},    // after the separator '\' becomes '/'
      {"", "/", ""},
      {"/x/", "/", ""},
      {std::string("/x/a\0b", 6), "/", "a"},
  };
  for (const Case& c : names) EXPECT_EQ(kvu::getFileNamePart(c.a, c.b[0]), c.expected) << '"' << c.a << '"';

  const Case extensions[] = {
      {"a.b.c", ".", "c"},
      {"abc", ".", ""},
      {"dir.x/file", ".", "x/file"},   // a dot in a directory name counts too
      {"dir.x\\file", ".", "x/file"},
      {"a.", ".", ""},
  };
  for (const Case& c : extensions) EXPECT_EQ(kvu::getExtension(c.a, c.b[0]), c.expected) << '"' << c.a << '"';
}

TEST(Paths, AddExtension) {
  const Case cases[] = {
      {"a", "txt", "a.txt"},   {"a.", "txt", "a.txt"}, {"a", ".txt", "a.txt"}, {"a.", ".txt", "a.txt"},
      {"a", "", "a"},          {"x\\a", "b", "x/a.b"}, {"", "txt", ".txt"},   {"x\\a", "", "x\\a"},
      {"lib.so", "so", "lib.so.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvu::addExtension(c.a, c.b), c.expected) << '"' << c.a << "\" \"" << c.b << '"';
}

TEST(Paths, NormalizePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/a/b/../", "/a/"},          // a trailing separator stays
      {"/a/../../b", "/../b"},      // ".." directly below the root stays
      {"/../x", "/../x"},
      {"/../a/../b", "/../a/../b"}, // with everything after it
      {"a/../b", "a/../b"},         // not absolute: unchanged
      {"/a/.", "/a"},
      {"/./././a", "/a"},
      {"/a/..", "/"},               // the root keeps its separator
      {"/.", "/"},
      {"/", "/"},
      {"/a/b/c/../../d", "/a/d"},
      {"/a\\..\\b", "/a\\..\\b"},   // backslashes are not separated here
  };
  for (const auto& [in, out] : cases) {
    std::string path = in;
    kvu::normalizePath(path);
    EXPECT_EQ(path, out) << '"' << in << '"';
  }
}

TEST(Paths, SeparatorTexts) {
  EXPECT_TRUE(kvu::isDriveRooted("/x"));
  EXPECT_TRUE(kvu::isDriveRooted(std::string("/")));
  EXPECT_FALSE(kvu::isDriveRooted("x/y"));
  EXPECT_FALSE(kvu::isDriveRooted("\\x"));
  EXPECT_FALSE(kvu::isDriveRooted(""));
  EXPECT_FALSE(kvu::isDriveRooted(static_cast<const char*>(nullptr)));

  EXPECT_EQ(kvu::toWindowsPath("a\\b\\c", 100), "a/b/c");
  EXPECT_EQ(kvu::toWindowsPath("a\\b\\c", 3), "a/b");
  EXPECT_EQ(kvu::toWindowsPath("a\0b", 3), "a");
  EXPECT_EQ(kvu::toWindowsPath(nullptr, 3), "");
  EXPECT_EQ(kvu::toBackslashes("\\a/b\\"), "/a/b/");

  const std::pair<const char*, const char*> names[] = {
      {"/usr/lib/libfRegex.so", "libfRegex.so"},
      {"C:\\fenu\\lib\\m.fnx", "m.fnx"},
      {"a/b\\c", "c"},
      {"a\\b/c", "c"},
      {"plain", "plain"},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(kvu::fileNameOfPath(path), name) << path;
}

}  // namespace
