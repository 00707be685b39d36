/*
 * Builds the definition tree and manages its ownership. A local definition holds a body and a
 * context, and the context holds further definitions, so destruction runs down the tree. The
 * constructors pair each kind of definition with its matching scope type, which decides how names
 * inside it are looked up. A query's body is built after construction, because it reads the
 * parameter names back from the context that the constructor filled.
 */
#include "fenucore/parser/NameDefinitions.h"

#include <stdexcept>

#include "fenucore/parser/NameContexts.h"

namespace FENU_Parser {

LocalNameDefinition::~LocalNameDefinition() {
  deleteExpression(body_);
  deleteTreeObject(context_);
}

void LocalNameDefinition::setParentContext(NameContext* parent) {
  if (context_ != nullptr) context_->setParent(parent);
}

void LocalNameDefinition::setBody(ExpressionImp* body) {
  // Setting the same body again must do nothing; otherwise the tree would be deleted and the
  // dangling pointer kept.
  if (body == body_) return;
  deleteExpression(body_);
  body_ = body;
}

FunctionDefinition::FunctionDefinition(const kvuStdString& name, const std::vector<kvuStdString>& parameterNames,
                                       FunctionContext* context, const SourcePosition& position)
    : LocalNameDefinition(name, position, context) {
  // The index is the written position, even after a repeat: for (a, b, a), a gets 1 and b gets 2,
  // the third object is refused and deleted here, and the arity is 2. The context may not be null
  // when there are names.
  for (std::size_t i = 0; i < parameterNames.size(); ++i) {
    auto* parameter = new ParameterDefinition(parameterNames[i], static_cast<int16_t>(i + 1), position);
    if (!context->addParameter(parameter)) delete parameter;
  }
}

FunctionDefinition::FunctionDefinition(const kvuStdString& name, const std::vector<kvuStdString>& parameterNames,
                                       const SourcePosition& position)
    : FunctionDefinition(name, parameterNames, new FunctionContext(), position) {}

// Parameters do not count: a function that has only parameters answers false.
bool FunctionDefinition::hasLocalDefinitions() const {
  const NameContext* context = localContext();
  return context != nullptr && (!context->definitions().empty() || !context->privateDefinitions().empty());
}

void QueryDefinition::buildQueryBody(const std::vector<kvuStdString>& pieces,
                                     const std::vector<ExpressionImp*>& expressions, bool typed,
                                     const SourcePosition& position) {
  std::vector<kvuStdString> parameterNames;
  // The map is ordered by name, not by position, so each name is put back at its index. For (z, a)
  // the loop meets a first, with index 2, and stores it in slot 1; z, with index 1, then goes to
  // slot 0.
  if (const ParameterMap* parameters = localContext()->parameters()) {
    parameterNames.resize(parameters->size());
    for (const auto& [name, parameter] : *parameters) {
      const auto at = static_cast<std::size_t>(parameter->index() - 1);
      if (at < parameterNames.size()) parameterNames[at] = name;
    }
  }
  // Both conditions matter: several pieces without an expression, or no piece at all, also take
  // the mixed form.
  if (expressions.empty() && pieces.size() == 1) {
    auto* query = new SqlQueryDBExp(parameterNames, typed, position);
    query->sqlTexts() = pieces;
    setBody(query);
  } else {
    setBody(new SqlFenuQueryDBExp(pieces, expressions, parameterNames, typed, position));
  }
}

NamedExpDefinition::NamedExpDefinition(const kvuStdString& name, const SourcePosition& position)
    : LocalNameDefinition(name, position, new NamedExpContext()) {}

ProgramDefinition::ProgramDefinition(const kvuStdString& sourcePath, const SourcePosition& position)
    : LocalNameDefinition("Program", position, new ModuleNameContext()), sourcePath_(sourcePath) {}

LibraryDefinition::LibraryDefinition(const kvuStdString& name, const SourcePosition& position)
    : LocalNameDefinition(name, position, new LibraryNameContext()) {}

ParameterDefinition::ParameterDefinition(const kvuStdString& name, int16_t index, const SourcePosition& position)
    : TypedNameDefinition(name, position), argument_(index), index_(index) {
  setTypeFlags(2);
}

SystemFunctionNameDefinition::SystemFunctionNameDefinition(const kvuStdString& name, const DataType& type)
    : TypedNameDefinition(name, SourcePosition{}) {
  dataType() = type;
}

BinaryFunctionDefinition::BinaryFunctionDefinition(const kvuStdString& name, const DataType& type,
                                                   const kvuStdString& helpText, Entry entry)
    : TypedNameDefinition(name, SourcePosition{}), helpText_(helpText), entry_(entry) {
  dataType() = type;
}

ExtLibraryDef::ExtLibraryDef(const kvuStdString& name, std::shared_ptr<LocalNameDefinition> target,
                             const SourcePosition& position)
    : ExternalNameDefinition(name, position), target_(std::move(target)) {
  // The accessors dereference the target unchecked, so a null one is refused at construction.
  if (target_ == nullptr) throw std::invalid_argument("A library alias needs a library");
}

}  // namespace FENU_Parser
