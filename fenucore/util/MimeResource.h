#pragma once

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// A MIME resource: what a program run produces for its host. Copying clones
// the three texts; moving exchanges them.
struct MimeResource {
  MimeResource() = default;
  MimeResource(const kvuStdString& type, const kvuStdString& content) : type(type), content(content) {}

  kvuStdString type;
  kvuStdString content;
  kvuStdString fileName;
  bool isInline = true;  // false: sent as an attachment
};

}  // namespace kvu
