#pragma once

#include <memory>

namespace FENU_DataTypes {
class DataType;
}

namespace FENU_Evaluator {

class EvCell;

// What a running program knows of its evaluation graph: the answers of its
// Imp, which the graph builder sets on the program context (owned there).
class ProgramMetaData {
 public:
  // The program's own answers, made by the graph builder.
  class Imp {
   public:
    virtual ~Imp();

    // The graph cell's type as the cell itself gives it.
    virtual void cellDataType(EvCell& cell, FENU_DataTypes::DataType& out);
    // When the program keeps a record for the graph cell (found by its class
    // and payload): the recorded type is assigned to out and the answer is
    // true. Otherwise out is unchanged and the answer is false.
    virtual bool originDataType(EvCell& cell, FENU_DataTypes::DataType& out) = 0;
    // Whether the metadata outlives the next build of the program's graph
    // (false: a new build replaces it).
    virtual bool isKept();
  };

  Imp* imp() const noexcept { return imp_.get(); }
  // The old Imp, if any, is destroyed; the metadata owns the new one.
  void setImp(Imp* imp) noexcept { imp_.reset(imp); }

 private:
  std::unique_ptr<Imp> imp_;
};

// The metadata of the program context of the calling thread's active thread
// context; null when there is none.
ProgramMetaData::Imp* currentProgramMetaData() noexcept;

// Replaces the current program context's metadata Imp (null: none); the old
// one is destroyed and the context owns the new one. Without an active
// program context the Imp is destroyed and std::logic_error is thrown.
void setProgramMetaData(ProgramMetaData::Imp* imp);

// The graph cell's type from the current program's metadata (its
// cellDataType); the undefined type without metadata.
void getEvaluationGraphDataType(EvCell& cell, FENU_DataTypes::DataType& out);

}  // namespace FENU_Evaluator
