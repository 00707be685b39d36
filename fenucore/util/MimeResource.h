#pragma once

#include <utility>

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// A MIME resource: what a program run produces for its host, and the
// content of a web response. Copying clones the three texts; moving
// exchanges them.
struct MimeResource {
  MimeResource() = default;
  // The texts are taken over: a caller that moves its strings in is left
  // with empty ones. No file name, inline.
  MimeResource(kvuStdString mimeType, kvuStdString bytes) : type(std::move(mimeType)), content(std::move(bytes)) {}
  MimeResource(kvuStdString mimeType, kvuStdString bytes, kvuStdString name, bool inlined)
      : type(std::move(mimeType)), content(std::move(bytes)), fileName(std::move(name)), isInline(inlined) {}

  kvuStdString type;
  kvuStdString content;
  kvuStdString fileName;  // "" for none
  bool isInline = true;   // false: sent as an attachment
};

}  // namespace kvu
