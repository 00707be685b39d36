#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "fenucore/util/kvuStdString.h"

// Named text variables of a program run: session, form and server variables
// and the pending session changes of a transaction. A name is either set
// (in values) or removed (in removed), never both. The modified flag is set
// by the writers, not by set or remove themselves.
//
// A set may have a parent (not owned; it must outlive the child): lookups
// see the parent's variables that the child neither holds nor removed, and
// commitToParent moves the child's changes into it.
//
// Locks: a set that several threads reach (a session's set, read by the
// session's concurrent requests while a transaction commits into it) is
// given its owner's mutex with setOwnerMutex. Every operation on such a set
// holds that mutex, and an operation of a child that reaches the parent
// (lookup, commit, walk) holds the parent's too, taken after the child's:
// locks always go from child to parent. The mutex is recursive, so that the
// owner can hold it around a group of operations. A set without an owner's
// mutex (a program context's, a transaction's) takes no lock of its own.
class VariableSet {
 public:
  using Values = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  using Names = std::set<kvu::kvuStdString>;
  using Entries = std::vector<std::pair<kvu::kvuStdString, kvu::kvuStdString>>;

  explicit VariableSet(VariableSet* parent = nullptr) noexcept : parent_(parent) {}
  VariableSet(const VariableSet&) = delete;
  VariableSet& operator=(const VariableSet&) = delete;

  // Set once by the owner, before the set is shared.
  void setOwnerMutex(std::recursive_mutex* mutex) noexcept { ownerMutex_ = mutex; }

  // A cursor over the visible entries: the set's own variables in name
  // order, then those of its parent that no set on the way held or removed,
  // and so on up the chain. Each visible name comes once, with the value a
  // lookup through the set would give. Cursors take no lock: over a shared
  // chain they are used inside a VisibleWalk.
  class VisibleCursor {
   public:
    const kvu::kvuStdString& name() const { return position_->first; }
    const kvu::kvuStdString& value() const { return position_->second; }
    const Values::value_type& operator*() const { return *position_; }
    const Values::value_type* operator->() const { return &*position_; }

    VisibleCursor& operator++() {
      hidden_.insert(position_->first);
      ++position_;
      normalise();
      return *this;
    }
    bool operator==(const VisibleCursor& other) const {
      return set_ == other.set_ && position_ == other.position_;
    }

   private:
    friend class VariableSet;
    VisibleCursor(const VariableSet* set, Values::const_iterator position) : set_(set), position_(position) {}

    // Moves on to the next entry that no set below hid.
    void normalise() {
      for (;;) {
        if (position_ == set_->values_.end()) {
          if (set_->parent_ == nullptr) return;
          hidden_.insert(set_->removed_.begin(), set_->removed_.end());
          set_ = set_->parent_;
          position_ = set_->values_.begin();
        } else if (hidden_.count(position_->first) != 0) {
          ++position_;
        } else {
          return;
        }
      }
    }

    const VariableSet* set_;
    Values::const_iterator position_;
    Names hidden_;
  };

  // A walk over the visible entries that holds the locks of the whole
  // chain, child to root, while it lives: no commit or write changes the
  // entries under it. Iterate with a range-for.
  class VisibleWalk {
   public:
    explicit VisibleWalk(const VariableSet& set) : set_(&set) {
      for (const VariableSet* s = &set; s != nullptr; s = s->parent_)
        if (s->ownerMutex_ != nullptr) locks_.emplace_back(*s->ownerMutex_);
    }

    VisibleCursor begin() const { return set_->visibleBegin(); }
    VisibleCursor end() const { return set_->visibleEnd(); }

   private:
    const VariableSet* set_;
    std::vector<std::unique_lock<std::recursive_mutex>> locks_;
  };

  VisibleCursor visibleBegin() const {
    VisibleCursor cursor(this, values_.begin());
    cursor.normalise();
    return cursor;
  }
  // The end of the chain's root.
  VisibleCursor visibleEnd() const {
    const VariableSet* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    return VisibleCursor(root, root->values_.end());
  }
  VisibleWalk visibleWalk() const { return VisibleWalk(*this); }

