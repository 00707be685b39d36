#pragma once

#include <memory>
#include <string_view>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

// A text that nearly every holder leaves empty (a name's library
// qualifier, a definition's documentation comment). It is held only once
// set: an empty one costs a null pointer rather than a string body, of
// which a big program's tree would otherwise have one more per name.
class OptionalText {
 public:
  OptionalText() = default;
  explicit OptionalText(std::string_view text) { set(text); }
  OptionalText(const OptionalText&) = delete;
  OptionalText& operator=(const OptionalText&) = delete;

  // The text; a shared empty one when none was set.
  const kvu::kvuStdString& get() const { return text_ != nullptr ? *text_ : empty(); }
  void set(std::string_view text) {
    if (text.empty())
      text_.reset();
    else if (text_ != nullptr)
      *text_ = kvu::kvuStdString(text);
    else
      text_ = std::make_unique<kvu::kvuStdString>(text);
  }

 private:
  static const kvu::kvuStdString& empty();

  std::unique_ptr<kvu::kvuStdString> text_;
};

}  // namespace FENU_Parser
