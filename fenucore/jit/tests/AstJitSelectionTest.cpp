// The choice of functions to compile from checked programs: which
// definitions are chosen or refused, and which calls are recorded.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/AstJitExpressionVisitor.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_Parser::AstJitExpressionVisitor;
using FENU_Parser::NameDefinition;

// Runs AstJitExpressionVisitor over small checked programs and compares what it decided for each
// named definition and how many calls it recorded. Constructing the visitor does the whole walk,
// so a test that alters a type or a call alters the tree first and then makes a new visitor. The
// two helpers turn the visitor's maps, keyed by definition pointer, into words and counts that a
// failed check can print.
class AstJitSelection : public fenu_test::ProgramBuildFixture {
 protected:
  // "chosen", "refused", or "unvisited" for each name.
  static std::string statusText(const AstJitExpressionVisitor& v, const NameDefinition* d) {
    const auto found = v.status().find(d);
    if (found == v.status().end()) return "unvisited";
    // The third state belongs to a definition whose visit has begun but not ended; no test expects
    // it after a finished walk.
    return found->second == AstJitExpressionVisitor::kChosen    ? "chosen"
           : found->second == AstJitExpressionVisitor::kRefused ? "refused"
                                                                 : "under visit";
  }
  static std::size_t callsTo(const AstJitExpressionVisitor& v, const NameDefinition* d) {
    // A definition without an entry counts as 0, so a function called only from the program's own
    // expression needs no special case.
    const auto found = v.callsOf().find(d);
    return found == v.callsOf().end() ? 0 : found->second.size();
  }
};

// Only the names listed are compared; an empty map checks nothing.
struct SelectionCase {
  const char* what;
  const char* source;
  std::map<std::string, std::string> status;
  std::map<std::string, std::size_t> calls;  // recorded calls inside function bodies
};

// In the first row g is called three times, but the call in the program's own expression is not
// recorded, which leaves g(a) and g(b) in f's body: 2. For the same reason f has 0.
TEST_F(AstJitSelection, EdgeCases) {
  const SelectionCase cases[] = {
      {"arithmetic on parameters and calls of similar functions",
       "f(2, 3) + g(1) where { f(a, b) = a * b + g(a) - g(b); g(x) = if x > 0 then x - 1 else 0; }",
       {{"f", "chosen"}, {"g", "chosen"}},
       {{"f", 0}, {"g", 2}}},
      {"a where block refuses its function; its local functions may be chosen",
       "f(1) where { f(x) = h(x) + 1 where { h(y) = y * 2; } }",
       {{"f", "refused"}, {"h", "chosen"}},
       {{"h", 1}}},
      {"a named expression is never chosen; a function reading one may be",
       "k + f(1) where { k = 5; f(x) = x + k; }",
       {{"k", "refused"}, {"f", "chosen"}},
       {{"f", 0}}},
      {"a named expression inside a function refuses it",
       "f(1) where { f(x) = x + k where { k = 2; } }",
       {{"f", "refused"}, {"k", "refused"}},
       {}},
      {"an array result refuses", "f(3)[0] where { f(n) = [# n, n #]; }", {{"f", "refused"}}, {}},
      {"a polymorphic function refuses", "f(3) where { f(x) = x; }", {{"f", "refused"}}, {}},
      {"Float and String functions", "f(2.5) + asFloat(strLen(s('ab'))) where { f(x) = x * 2.0; s(t) = t + 'c'; }",
       {{"f", "chosen"}, {"s", "chosen"}},
       {}},
      {"a lambda refuses its function", "f(2) where { f(x) = apply(\\y: y + 1, x); apply(g, v) = g(v); }",
       {{"f", "refused"}, {"apply", "refused"}},
       {}},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  int seconds = 0;
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto program = load(c.source, ++seconds);
    ASSERT_NE(program, nullptr);
    const AstJitExpressionVisitor visitor(*program);
    // The program is a definition too. It is refused in each row, yet functions in its where block
    // can still be chosen.
    EXPECT_EQ(statusText(visitor, program.get()), "refused");
    for (const auto& [name, status] : c.status)
      EXPECT_EQ(statusText(visitor, fenu_test::findDefinition(*program, name)), status) << name;
    for (const auto& [name, count] : c.calls)
      EXPECT_EQ(callsTo(visitor, fenu_test::findDefinition(*program, name)), count) << name;
  }
}

// Parameter types: prime, arrays of prime types and arrays of those; not
// deeper arrays, lists or results that are arrays.
TEST_F(AstJitSelection, ParameterTypes) {
  const struct {
    const char* type;
    const char* status;
  } cases[] = {
      {"( Array[Array[Float]] -> Float )", "chosen"},
      {"( Array[Int] * String -> Float )", "chosen"},
      {"( Array[Array[Array[Float]]] -> Float )", "refused"},
      {"( List[Int] -> Float )", "refused"},
      {"( Float -> Array[Float] )", "refused"},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  int seconds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The body 1.5 does not use x, so the type written over f's own is the only thing that changes
    // between rows.
    auto program = load("f(1.0) where { f(x) = 1.5; }", ++seconds);
    ASSERT_NE(program, nullptr);
    NameDefinition* f = fenu_test::findDefinition(*program, "f");
    ASSERT_NE(f, nullptr);
    // The type must be in place before the visitor is made, as the choice is settled in its
    // constructor.
    f->dataType() = FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType(c.type));
    const AstJitExpressionVisitor visitor(*program);
    EXPECT_EQ(statusText(visitor, f), c.status);
  }
}

// A call of a name with a qualifier (a library's function) refuses the
// function that makes it.
TEST_F(AstJitSelection, AQualifiedCallRefuses) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = g(x) + 1; g(y) = y * 2; }", 1);
  ASSERT_NE(program, nullptr);
  NameDefinition* f = fenu_test::findDefinition(*program, "f");
  NameDefinition* g = fenu_test::findDefinition(*program, "g");
  // This first walk shows that f is chosen as it stands, so the later refusal can only come from
  // the qualifier.
  const AstJitExpressionVisitor before(*program);
  ASSERT_EQ(statusText(before, f), "chosen") << f->dataType()->GetText() << " " << g->dataType()->GetText();
  // The one recorded node is g(x) in f's body. The check also guards the lookup and begin() in the
  // next statement, which changes that node in the tree itself.
  ASSERT_EQ(callsTo(before, g), 1u);
  (*before.callsOf().at(g).begin())->setQualifier("lib");
  // The first visitor keeps its old answers, so a second one is needed. The refusal stays with the
  // caller: g's own body has not changed.
  const AstJitExpressionVisitor after(*program);
  EXPECT_EQ(statusText(after, f), "refused");
  EXPECT_EQ(statusText(after, g), "chosen");
}

}  // namespace
