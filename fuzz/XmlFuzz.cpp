// Both XML parsers on any text: the tree is written back as text and
// destroyed. When a document parses without an error, its text parses again
// without one, to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fenucore/util/XmlParser.h"

namespace {

template <class Parser>
void roundTrip(const char* text, size_t size) {
  Parser parser;
  std::unique_ptr<FENU_XML_Library::XMLTag> tree = parser.parseText(text, size);
  if (tree == nullptr) return;
  const kvu::kvuStdString written = tree->toText(0);
  if (parser.errorCode() != FENU_XML_Library::XMLParser::kNoError) return;

  Parser again;
  std::unique_ptr<FENU_XML_Library::XMLTag> reread = again.parseText(written.data(), written.length());
  if (reread == nullptr || again.errorCode() != FENU_XML_Library::XMLParser::kNoError ||
      reread->toText(0).str() != written.str()) {
    std::fprintf(stderr, "written text does not read back:\n%s\n", written.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A NUL ends the text; an empty length would mean "up to the first NUL".
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  roundTrip<FENU_XML_Library::CaseSensitiveXMLParser>(text, size);
  roundTrip<FENU_XML_Library::CaseInsensitiveXMLParser>(text, size);
  return 0;
}
