// Cookies: reading the Cookie header and cookie texts, the prefix rules, the
// Set-Cookie text, the response's cookie map, and the header texts a host
// writes from what programs give it.
#include <gtest/gtest.h>

#include <string>

#include "fenucore/web/Cookie.h"
#include "fenucore/web/WebResponse.h"
#include "fenucore/web/tests/support/TestWebRequest.h"

namespace {

using FENU_WebService::Cookie;
using kvu::kvuStdString;

// Six pieces give five cookies, because the second "a" is dropped. The piece "flag" has no equals
// sign and is stored under the empty name with an empty value, which is why the lookup of ""
// succeeds.
TEST(CookieHeader, PiecesBecomeCookiesAndTheFirstOfANameStays) {
  fenu_test::TestWebRequest request;
  request.fields.cookiesString = "a=1; b=\"x%20y\"; a=2; c=\"\"; flag; d=%zz";
  ASSERT_NE(request.findCookie("a"), nullptr);
  EXPECT_EQ(request.findCookie("a")->value.str(), "1");
  EXPECT_EQ(request.findCookie("b")->value.str(), "x y");
  EXPECT_EQ(request.findCookie("c")->value.str(), "\"\"");  // only values over 2 bytes lose their quotes
  EXPECT_EQ(request.findCookie("d")->value.str(), "%zz");   // a broken escape stays
  const Cookie* flag = request.findCookie("");
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->value.empty());
  EXPECT_EQ(request.findCookie("A"), nullptr);  // names are compared byte for byte
  EXPECT_EQ(request.cookies.size(), 5u);

  // The lookups above have already filled the cookie map, so a header text changed afterwards has
  // no effect on this request.
  request.fields.cookiesString = "z=9";  // read once per request
  EXPECT_EQ(request.findCookie("z"), nullptr);
}

// A request whose cookie text was never set still ends up with one cookie, under the empty name.
// Comparing the Set-Cookie texts shows that it equals a cookie parsed from an empty piece.
TEST(CookieHeader, NoHeaderGivesTheCookieOfAnEmptyPiece) {
  fenu_test::TestWebRequest request;
  const Cookie* none = request.findCookie("");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(request.cookies.size(), 1u);
  Cookie fromPiece{kvuStdString("")};
  EXPECT_EQ(Cookie(*none).setCookieText().str(), fromPiece.setCookieText().str());
}

TEST(CookieText, AttributesFlagsAndPrefixRules) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    const char* domain;
    const char* path;
    const char* sameSite;
    bool secure;
    bool httpOnly;
  };
  // Attribute names match in upper or lower case and the last Path wins, but the two flags count
  // only in lower case, so the first row leaves both false. The "__Host-" prefix drops the domain,
  // forces the path to "/" and turns Secure on; "__Secure-" only turns Secure on. SameSite=None
  // also brings Secure, while "none" is kept as written and does not. In the last row the outer
  // spaces of a piece go, but those around the equals sign stay: "id " and " v".
  const Case cases[] = {
      {"id=v; Path=/x; SECURE; HttpOnly", "id", "v", "", "/x", "Strict", false, false},
      {"id=v; Path=/x; SECURE; secure; httponly", "id", "v", "", "/x", "Strict", true, true},
      {"id=v; PATH=/a; path=/b; DOMAIN=example.org", "id", "v", "example.org", "/b", "Strict", false, false},
      {"__Host-id=v; Domain=example.org; Path=/p", "__Host-id", "v", "", "/", "Strict", true, false},
      {"__Secure-id=v", "__Secure-id", "v", "", "", "Strict", true, false},
      {"id=v; SameSite=None", "id", "v", "", "", "None", true, false},
      {"id=v; SameSite=none", "id", "v", "", "", "none", false, false},
      {"  id = v ;Max-Age=60; Expires=soon; odd=1", "id ", " v", "", "", "Strict", false, false},
  };
  for (const Case& c : cases) {
    const Cookie cookie{kvuStdString(c.text)};
    EXPECT_EQ(cookie.name.str(), c.name) << c.text;
    EXPECT_EQ(cookie.value.str(), c.value) << c.text;
    EXPECT_EQ(cookie.domain.str(), c.domain) << c.text;
    EXPECT_EQ(cookie.path.str(), c.path) << c.text;
    EXPECT_EQ(cookie.sameSite.str(), c.sameSite) << c.text;
    EXPECT_EQ(cookie.secure, c.secure) << c.text;
    EXPECT_EQ(cookie.httpOnly, c.httpOnly) << c.text;
  }
  // Both attributes are kept as the text that came in. "soon" is no date, and it is stored all the
  // same.
  const Cookie timed{kvuStdString("id=v; Max-Age=60; Expires=soon")};
  EXPECT_EQ(timed.maxAge.str(), "60");
  EXPECT_EQ(timed.expires.str(), "soon");
}

