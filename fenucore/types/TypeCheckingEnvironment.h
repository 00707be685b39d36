#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeVariables.h"
#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_DataTypes {

// Which of two types being unified may have record fields and tuple
// elements that the other lacks. Function arguments and the index types of
// collections are unified with the negated mode.
using UnifyMode = int8_t;
inline constexpr UnifyMode umFirstWider = 1;
inline constexpr UnifyMode umSameWidth = 0;
inline constexpr UnifyMode umSecondWider = -1;  // 255 as a byte

// The binding of one type variable. Entry k is unbound when its binding is
// the variable 'k itself, linked when it is another variable 'm (k stands
// for whatever m stands for), bound when it is any other type. fixed means
// that the closing check has nothing more to do for the entry.
struct FENU_VISIBLE TypeVariableEntry {
  int32_t number = 0;
  DataType binding;
  bool fixed = false;

  // The binding becomes a copy of type; fixed when it holds no variable.
  void bind(const DataType& type);
};

// The bindings of the variables of one type check, entry k for variable k
// (entry 0 is reserved). Entries live in blocks of kBlockSize that are never
// moved, so references to entries and to their bindings stay valid while
// variables are added. Always count = last + 1.
class FENU_VISIBLE TypeVariableTable {
 public:
  static constexpr std::size_t kBlockSize = 682;

  // One block; entry 0 bound to Undefined.
  TypeVariableTable();
  ~TypeVariableTable();
  TypeVariableTable(const TypeVariableTable&) = delete;
  TypeVariableTable& operator=(const TypeVariableTable&) = delete;

  // Makes the number of blocks ceil(n / kBlockSize): grows when grow is set,
  // shrinks when shrink is set, but never drops a block that holds an entry
  // in use. count is not changed.
  void resize(std::size_t n, bool shrink, bool grow);
  // A new unrestricted variable; the result is its number.
  int newVariable();
  // A new variable restricted to r; the result is its entry's binding.
  DataType& newRestrictedVariable(cTypeCode r);
  // Makes sure that variables up to n exist, adding unbound, unrestricted
  // ones; the result is the number of the last variable.
  unsigned ensureVariables(unsigned n);
  // Follows the links from variable k; k is left holding the number of the
  // representative, the result is its binding. Links are not shortened.
  DataType& representative(unsigned& k);
  // Narrows the restrictions of the unbound variables that a renumbering
  // gave the new numbers of the table to the restrictions it merged.
  void applyRestrictions(const PolyMapTable& table);

  // count: entries in use; variables have entries 1 to count - 1.
  TypeVariableEntry& entry(std::size_t i) {
    assert(i < built_ && "a variable without an entry in the table");
    return blocks_[i / kBlockSize][i % kBlockSize];
  }
  std::size_t count() const { return count_; }
  uint32_t last() const { return last_; }
  std::size_t blockCount() const { return blocks_.size(); }

  // Back to one block, count 1, last 0, entry 0 bound to Undefined. The
  // first block's other entries keep their contents until they are reused.
  void reset();

 private:
  // Appends a copy of the entry.
  void push(const TypeVariableEntry& entry);
  // Writes the next entry (number count), constructing it on first use.
  void append(int32_t number, DataType binding, bool fixed);
  void releaseLastBlock();

  // Entries are constructed when first used: built_ entries from 0 on are
  // alive, the rest of the blocks is raw storage.
  std::vector<TypeVariableEntry*> blocks_;
  std::size_t count_ = 0;
  uint32_t last_ = 0;
  std::size_t built_ = 0;
};

// The bindings of the type variables of one type-checking run or of one
// match of a function type, and unification, resolution and the closing
// check over them. An environment belongs to one thread. The type checker's
// classes derive from it.
//
// The operations work on the handles given: bindings are stored in the
// table, a failed unification leaves the bindings it made before it failed,
// and resolve gives the handles it resolves new contents. Every variable
// met must have an entry in the table (instantiate gives a type such
// variables).
class FENU_VISIBLE TypeCheckingEnvironment {
 public:
  TypeCheckingEnvironment() = default;
  TypeCheckingEnvironment(const TypeCheckingEnvironment&) = delete;
  TypeCheckingEnvironment& operator=(const TypeCheckingEnvironment&) = delete;
  virtual ~TypeCheckingEnvironment() = default;

