#pragma once

// The registration rows of a built-in library checked against a table.
#include <gtest/gtest.h>

#include <iterator>
#include <span>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/TypeConstants.h"

namespace fenu_test {

struct LibraryRow {
  const char* name;
  const char* signature;
  const char* help;
};

// Each name once, with its type and help text, and nothing else; every
// entry request dependent or none.
inline void expectLibraryRows(const FENU_Evaluator::LowLevelLibrary& library, std::span<const LibraryRow> rows,
                              bool requestDependent) {
  for (const LibraryRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto range = library.functionEntries().equal_range(row.name);
    ASSERT_EQ(std::distance(range.first, range.second), 1);
    const FENU_DataTypes::DataType& type = *range.first->second.type;
    EXPECT_NE(type.Get(), FENU_Libraries::typeConstants().undefined.Get());
    EXPECT_EQ(type->GetText().str(), signature(row.signature)->GetText().str());
    EXPECT_EQ(range.first->second.isRequestDependent, requestDependent);
    const auto& help = library.helpTexts().at(row.name);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_STREQ(help[0].text, row.help);
  }
  EXPECT_EQ(library.functionEntries().size(), rows.size());
}

}  // namespace fenu_test