TEST(SetCookieText, AttributesInOrderAndTheValueEncoded) {
  // The arguments are name, value, domain, path and expiry. The empty domain and expiry leave no
  // attribute in the text, while SameSite starts as Strict without being given.
  Cookie strict(kvuStdString("s"), kvuStdString("a b"), kvuStdString(), kvuStdString("/"), kvuStdString());
  EXPECT_EQ(strict.setCookieText().str(), "s=\"a%20b\"; Path=/; SameSite=Strict");
  // Secure was never set on this cookie; the text gains it because SameSite is None.
  strict.sameSite = "None";
  EXPECT_EQ(strict.setCookieText().str(), "s=\"a%20b\"; Path=/; Secure; SameSite=None");

  // The quotes and the semicolon in the value come out as %22 and %3B, so they cannot close the
  // quoted value or start a new attribute.
  Cookie full(kvuStdString("k"), kvuStdString("\"x\";y"), kvuStdString("example.org"), kvuStdString("/p"),
              kvuStdString("Wed, 21 Oct 2026 07:28:00 GMT"));
  full.maxAge = "60";
  full.httpOnly = true;
  // An empty SameSite leaves the attribute out altogether, so the expected text ends with
  // HttpOnly.
  full.sameSite = kvuStdString();
  EXPECT_EQ(full.setCookieText().str(),
            "k=\"%22x%22%3By\"; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=60; Domain=example.org; Path=/p; "
            "HttpOnly");

  // NULL fields from a program read "NULL" (value) and "Null" (attributes).
  Cookie nulls(kvuStdString("n"), kvuStdString::nullString(), kvuStdString(), kvuStdString::nullString(),
               kvuStdString());
  EXPECT_EQ(nulls.setCookieText().str(), "n=\"NULL\"; Path=Null; SameSite=Strict");
}

// Setting a name a second time is ignored without an error: the value stays "first" and the status
// stays 200. A cookie set by name and value alone gets the path "/" and SameSite Strict.
TEST(ResponseCookies, TheFirstCookieOfANameStays) {
  fenu_test::TestWebResponse response;
  response.setCookie("n", "first");
  response.setCookie("n", "second");
  ASSERT_EQ(response.cookies.size(), 1u);
  const Cookie& cookie = response.cookies.begin()->second;
  EXPECT_EQ(cookie.value.str(), "first");
  EXPECT_EQ(cookie.path.str(), "/");
  EXPECT_EQ(cookie.sameSite.str(), "Strict");
  EXPECT_EQ(response.status, 200);
  // The prefix rules hold for a cookie set by name and value too.
  response.setCookie("__Secure-s", "v");
  EXPECT_EQ(response.cookies.at(kvuStdString("__Secure-s")).setCookieText().str(),
            "__Secure-s=\"v\"; Path=/; Secure; SameSite=Strict");
}

TEST(HeaderTexts, NoProgramOrClientTextEndsAHeaderLine) {
  struct Case {
    std::string fileName;
    bool isInline;
    const char* disposition;
  };
  // An empty file name gives an empty text, even for an attachment. Otherwise control characters,
  // double quotes and backslashes are dropped and the remaining characters close up, so the text
  // after a line break stays inside the file name. The name with a NUL needs its explicit length
  // of 11, as a plain literal would end at the NUL.
  const Case cases[] = {
      {"report.pdf", true, "inline; filename=\"report.pdf\""},
      {"report.pdf", false, "attachment; filename=\"report.pdf\""},
      {"", false, ""},
      {"a\r\nSet-Cookie: x=1\".pdf", false, "attachment; filename=\"aSet-Cookie: x=1.pdf\""},
      {std::string("a\\b\x01\x7f\0c.txt", 11), true, "inline; filename=\"abc.txt\""},
      {"\xc3\xa9t\xc3\xa9.txt", true, "inline; filename=\"\xc3\xa9t\xc3\xa9.txt\""},  // UTF-8 stays
  };
  for (const Case& c : cases) {
    const kvu::MimeResource resource(kvuStdString("text/plain"), kvuStdString("x"),
                                     kvuStdString(std::string_view(c.fileName)), c.isInline);
    EXPECT_EQ(FENU_WebService::contentDisposition(resource).str(), c.disposition) << c.fileName;
  }
  // The length of 20 takes in the NUL and the "z" after it. Both line breaks and the NUL vanish,
  // which joins the would-be second header to the first.
  EXPECT_EQ(FENU_WebService::headerSafe(kvuStdString(std::string_view("text/html\r\nX-A: 1\n\0z", 20))).str(),
            "text/htmlX-A: 1z");
}

}  // namespace
