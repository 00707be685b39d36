/*
 * Collects the local named expressions that an expression reaches and gives each a lasting index
 * in the list of its defining context. The walk registers each local definition it meets, stores
 * it at its index less one and goes on into its body. Index 0 stands for not yet registered, so
 * real indexes start at 1.
 */
#include "fenucore/interpreter/NamedExpEnumerator.h"

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {

using FENU_Parser::CompositeExp;
using FENU_Parser::ExpressionImp;
using FENU_Parser::NamedExpDefinition;
using FENU_Parser::NameRefExp;

namespace {

// The context a named expression is defined in; null for one that was
// never placed in a context.
FENU_Parser::NameContext* definingContext(const NamedExpDefinition& definition) {
  const FENU_Parser::NameContext* local = definition.localContext();
  return local != nullptr ? local->parent() : nullptr;
}

}  // namespace

bool isModuleLevel(const NamedExpDefinition& definition) {
  const FENU_Parser::NameContext* context = definingContext(definition);
  return context != nullptr && context->isModule();
}

void registerNamedExpression(NamedExpDefinition& definition) {
  if (definition.index() != 0) return;
  FENU_Parser::NameContext* context = definingContext(definition);
  if (context == nullptr) throw kvu::Exception("ERROR - named expression outside of any context!");
  std::vector<NamedExpDefinition*>& list = context->namedExpressions();
  list.push_back(&definition);
  // The size is read after the push, so the first definition gets 1 and never the 0 that means
  // unregistered.
  definition.setIndex(list.size());
}

void NamedExpEnumeratorExpVisitor::walk(ExpressionImp& expression) {
  // Depth first, left to right: a named expression's body is walked where
  // its first reference is met, before the reference's later siblings.
  std::vector<ExpressionImp*> pending{&expression};
  while (!pending.empty()) {
    ExpressionImp* node = pending.back();
    pending.pop_back();
    if (const auto* reference = dynamic_cast<const NameRefExp*>(node)) {
      auto* named = dynamic_cast<NamedExpDefinition*>(reference->definition());
      if (named == nullptr || isModuleLevel(*named)) continue;
      registerNamedExpression(*named);
      const std::size_t slot = named->index() - 1;
      if (slot < list_.size() && list_[slot] != nullptr) {
        // The body was already queued at the first meeting; stopping here also ends the walk for
        // expressions that refer to themselves. A different definition in the slot must come from
        // another context's numbering.
        if (list_[slot] == named) continue;
        throw kvu::Exception("ERROR - repeated name expression enumeration!");
      }
      // Index 3 met first gives a list of three entries, the first two null.
      if (slot >= list_.size()) list_.resize(slot + 1, nullptr);
      list_[slot] = named;
      if (ExpressionImp* body = named->body()) pending.push_back(body);
      continue;
    }
    if (const auto* composite = dynamic_cast<const CompositeExp*>(node)) {
      // Entries are pushed last to first, so the leftmost is popped first; the loop over children
      // below does the same.
      const std::span<ExpressionImp* const> entries = composite->entries();
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (*entry != nullptr) pending.push_back(*entry);
      continue;
    }
    const int count = node->subExpressionCount();
    ExpressionImp* const* children = node->subExpressions();
    for (int i = count - 1; i >= 0 && children != nullptr; --i)
      if (children[i] != nullptr) pending.push_back(children[i]);
  }
}

}  // namespace FENU_Interpreter
