#pragma once

#include <map>
#include <set>

#include "fenucore/util/kvuStdString.h"

// Named text variables of a program run: session, form and server variables
// and the pending session changes of a transaction. A name is either set
// (in values) or removed (in removed), never both. The modified flag is set
// by the writers, not by set or remove themselves. The set takes no lock.
class VariableSet {
 public:
  using Values = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  using Names = std::set<kvu::kvuStdString>;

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

 private:
  Values values_;
  Names removed_;
  bool modified_ = false;
};
