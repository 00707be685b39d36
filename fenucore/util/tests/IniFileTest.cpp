// Settings files: parsing, errors, merging, joined values, and the line
// splitter and CRC-32 beside them.
#include "fenucore/util/IniFile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Returns the items in the section's own order, which is by key and not by position in the file,
// and checks that each is stored under the key it carries.
Items itemsOf(const kvu::IniFile& ini, const char* section) {
  Items items;
  for (const auto& [key, item] : ini.getSection(section).items) {
    EXPECT_EQ(key.str(), item.key.str());
    items.emplace_back(item.key.str(), item.value.str());
  }
  return items;
}

// Turns the errors into plain strings, in the order they were recorded, so that they can be
// compared as one list.
std::vector<std::string> errorsOf(const kvu::IniFile& ini) {
  std::vector<std::string> errors;
  for (const kvu::kvuStdString& e : ini.errors) errors.push_back(e.str());
  return errors;
}

TEST(IniFile, ParsesSectionsAndItems) {
  struct Case {
    const char* name;
    std::string text;
    Items database;
    std::vector<std::string> errors;
  };
  // An item is split at its first '=', so "k = a=b" has the value "a=b" until the later "k=c"
  // replaces it. An empty key is allowed. A ';' or '#' starts a comment only at the beginning of a
  // line, and a text without any content is an error too.
  const Case cases[] = {
      {"plain", "[database]\nk = a=b\nk=c\n=x\nu=caf\xc3\xa9\n", {{"", "x"}, {"k", "c"}, {"u", "caf\xc3\xa9"}}, {}},
      {"CRLF, indents, blank lines", "\r\n  [ database ]  \r\n\r\n\t k = a=b \r\n  k=c\r\n =x\r\nu=caf\xc3\xa9",
       {{"", "x"}, {"k", "c"}, {"u", "caf\xc3\xa9"}}, {}},
      {"comments", "# top\n[database]\n; whole line\nv = 1 ; not a comment\n#k=2\n", {{"v", "1 ; not a comment"}}, {}},
      {"repeated section continues", "[database]\na=1\n[other]\nb=2\n[database]\nc=3\n", {{"a", "1"}, {"c", "3"}}, {}},
      {"bad lines do not stop the parse", "before=1\n[database\n[database]\nno equals\nok=1\n",
       {{"ok", "1"}},
       {"Invalid item before any section header: before=1",
        "Invalid section header, does not end with ']': [database", "Invalid item, has no '=': no equals"}},
      {"comments only", "# a\n; b\n\n", {}, {"Empty ini file!"}},
      {"empty", "", {}, {"Empty ini file!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvu::IniFile ini;
    // parse succeeds exactly when it recorded no error. Items from the good lines are kept either
    // way.
    EXPECT_EQ(ini.parse(c.text), c.errors.empty());
    EXPECT_EQ(itemsOf(ini, "database"), c.database);
    EXPECT_EQ(errorsOf(ini), c.errors);
  }
  kvu::IniFile ini;
  // Blanks just inside the brackets are trimmed, but those within the name belong to it.
  ini.parse("[ a b ]\nx=1\n");
  EXPECT_EQ(ini.getSection("a b").name.str(), "a b");
  // Asking for an unknown section or item does not fail; it gives an empty one.
  EXPECT_TRUE(ini.getSection("A B").items.empty());  // case-sensitive
  EXPECT_TRUE(ini.getSection("a b").getItem("y").value.empty());
  EXPECT_EQ(ini.getSection("a b").getItem("x").value.str(), "1");
}

class IniFiles : public fenu_test::ScratchDirectory {};

TEST_F(IniFiles, LoadAndMergeFirstWins) {
  const std::string a = writeFile("a.ini", "[s]\nx=1\n[only-a]\nk=a\n");
  const std::string b = writeFile("b.ini", "[s]\nx=2\ny=3\n[only-b]\nk=b\noops\n");
  const std::string comments = writeFile("c.ini", "; nothing\n");

  kvu::IniFile fileA, fileB, fileC, missing;
  EXPECT_TRUE(fileA.load(a.c_str()));
  // The line without '=' makes the load report failure, but the other items of the file remain and
  // are merged below.
  EXPECT_FALSE(fileB.load(b.c_str()));
  EXPECT_FALSE(fileC.load(comments.c_str()));
  EXPECT_EQ(errorsOf(fileC), std::vector<std::string>{"Empty ini file!"});
  // A file that could be read is listed even when it holds only comments. The missing one below is
  // not, though both report the same error.
  EXPECT_EQ(fileC.files.size(), 1u);
  EXPECT_FALSE(missing.load(path("missing.ini").c_str()));
  EXPECT_TRUE(missing.files.empty());
  EXPECT_EQ(errorsOf(missing), std::vector<std::string>{"Empty ini file!"});

  kvu::IniFile merged;
  merged.merge(missing);  // nothing: no sections, its error is not taken
  EXPECT_TRUE(merged.errors.empty());
  merged.merge(fileA);
  // x is already 1 from the first file, so the 2 is ignored, while y is new and is added. The
  // merge order therefore sets the priority.
  merged.merge(fileB);
  merged.merge(fileC);
  EXPECT_EQ(itemsOf(merged, "s"), (Items{{"x", "1"}, {"y", "3"}}));
  EXPECT_EQ(itemsOf(merged, "only-a"), (Items{{"k", "a"}}));
  EXPECT_EQ(itemsOf(merged, "only-b"), (Items{{"k", "b"}}));
  // The comments-only file has no sections, so merging it adds neither its name nor its error.
  ASSERT_EQ(merged.files.size(), 2u);
  EXPECT_EQ(merged.files[0].str(), a);
  EXPECT_EQ(merged.files[1].str(), b);
  EXPECT_EQ(errorsOf(merged), std::vector<std::string>{"Invalid item, has no '=': oops"});

  // A new load replaces everything.
  EXPECT_TRUE(fileB.load(a.c_str()));
  EXPECT_EQ(itemsOf(fileB, "s"), (Items{{"x", "1"}}));
  EXPECT_TRUE(fileB.errors.empty());
}

TEST(IniFile, JoinValues) {
  kvu::IniFile ini;
  ini.parse(
      "[jit-msvc]\ncompiler-option=no\ncompiler-options=/O2\ncompiler-options2=\ncompiler-options3=/EHsc\n"
      "compiler-optionsX=/W4\ncompiler-optiont=no\nz=no\n");
  const kvu::IniSection& section = ini.getSection("jit-msvc");
  // Takes each key that begins with the given name, in key order, and puts the prefix and suffix
  // around each value. The empty value is skipped, which is why only three appear, and the double
  // blanks are one suffix followed by the next prefix. "compiler-option" and "compiler-optiont" do
  // not begin with the name.
  EXPECT_EQ(section.joinValues("compiler-options", " ", " ").str(), " /O2  /EHsc  /W4 ");
  EXPECT_EQ(section.joinValues("absent", " ", " ").str(), "");
  EXPECT_EQ(section.joinValues("z", "[", "]").str(), "[no]");
}

TEST(SplitLines, NonEmptyTrimmedViews) {
  const std::string text = " a \r\n\r\n\tb\n \n\xc3\xa9\x01";
  const std::vector<std::string_view> lines = kvu::splitLines(text);
  ASSERT_EQ(lines, (std::vector<std::string_view>{"a", "b", "\xc3\xa9"}));
  // The first view starts at the second byte of the text, after the trimmed blank. Nothing is
  // copied, so the text must outlive the views.
  EXPECT_EQ(lines[0].data(), text.data() + 1);  // views into the text
  EXPECT_TRUE(kvu::splitLines("").empty());
  // Lines that are empty after trimming are dropped, so blank text gives no lines at all.
  EXPECT_TRUE(kvu::splitLines("\n \r\n").empty());
}

TEST(Crc32Hex, KnownDigests) {
  EXPECT_EQ(kvu::crc32Hex("abc").str(), "352441c2");
  // The digest is written without leading zeros, so a value of zero is a single digit and not
  // eight.
  EXPECT_EQ(kvu::crc32Hex("").str(), "0");
  EXPECT_EQ(kvu::crc32Hex("123456789").str(), "cbf43926");
  // The explicit length is needed, since a zero byte would otherwise end the string. The result
  // differs from that of the empty text, so the byte is counted.
  EXPECT_EQ(kvu::crc32Hex(std::string("\0", 1)).str(), "d202ef8d");
  EXPECT_EQ(kvu::crc32Hex("The quick brown fox jumps over the lazy dog").str(), "414fa339");
}

}  // namespace
