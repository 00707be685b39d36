#pragma once

// The signature texts that the built-in libraries register, one per line of
// library_signatures.txt (the file's path is FENU_LIBRARY_SIGNATURES).

#include <fstream>
#include <string>
#include <vector>

namespace FENU_DataTypes::testing {

inline std::vector<std::string> LibrarySignatures() {
  std::ifstream file(FENU_LIBRARY_SIGNATURES);
  std::vector<std::string> texts;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  return texts;
}

}  // namespace FENU_DataTypes::testing
