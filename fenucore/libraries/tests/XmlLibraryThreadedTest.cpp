// A sub-tag value outlives every other value of its document and is read
// and released on another thread than the one that parsed it.
#include <gtest/gtest.h>

#include <thread>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;

TEST(XmlLibraryThreaded, ASubTagKeepsItsDocumentOnAnotherThread) {
  EvCell* child = nullptr;
  {
    CoreContext context;
    Root call(context.call("xmlSubTagsFilter", "( XmlTag * String -> List[XmlTag] )",
                           {context.call("xmlParse", "( String -> XmlTag )", {text("<r><c k=\"v\">inside</c></r>")}),
                            text("c")}));
    Root list(call->evaluateToNew());
    child = FENU_Libraries::newCopyOf(*FENU_Libraries::listCellOf(*list)->first()->valueCell());
  }
  std::thread reader([child] {
    CoreContext context;
    Root name(context.call("xmlTagName", "( XmlTag -> String )", {FENU_Libraries::newCopyOf(*child)}));
    Root content(context.call("xmlTagContent", "( XmlTag -> String )", {child}));
    kvu::kvuStdString text;
    name->asString(text);
    EXPECT_EQ(text.str(), "c");
    content->asString(text);
    EXPECT_EQ(text.str(), "inside");
  });
  reader.join();
}

}  // namespace
