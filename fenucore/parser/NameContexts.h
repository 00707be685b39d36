#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

class FenuParserEngineInterface;
class NameDefinition;
class NamedExpDefinition;
class ParameterDefinition;

// Name -> definition in byte-wise name order. A context's maps own their
// definitions; an entry holding null counts as absent in every lookup.
using DefinitionMap = std::map<kvuStdString, NameDefinition*>;
using ParameterMap = std::map<kvuStdString, ParameterDefinition*>;

// One scope of definitions: the system (root), a program module, a library,
// a function with its parameters, or a named expression. Contexts are
// chained by parent links from the innermost scope outwards. findLocal is
// the lookup that starts in this context; find is what a nested context
// asks its parent. Lookups never throw.
class NameContext {
 public:
  NameContext() = default;
  NameContext(const NameContext&) = delete;
  NameContext& operator=(const NameContext&) = delete;
  // Deletes the definitions of both maps.
  virtual ~NameContext();

  // Takes a library for "using"; false when the context takes none.
  virtual bool addImport(NameDefinition*) { return false; }
  // Binds every definition of the private map, then of the definition map,
  // each in name order. The first binding error propagates at once and
  // leaves the rest unbound.
  virtual void bindAll();
  // The definition map, the private map, then the parent's find.
  virtual NameDefinition* findLocal(const kvuStdString& name) const;
  virtual NameDefinition* find(const kvuStdString& name) const { return findLocal(name); }
  // What a library exports; null for every other context.
  virtual NameDefinition* findExported(const kvuStdString&) const { return nullptr; }
  // The parameter map of a function's context; null for the others.
  virtual const ParameterMap* parameters() const { return nullptr; }
  virtual bool isModule() const { return false; }
  // The number of parameters of a function's context; -1 for the others.
  virtual int16_t arity() const { return -1; }

  NameContext* parent() const { return parent_; }
  void setParent(NameContext* parent) { parent_ = parent; }

  // Public definitions (a library's exports, a function's local functions).
  DefinitionMap& definitions() { return definitions_; }
  const DefinitionMap& definitions() const { return definitions_; }
  // The rest: a library's "where" definitions, named expressions, and what
  // is generated for lambdas and "where" expressions.
  DefinitionMap& privateDefinitions() { return privateDefinitions_; }
  const DefinitionMap& privateDefinitions() const { return privateDefinitions_; }
  // Enter a definition (owned) under its name; false, taking nothing, when
  // the map holds the name already.
  bool addDefinition(NameDefinition* definition);
  bool addPrivateDefinition(NameDefinition* definition);

  // Filled by the graph builder, in order of registration; not owning.
  std::vector<NamedExpDefinition*>& namedExpressions() { return namedExpressions_; }

  // Clears the list, then adds the private map and then the definition map,
  // each only when it is not empty.
  void nonEmptyDefinitionMaps(std::vector<const DefinitionMap*>& maps) const;

 protected:
  // The definition that the parent's find gives, or null without a parent.
  NameDefinition* findInParent(const kvuStdString& name) const;
  NameDefinition* findLocalInParent(const kvuStdString& name) const;

 private:
  NameContext* parent_ = nullptr;
  DefinitionMap definitions_;
  DefinitionMap privateDefinitions_;
  std::vector<NamedExpDefinition*> namedExpressions_;
};

// The whole system: the engine's definitions and its built-in names. It is
// only consulted from below: its own findLocal finds nothing.
class RootNameContext final : public NameContext {
 public:
  explicit RootNameContext(FenuParserEngineInterface* engine) : engine_(engine) {}

  NameDefinition* findLocal(const kvuStdString&) const override { return nullptr; }
  // The definition map, then the engine's system names.
  NameDefinition* find(const kvuStdString& name) const override;
  FenuParserEngineInterface* engine() const { return engine_; }

 private:
  FenuParserEngineInterface* engine_;  // not owned; the engine owns the root
};

// A program module: its own definitions, then the parent chain up to the
// system names, and only then the libraries taken with "using", the
// earliest added first.
class ModuleNameContext : public NameContext {
 public:
  bool addImport(NameDefinition* library) override;
  NameDefinition* findLocal(const kvuStdString& name) const override;
  bool isModule() const override { return true; }

  // Not owning: the same definitions are in the definition map.
  const std::vector<NameDefinition*>& imports() const { return imports_; }

 private:
  std::vector<NameDefinition*> imports_;
};

// A library: looked up from inside like a module; it exports exactly its
// definition map.
class LibraryNameContext final : public ModuleNameContext {
 public:
  NameDefinition* findExported(const kvuStdString& name) const override;
};

// A function: its parameters, then its own maps, then the parent's find.
// Seen from a nested function (find) only its definition map shows.
class FunctionContext : public NameContext {
 public:
  ~FunctionContext() override;

  NameDefinition* findLocal(const kvuStdString& name) const override;
  NameDefinition* find(const kvuStdString& name) const override;
  const ParameterMap* parameters() const override { return &parameters_; }
  int16_t arity() const override { return static_cast<int16_t>(parameters_.size()); }

  // Enters a parameter (owned); false, taking nothing, when the name is a
  // parameter already.
  bool addParameter(ParameterDefinition* parameter);

 private:
  ParameterMap parameters_;
};

// A named expression: its own maps, then everything the enclosing function
// sees from inside (its parameters, local functions and private entries).
class NamedExpContext final : public FunctionContext {
 public:
  NameDefinition* findLocal(const kvuStdString& name) const override;
  int16_t arity() const override { return -1; }
};

}  // namespace FENU_Parser