  // Forgets every variable (the first block of the table stays allocated).
  virtual void reset();
  // Where the closing check reports; nothing happens here.
  virtual void reportError(const kvu::kvuStdString& text);

  TypeVariableTable& table() { return table_; }

  // Gives t's variables new numbers after the last one, in the order of
  // first appearance, as unbound variables of this environment with the
  // restrictions they had in t (merged per variable).
  void instantiate(DataType& t);
  // out becomes source instantiated, source is left alone: the copy and
  // the renumbering in one walk.
  void instantiate(DataType& out, const DataType& source);

  // Makes a and b equal by binding variables; false on a mismatch.
  bool unify(DataType& a, DataType& b, UnifyMode mode);
  // Binds the unbound representative k to t (not a variable).
  bool bindVariable(unsigned k, DataType& t, UnifyMode mode);
  // Joins the unbound representative x with the bound representative y
  // whose binding is t; the smaller number ends as the representative.
  bool bindVariablePair(unsigned x, unsigned y, DataType& t, UnifyMode mode);
  // Substitutes the bindings into t, narrowing combined primes and abstract
  // collections to what their instances allow. False only when t is a
  // variable bound to a type that contains it. Throws std::runtime_error
  // "2345" for a combined prime whose instance has become a concrete type.
  bool resolve(DataType& t);
  // The check that ends a run: expands the bindings into each other,
  // reports "Recursion in data type (code 1)" for a binding that leads back
  // to its own variable, and resolves every binding.
  bool closeBindings();

  // Whether variable k occurs strictly inside t, looking through the
  // bindings of the variables met: the occurs check of every binding.
  bool occursIn(unsigned k, const DataType& t);

  // The rules for composite types (CompositeUnification.cpp).
  bool unifySubTypes(DataType& a, DataType& b, UnifyMode mode);
  bool unifyCollections(DataType& a, DataType& b, UnifyMode mode);
  // c is a combined prime, t is not.
  bool unifyCombined(DataType& c, DataType& t, UnifyMode mode);
  // Both are records.
  bool unifyRecords(DataType& a, DataType& b, UnifyMode mode);
  // rest is a record's rest, r a record type.
  bool unifyRecordRest(DataType& rest, DataType& r, UnifyMode mode);
  // Both are tuples (b may be Undefined: the closed end of a tuple).
  bool unifyTuples(DataType& a, DataType& b, UnifyMode mode);
  // rest is a tuple's rest, t the part of the other tuple left for it: a
  // tuple tail, or Undefined for a closed end.
  bool unifyTupleRest(DataType& rest, DataType& t, UnifyMode mode);

 protected:
  TypeVariableTable table_;

 private:
  // One reference on the object that a binding holds while the rules work
  // inside it: unification may link the binding's entry to another variable
  // meanwhile, which lets go of the object. Types without sub-types need no
  // such hold (and the shared primes are not touched).
  class KeepAlive {
   public:
    explicit KeepAlive(const DataType& type) : imp_(type->IsComplex() ? type->Share() : nullptr) {}
    ~KeepAlive() {
      if (imp_) imp_->Release();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    DataTypeImp* imp_;
  };

  // The renumbering of the last instantiation, kept for the next one's use
  // (its storage is then not made again).
  PolyMapTable renumbered_;

  // unify once neither handle holds a variable.
  bool unifyTypes(DataType& a, DataType& b, UnifyMode mode);
  bool unifyVariables(DataType& a, DataType& b, UnifyMode mode);
  // The instance of abstract collection a is narrowed to one concrete kind.
  bool unifyKind(DataType& a, cTypeCode kind, UnifyMode mode);
  // Makes the variables up to n that a renumbering from the last one gave
  // the numbers of renumbered_.
  void addRenumbered(unsigned n);
  // The entries whose bindings lead back to themselves.
  std::vector<bool> findRecursiveEntries();
};

}  // namespace FENU_DataTypes
