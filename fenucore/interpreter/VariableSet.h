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
// A set may have a parent (not owned; it must outlive the child): the child
// shows the parent's variables that it neither holds nor removed. The set
// takes no lock; the owner of a set shared between threads guards it.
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

  const Values& values() const { return values_; }
  const Names& removed() const { return removed_; }
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }
  VariableSet* parent() const noexcept { return parent_; }

 private:
  VariableSet* parent_;
  Values values_;
  Names removed_;
  bool modified_ = false;
};
