// Variable sets as values (update, remove, join, URL encoding) and the
// session variables' set and reset inside transactions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/tests/SessionProgram.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::TakenCell;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each element is constructed in place in the array's own storage, so the loop has to cover
// exactly the size passed to create().
FENU_Evaluator::EvArrayCellData_Cell* texts(const std::vector<std::string>& values) {
  auto* array = FENU_Evaluator::EvArrayCellData_Cell::create(static_cast<int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) new (&array->element(i)) FENU_Evaluator::EvStringCell(values[i]);
  return array;
}

// A variable set is a map cell over two parallel arrays, in which key i belongs to value i. The
// entries (a, 1) and (b, 2) become the keys [a, b] and the values [1, 2]. The order is kept and
// duplicates are not looked for, so callers pass distinct names.
EvCell* setOf(const Entries& entries) {
  std::vector<std::string> keys, values;
  for (const auto& [k, v] : entries) {
    keys.push_back(k);
    values.push_back(v);
  }
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvMapCell(texts(keys), texts(values));
}

// Reads the pairs back by index, so the comparison covers the order of the entries as well as
// their content. The cast is to a reference and throws if the cell is not a map.
Entries entriesOf(EvCell& set) {
  const auto& data = *dynamic_cast<FENU_Evaluator::EvMapCell&>(set).data();
  Entries entries;
  for (uint64_t i = 0; i < data.size(); ++i)
    entries.emplace_back(FENU_Libraries::argumentText(data.keys()->element(i)).str(), FENU_Libraries::argumentText(data.values()->element(i)).str());
  return entries;
}

const char* kUpdate = "( VariableSet * String * String -> VariableSet )";
const char* kRemove = "( VariableSet * String -> VariableSet )";
const char* kJoin = "( VariableSet * VariableSet -> VariableSet )";

TEST(VariableSetFunctions, ValuesAreNewSetsInEntryOrder) {
  CoreContext context;
  struct Case {
    const char* name;
    EvCell* cell;
    Entries expected;
  };
  const Entries ab = {{"a", "1"}, {"b", "2"}};
  // The calls are built with the table and own their argument sets. An update replaces the value
  // where the name stands and appends a new name at the end. A join keeps the first set's value
  // for a shared name: x=1 joined with x=2, y=3 gives x=1, y=3.
  const Case cases[] = {
      {"update of an empty set", context.call("UpdateValueSet", kUpdate, {setOf({}), text("a"), text("1")}), {{"a", "1"}}},
      {"update keeps the position", context.call("UpdateValueSet", kUpdate, {setOf(ab), text("a"), text("3")}),
       {{"a", "3"}, {"b", "2"}}},
      {"case matters", context.call("UpdateValueSet", kUpdate, {setOf(ab), text("A"), text("4")}),
       {{"a", "1"}, {"b", "2"}, {"A", "4"}}},
      {"remove of an absent name", context.call("RemoveFromValueSet", kRemove, {setOf(ab), text("c")}), ab},
      {"remove of the first", context.call("RemoveFromValueSet", kRemove, {setOf(ab), text("a")}), {{"b", "2"}}},
      {"remove of the only name", context.call("RemoveFromValueSet", kRemove, {setOf({{"a", "1"}}), text("a")}), {}},
      {"the first set wins", context.call("JoinValueSets", kJoin, {setOf({{"x", "1"}}), setOf({{"x", "2"}, {"y", "3"}})}),
       {{"x", "1"}, {"y", "3"}}},
      {"join with an empty set", context.call("JoinValueSets", kJoin, {setOf({}), setOf(ab)}), ab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the cell made in the table, so each row's call is freed at the end of its turn.
    const Root cell(c.cell);
    const TakenCell value(cell->evaluateToNew());
    EXPECT_EQ(entriesOf(*value), c.expected);
    // evaluate gives the same onto the stack.
    cell->evaluate();
    // evaluate() leaves its result on top of the context's stack, where it must be read before the
    // pop below releases it.
    EXPECT_EQ(entriesOf(context.state().topValue()), c.expected);
    context.state().popAndRelease();
  }
  // The argument is never changed, and an unchanged result shares its data.
  EvCell* original = setOf(ab);
  // This second cell on the same data is made before the original goes to the call, which owns it
  // from then on. It keeps the data reachable for the comparison below.
  const TakenCell kept(FENU_Evaluator::EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *original));
  kept->afterCopy();
  const Root removal(context.call("RemoveFromValueSet", kRemove, {original, text("zz")}));
  const TakenCell same(removal->evaluateToNew());
  // Removing "zz", which is not in the set, hands back the very same data, so the pointers are
  // equal and not just the entries.
  EXPECT_EQ(same->payload(), kept->payload());
  const Root update(context.call("UpdateValueSet", kUpdate, {setOf(ab), text("b"), text("9")}));
  const TakenCell updated(update->evaluateToNew());
  EXPECT_EQ(entriesOf(*kept), ab);
}

