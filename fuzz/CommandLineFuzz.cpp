// clfenu's option record: the input up to its first NUL is an ini text, each
// further NUL-separated piece one command-line argument. The record is built,
// listed and turned into evaluation and database settings.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/util/IniFile.h"
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/CommandLineOptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FENU_Command_Line::registerCommandLineMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    pieces.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  kvu::IniFile settings;
  settings.parse(pieces.front());

  std::vector<const char*> argv = {"clfenu"};
  for (std::size_t i = 1; i < pieces.size(); ++i) argv.push_back(pieces[i].c_str());
  const FENU_Command_Line::CommandLineOptions options(static_cast<int>(argv.size()), argv.data(), settings);
  std::ostringstream listing;
  options.printOptions(listing, settings);
  (void)options.evaluatorOptions();
  (void)options.databaseParameters();
  (void)options.programConfiguration();
  return 0;
}
