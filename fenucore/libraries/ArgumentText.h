#pragma once

#include <optional>
#include <string_view>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The bytes of a String argument of a built-in, read in place when the
// argument is a String cell (a literal, an evaluated value) and otherwise
// asked for its text once and held here. The view is valid while this and
// the argument live, and the argument is not changed.
class ArgumentText {
 public:
  explicit ArgumentText(FENU_Evaluator::EvCell& argument);
  ArgumentText(const ArgumentText&) = delete;
  ArgumentText& operator=(const ArgumentText&) = delete;

  std::string_view view() const noexcept { return view_; }

 private:
  std::optional<kvu::kvuStdString> held_;  // none for a String cell: a text has a body to allocate
  std::string_view view_;
};

}  // namespace FENU_Libraries