TEST(VariableSetFunctions, UrlQueryEncoding) {
  CoreContext context;
  // Everything except letters and digits is escaped byte by byte, including "-_.~" and a lone 0xC3
  // that is not valid UTF-8. A space becomes %20 and not a plus sign. An empty value keeps its
  // equals sign, and an empty set gives an empty text.
  const struct {
    Entries set;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{{"a b", "x&y"}}, "a%20b=x%26y"},
      {{{"k", "-_.~"}}, "k=%2D%5F%2E%7E"},
      {{{"\xC3", "Az09"}}, "%C3=Az09"},
      {{{"key", ""}, {"n", "1"}}, "key=&n=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const Root cell(context.call("EncodeUrlQuery", "( VariableSet -> String )", {setOf(c.set)}));
    EXPECT_EQ(FENU_Libraries::argumentText(*cell).str(), c.expected);
  }
}

// A failed lookup leaves the value as it was, so "(none)" stands for an absent variable. The
// variables belong to the session and are read under its lock.
std::string sessionVariable(FENU_Evaluator::SessionInterface& session, const char* name) {
  kvu::kvuStdString value("(none)");
  session.variables().withLock([&](VariableSet& variables) { variables.lookup(name, value); });
  return value.str();
}

TEST(SessionVariables, ChangesReachTheSessionOnlyWithACommit) {
  SessionProgram program;
  // The signature says Int for all values, yet the tests also pass a float and a text through it.
  // The cell is found by the signature alone, and the session ends up with the text of the value,
  // such as "0.5".
  auto set = [&](const char* name, EvCell* value) {
    const Root cell(program.call("__set_session_var__", "( String * Int -> Bool )", {text(name), value}));
    EXPECT_TRUE(cell->asBool());
  };
  auto reset = [&](const char* name) {
    const Root cell(program.call("__reset_session_var__", "( String -> Bool )", {text(name)}));
    EXPECT_TRUE(cell->asBool());
  };
  // Outside a transaction nothing is kept.
  set("x", integer(1));
  // The call above still returned true, so its result does not tell whether the change was kept.
  EXPECT_EQ(sessionVariable(*program.session, "x"), "(none)");

  program.transactions().beginTransaction({});
  set("x", integer(42));
  set("y", floating(0.5));
  set("z", text("zed"));
  // Inside the transaction the changes are pending and the session does not see them yet.
  EXPECT_EQ(sessionVariable(*program.session, "x"), "(none)");
  program.transactions().commit();
  EXPECT_EQ(sessionVariable(*program.session, "x"), "42");
  EXPECT_EQ(sessionVariable(*program.session, "y"), "0.5");

  program.transactions().beginTransaction({});
  set("x", integer(7));
  program.transactions().rollback();
  // The pending 7 is dropped and the session keeps the 42 from the earlier commit.
  EXPECT_EQ(sessionVariable(*program.session, "x"), "42");

  program.transactions().beginTransaction({});
  // A reset is pending like a set, and the variable leaves the session with the commit. The other
  // two variables are untouched by it.
  reset("y");
  program.transactions().commit();
  EXPECT_EQ(sessionVariable(*program.session, "y"), "(none)");
  EXPECT_EQ(sessionVariable(*program.session, "x"), "42");
  EXPECT_EQ(sessionVariable(*program.session, "z"), "zed");
}

TEST(SessionVariables, ARefusedCommitLeavesTheSessionAndStartsTheNextTransactionEmpty) {
  SessionProgram program;
  auto set = [&](const char* name, int64_t value) {
    const Root cell(program.call("__set_session_var__", "( String * Int -> Bool )", {text(name), integer(value)}));
    cell->asBool();
  };
  program.transactions().beginTransaction({});
  set("x", 1);
  program.pool->setCommitRefused(true);
  // The refusal reaches the caller as an exception, and the pending variables must not have been
  // copied to the session by then.
  EXPECT_ANY_THROW(program.transactions().commit());
  EXPECT_EQ(sessionVariable(*program.session, "x"), "(none)");
  // The pool is shared with the service, so the refusal has to be lifted before the second commit
  // can succeed.
  program.pool->setCommitRefused(false);

  program.transactions().beginTransaction({});
  // Looks straight into the new transaction's variables, because the session alone could not show
  // an x still waiting there. The ASSERT only leaves the lambda, which is enough to keep the null
  // pointer from being used.
  program.transactions().withTransactionVariables([](VariableSet* variables) {
    ASSERT_NE(variables, nullptr);
    kvu::kvuStdString value;
    EXPECT_FALSE(variables->lookup("x", value));
  });
  set("w", 2);
  program.transactions().commit();
  // The second commit succeeds and brings only w, so the x of the refused transaction is gone for
  // good and not just delayed.
  EXPECT_EQ(sessionVariable(*program.session, "x"), "(none)");
  EXPECT_EQ(sessionVariable(*program.session, "w"), "2");
}

}  // namespace
