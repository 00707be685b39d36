/*
 * Analyses definitions with two visitors: one finds named expressions that depend on themselves,
 * the other marks calls in tail position. The first collects references per definition during the
 * walk, and markRecursiveNames then closes them transitively, so it must be called after the walk.
 * The second marks calls as it meets them. Both keep a stack of enclosing definitions so that what
 * they find is credited to the innermost one.
 */
#include "fenucore/parser/RecursiveNamesAndTailCalls.h"

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"

namespace FENU_Parser {

namespace {

// Every local definition of d, private ones first, each map in name order.
void visitLocalDefinitions(NameDefinition& d, ExpressionVisitor& visitor) {
  const NameContext* context = d.localContext();
  if (context == nullptr) return;
  std::vector<const DefinitionMap*> maps;
  context->nonEmptyDefinitionMaps(maps);
  ogm::withStackSpace([&] {
    for (const DefinitionMap* map : maps)
      for (const auto& entry : *map)
        if (entry.second != nullptr) entry.second->accept(visitor);
  });
}

void acceptIfPresent(ExpressionImp* expression, ExpressionVisitor& visitor) {
  if (expression != nullptr) ogm::withStackSpace([&] { expression->accept(visitor); });
}

}  // namespace

void ResursiveNamesDetectorVisitor::visitNameDefinition(NameDefinition& d) {
  // The entry is made even if no reference follows, and its insertion doubles as the test that
  // keeps walkOrder_ free of duplicates.
  if (references_.try_emplace(&d).second) walkOrder_.push_back(&d);
  stack_.push_back(&d);
  if (d.isNamedExpression()) acceptIfPresent(d.body(), *this);
  visitLocalDefinitions(d, *this);
  stack_.pop_back();
}

void ResursiveNamesDetectorVisitor::visitNameRefExp(NameRefExp& e) {
  NameDefinition* target = e.definition();
  if (!e.qualifier().empty() || target == nullptr || stack_.empty()) return;
  if (target->isSystemFunction() || target->isParameter()) return;
  // Only the innermost definition gets the reference; an enclosing one gains it through the
  // closure if it refers to the inner one.
  references_[stack_.back()].insert(target);
}

void ResursiveNamesDetectorVisitor::markRecursiveNames(std::vector<NameDefinition*>& list) const {
  // The references of each named expression, closed over the references of
  // what it refers to.
  std::map<NameDefinition*, std::set<NameDefinition*>> reach;
  for (const auto& [d, referenced] : references_)
    if (d->isNamedExpression()) reach.emplace(d, referenced);
  // Repeats until no set grows. With a -> b -> c -> a, the set of a goes from {b} to {b, c} to {b,
  // c, a}; it now holds a itself, so a is recursive.
  for (bool grown = true; grown;) {
    grown = false;
    for (auto& [d, referenced] : reach) {
      // Collected apart so that the set does not grow while it is iterated.
      std::vector<NameDefinition*> added;
      for (NameDefinition* c : referenced) {
        auto further = references_.find(c);
        if (further == references_.end()) continue;
        for (NameDefinition* l : further->second)
          if (referenced.count(l) == 0) added.push_back(l);
      }
      for (NameDefinition* l : added) grown |= referenced.insert(l).second;
    }
  }
  list.clear();
  // reach is ordered by pointer value, so walkOrder_ supplies a stable order.
  for (NameDefinition* d : walkOrder_) {
    auto found = reach.find(d);
    if (found != reach.end() && found->second.count(d) != 0) list.push_back(d);
  }
}

void TailCallDetectorVisitor::visitNameDefinition(NameDefinition& d) { visitLocalDefinitions(d, *this); }

void TailCallDetectorVisitor::visitFunctionDefinition(FunctionDefinition& f) {
  if (f.isCached()) return;
  functions_.push_back(&f);
  acceptIfPresent(f.body(), *this);
  visitLocalNameDefinition(f);
  functions_.pop_back();
}

void TailCallDetectorVisitor::visitFunctionExp(FunctionExp& e) {
  // The arguments are not visited: in f(g(x)) the result of g is still needed by f, so only f is
  // marked.
  tailCalls_.emplace_back(functions_.empty() ? nullptr : functions_.back(), &e);
  e.setTailCall(true);
}

void TailCallDetectorVisitor::visitTernaryOpExp(TernaryOpExp& e) {
  ExpressionImp* const* operands = e.subExpressions();
  if (operands == nullptr || e.subExpressionCount() < 3) return;
  if (e.op() == '?') {
    // The condition, operand 0, is skipped because a branch still has to run after it.
    acceptIfPresent(operands[1], *this);
    acceptIfPresent(operands[2], *this);
  } else if (e.op() == '@') {
    if (auto* results = dynamic_cast<CompositeExp*>(operands[2])) results->visitSubExpressions(*this);
  }
}

}  // namespace FENU_Parser
