/*
 * Implements name lookup along a chain of scopes, with two entry points that differ in what they
 * reveal. A search starts with findLocal in the innermost scope and, on a miss, moves outwards
 * mostly through find, which lets a scope hide entries from the scopes nested in it. The first
 * match wins, so inner names shadow outer ones. The scopes also own their entries and delete them
 * on destruction, while parent links and import lists are plain pointers.
 */
#include "fenucore/parser/NameContexts.h"

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"

namespace FENU_Parser {

namespace {

NameDefinition* lookUp(const DefinitionMap& map, const kvuStdString& name) {
  auto found = map.find(name);
  return found == map.end() ? nullptr : found->second;
}

bool enter(DefinitionMap& map, NameDefinition* definition) {
  // emplace never replaces an entry, so on false the first definition stays and the caller still
  // owns the rejected one.
  return definition != nullptr && map.emplace(definition->name(), definition).second;
}

void deleteAll(DefinitionMap& map) {
  for (auto& entry : map) deleteTreeObject(entry.second);
  map.clear();
}

}  // namespace

NameContext::~NameContext() {
  deleteAll(privateDefinitions_);
  deleteAll(definitions_);
}

NameDefinition* NameContext::findLocal(const kvuStdString& name) const {
  if (NameDefinition* found = lookUp(definitions_, name)) return found;
  if (NameDefinition* found = lookUp(privateDefinitions_, name)) return found;
  return findInParent(name);
}

bool NameContext::addDefinition(NameDefinition* definition) { return enter(definitions_, definition); }

bool NameContext::addPrivateDefinition(NameDefinition* definition) { return enter(privateDefinitions_, definition); }

void NameContext::nonEmptyDefinitionMaps(std::vector<const DefinitionMap*>& maps) const {
  maps.clear();
  if (!privateDefinitions_.empty()) maps.push_back(&privateDefinitions_);
  if (!definitions_.empty()) maps.push_back(&definitions_);
}

// The parent chain is as deep as the program's nesting of definitions.
NameDefinition* NameContext::findInParent(const kvuStdString& name) const {
  if (parent_ == nullptr) return nullptr;
  // Each parent level adds a recursive call, so deep nesting needs the stack space obtained here.
  return ogm::withStackSpace([&] { return parent_->find(name); });
}

NameDefinition* NameContext::findLocalInParent(const kvuStdString& name) const {
  if (parent_ == nullptr) return nullptr;
  return ogm::withStackSpace([&] { return parent_->findLocal(name); });
}

NameDefinition* RootNameContext::find(const kvuStdString& name) const {
  if (NameDefinition* found = lookUp(definitions(), name)) return found;
  return engine_ != nullptr ? engine_->findSystemName(name) : nullptr;
}

bool ModuleNameContext::addImport(NameDefinition* library) {
  if (library == nullptr) return false;
  imports_.push_back(library);
  return true;
}

NameDefinition* ModuleNameContext::findLocal(const kvuStdString& name) const {
  // Imports come after the whole parent chain, so a library's export cannot hide a system name.
  // The inherited find calls this override, which lets functions nested in the module reach the
  // imports too.
  if (NameDefinition* found = NameContext::findLocal(name)) return found;
  for (NameDefinition* library : imports_) {
    const NameContext* exports = library->localContext();
    if (exports == nullptr) continue;
    if (NameDefinition* found = exports->findExported(name)) return found;
  }
  return nullptr;
}

NameDefinition* LibraryNameContext::findExported(const kvuStdString& name) const {
  return lookUp(definitions(), name);
}

FunctionContext::~FunctionContext() {
  for (auto& entry : parameters_) deleteTreeObject(entry.second);
}

NameDefinition* FunctionContext::findLocal(const kvuStdString& name) const {
  auto parameter = parameters_.find(name);
  if (parameter != parameters_.end() && parameter->second != nullptr) return parameter->second;
  if (NameDefinition* found = lookUp(definitions(), name)) return found;
  if (NameDefinition* found = lookUp(privateDefinitions(), name)) return found;
  return findInParent(name);
}

// Parameters and private definitions are skipped: a function nested in f(x) that mentions x does
// not get f's parameter, and the search goes on outside f.
NameDefinition* FunctionContext::find(const kvuStdString& name) const {
  if (NameDefinition* found = lookUp(definitions(), name)) return found;
  return findInParent(name);
}

bool FunctionContext::addParameter(ParameterDefinition* parameter) {
  return parameter != nullptr && parameters_.emplace(parameter->name(), parameter).second;
}

NameDefinition* NamedExpContext::findLocal(const kvuStdString& name) const {
  if (NameDefinition* found = lookUp(definitions(), name)) return found;
  if (NameDefinition* found = lookUp(privateDefinitions(), name)) return found;
  // Going on with the parent's findLocal rather than its find is what makes the enclosing
  // parameters visible: in f(x), a named expression that uses x gets f's parameter.
  return findLocalInParent(name);
}

}  // namespace FENU_Parser
