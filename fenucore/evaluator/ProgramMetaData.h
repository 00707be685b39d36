#pragma once

namespace FENU_DataTypes {
class DataType;
}

namespace FENU_Evaluator {

class EvCell;

// What a running program knows of its evaluation graph.
class ProgramMetaData {
 public:
  // The program's own answers, made by the graph builder.
  class Imp {
   public:
    virtual ~Imp();

    // When the program keeps a record for the graph cell (found by its class
    // and payload): the recorded type is assigned to out and the answer is
    // true. Otherwise out is unchanged and the answer is false.
    virtual bool originDataType(EvCell& cell, FENU_DataTypes::DataType& out) = 0;
  };
};

// The metadata of the program the calling thread runs; null when there is
// none. Set per thread through ProgramMetaDataScope.
ProgramMetaData::Imp* currentProgramMetaData() noexcept;

// Makes metaData the calling thread's current program metadata while the
// object lives; the previous one comes back when it ends.
class ProgramMetaDataScope {
 public:
  explicit ProgramMetaDataScope(ProgramMetaData::Imp* metaData) noexcept;
  ~ProgramMetaDataScope();
  ProgramMetaDataScope(const ProgramMetaDataScope&) = delete;
  ProgramMetaDataScope& operator=(const ProgramMetaDataScope&) = delete;

 private:
  ProgramMetaData::Imp* previous_;
};

}  // namespace FENU_Evaluator
