#pragma once

#include <cstddef>
#include <map>
#include <set>

#include "fenucore/util/kvuStdString.h"

// Named text variables of a program run: session, form and server variables
// and the pending session changes of a transaction. A name is either set
// (in values) or removed (in removed), never both. The modified flag is set
// by the writers, not by set or remove themselves.
//
// A set may have a parent (not owned; it must outlive the child): lookups
// see the parent's variables that the child neither holds nor removed, and
// commitToParent moves the child's changes into it. The set takes no lock;
// the owner of a set shared between threads guards it.
class VariableSet {
 public:
  using Values = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  using Names = std::set<kvu::kvuStdString>;

  explicit VariableSet(VariableSet* parent = nullptr) noexcept : parent_(parent) {}
  VariableSet(const VariableSet&) = delete;
  VariableSet& operator=(const VariableSet&) = delete;

  // A cursor over the visible entries: the set's own variables in name
  // order, then those of its parent that no set on the way held or removed,
  // and so on up the chain. Each visible name comes once, with the value a
  // lookup through the set would give.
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
  // The number of names a lookup through the set finds.
  std::size_t countVisible() const {
    std::size_t n = 0;
    for (VisibleCursor c = visibleBegin(), end = visibleEnd(); !(c == end); ++c) ++n;
    return n;
  }

  // Stores a copy of value under name, replacing an earlier value; the name
  // is no longer removed.
  void set(const kvu::kvuStdString& name, const kvu::kvuStdString& value) {
    removed_.erase(name);
    values_.insert_or_assign(name, value);
  }
  void remove(const kvu::kvuStdString& name) {
    values_.erase(name);
    removed_.insert(name);
  }

  // The value visible under name, through the parents; a removal hides the
  // parents' values. On success out holds a copy; otherwise it is unchanged.
  bool lookup(const kvu::kvuStdString& name, kvu::kvuStdString& out) const {
    for (const VariableSet* set = this; set != nullptr; set = set->parent_) {
      if (auto found = set->values_.find(name); found != set->values_.end()) {
        out = found->second;
        return true;
      }
      if (set->removed_.count(name) != 0) return false;
    }
    return false;
  }

  // Empties the values and the removed names; the parent stays.
  void clear() {
    values_.clear();
    removed_.clear();
    modified_ = false;
  }

  // When modified: the values and then the removals go into the parent
  // (which is marked modified) and leave this set. A set without a parent
  // keeps them. Either way the set is no longer modified.
  void commitToParent() {
    if (!modified_) return;
    if (parent_ != nullptr) {
      if (!values_.empty()) {
        for (const auto& [name, value] : values_) parent_->set(name, value);
        parent_->modified_ = true;
        values_.clear();
      }
      if (!removed_.empty()) {
        for (const auto& name : removed_) parent_->remove(name);
        parent_->modified_ = true;
        removed_.clear();
      }
    }
    modified_ = false;
  }

  VariableSet* parent() const noexcept { return parent_; }
  const Values& values() const { return values_; }
  const Names& removed() const { return removed_; }
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }

 private:
  VariableSet* parent_;
  Values values_;
  Names removed_;
  bool modified_ = false;
};
