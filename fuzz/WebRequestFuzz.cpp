// What a client sends the web service: the Cookie header, the content type
// and a multipart body. The input's first line is the Cookie header, its
// second the content type, the rest the body. The body is read from an
// exact-size heap block, so any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/web/Cookie.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/tests/support/TestWebRequest.h"

namespace {

std::string_view takeLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view cookies = takeLine(input);
  const std::string_view type = takeLine(input);

  fenu_test::TestWebRequest request;
  request.fields.cookiesString = kvu::kvuStdString(cookies);
  request.parseCookies();
  for (const auto& [name, cookie] : request.cookies) {
    FENU_WebService::Cookie copy = cookie;
    (void)copy.setCookieText();
  }

  request.setPost(std::string(type), std::string(input));
  VariableSet form;
  request.readPostVariables(form, 50);

  std::unique_ptr<char[]> body(new char[input.size()]);
  if (!input.empty()) std::memcpy(body.get(), input.data(), input.size());
  const std::string typeText(type);
  std::unique_ptr<char[]> exactType(new char[typeText.size()]);
  if (!typeText.empty()) std::memcpy(exactType.get(), typeText.data(), typeText.size());
  VariableSet exact;
  FENU_WebService::parseMultipartBody(std::string_view(body.get(), input.size()),
                                      std::string_view(exactType.get(), typeText.size()), 1000, exact);
  return 0;
}
