// Edit distance and the alignment texts, over Edlib, including the empty
// strings Edlib gives no path for.
#include <gtest/gtest.h>

#include <string>

#include "extlibs/edlib/EditDistance.h"

namespace {

using namespace FENU_ExternLib::Edlib;

TEST(EditDistance, Table) {
  const struct {
    const char* first;
    const char* second;
    int64_t distance;
    const char* alignment;
    const char* modifications;
    const char* modificationsLst;
  } cases[] = {
      {"flaw", "lawn", 2, "+|||-", "I..D", "0,3"},
      {"abc", "abc", 0, "|||", "...", ""},
      {"ab", "b", 1, "+|", "I", "0"},
      {"b", "ab", 1, "-|", "D.", "0"},
      {"abc", "abd", 1, "||*", "..*", "2"},
      {"abc", "", 3, "+++", "", "0"},
      {"", "abc", 3, "---", "DDD", "0,1,2"},
      {"", "", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    EXPECT_EQ(distance(c.first, c.second), c.distance);
    EXPECT_EQ(alignment(c.first, c.second), c.alignment);
    EXPECT_EQ(modifications(c.first, c.second), c.modifications);
    EXPECT_EQ(modificationsLst(c.first, c.second), c.modificationsLst);
  }
}

// Bytes are compared whole, NULs and high bytes included.
TEST(EditDistance, AllBytesCount) {
  const std::string a("a\0b\xff", 4), b("a\0c\xff", 4);
  EXPECT_EQ(distance(a, b), 1);
  EXPECT_EQ(alignment(a, b), "||*|");
  EXPECT_EQ(modificationsLst(a, b), "2");
}

}  // namespace