  // The visible (name, value) pairs in walk order, copied under the chain's
  // locks.
  Entries visibleSnapshot() const {
    Entries entries;
    for (const auto& [name, value] : visibleWalk()) entries.emplace_back(name, value);
    return entries;
  }

  // The number of names a lookup through the set finds.
  std::size_t countVisible() const {
    std::size_t n = 0;
    const VisibleWalk walk(*this);
    for (VisibleCursor c = walk.begin(), end = walk.end(); !(c == end); ++c) ++n;
    return n;
  }

  // Stores a copy of value under name, replacing an earlier value; the name
  // is no longer removed.
  void set(const kvu::kvuStdString& name, const kvu::kvuStdString& value) {
    const Lock lock(ownerMutex_);
    setUnlocked(name, value);
  }
  // The same, moving value in.
  void set(const kvu::kvuStdString& name, kvu::kvuStdString&& value) {
    const Lock lock(ownerMutex_);
    if (!removed_.empty()) removed_.erase(name);
    // Hinted at the end: a name after every other one (a set filled in name
    // order) takes one comparison instead of a walk down the tree, any
    // other name one comparison more.
    values_.insert_or_assign(values_.end(), name, std::move(value));
  }
  void remove(const kvu::kvuStdString& name) {
    const Lock lock(ownerMutex_);
    removeUnlocked(name);
  }

  // The value visible under name, through the parents; a removal hides the
  // parents' values. On success out holds a copy; otherwise it is unchanged.
  bool lookup(const kvu::kvuStdString& name, kvu::kvuStdString& out) const {
    const Lock lock(ownerMutex_);
    if (auto found = values_.find(name); found != values_.end()) {
      out = found->second;
      return true;
    }
    if (removed_.count(name) != 0 || parent_ == nullptr) return false;
    return parent_->lookup(name, out);  // takes the parent's lock after this one
  }

  // Empties the values and the removed names; the parent stays.
  void clear() {
    const Lock lock(ownerMutex_);
    values_.clear();
    removed_.clear();
    modified_ = false;
  }

  // When modified: the values and then the removals go into the parent
  // (which is marked modified) and leave this set. A set without a parent
  // keeps them. Either way the set is no longer modified.
  void commitToParent() {
    const Lock lock(ownerMutex_);
    if (!modified_) return;
    if (parent_ != nullptr) {
      const Lock parentLock(parent_->ownerMutex_);
      if (!values_.empty()) {
        for (const auto& [name, value] : values_) parent_->setUnlocked(name, value);
        parent_->modified_ = true;
        values_.clear();
      }
      if (!removed_.empty()) {
        for (const auto& name : removed_) parent_->removeUnlocked(name);
        parent_->modified_ = true;
        removed_.clear();
      }
    }
    modified_ = false;
  }

  VariableSet* parent() const noexcept { return parent_; }
  // The set's own entries; on a shared set only while its owner's mutex is
  // held.
  const Values& values() const { return values_; }
  const Names& removed() const { return removed_; }
  bool modified() const {
    const Lock lock(ownerMutex_);
    return modified_;
  }
  void setModified(bool modified) {
    const Lock lock(ownerMutex_);
    modified_ = modified;
  }

 private:
  // Holds the owner's mutex, when there is one, for a scope.
  class Lock {
   public:
    explicit Lock(std::recursive_mutex* mutex) : mutex_(mutex) {
      if (mutex_ != nullptr) mutex_->lock();
    }
    ~Lock() {
      if (mutex_ != nullptr) mutex_->unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::recursive_mutex* mutex_;
  };

  void setUnlocked(const kvu::kvuStdString& name, const kvu::kvuStdString& value) {
    if (!removed_.empty()) removed_.erase(name);
    values_.insert_or_assign(values_.end(), name, value);  // hinted as in set
  }
  void removeUnlocked(const kvu::kvuStdString& name) {
    values_.erase(name);
    removed_.insert(name);
  }

  VariableSet* parent_;
  std::recursive_mutex* ownerMutex_ = nullptr;
  Values values_;
  Names removed_;
  bool modified_ = false;
};
