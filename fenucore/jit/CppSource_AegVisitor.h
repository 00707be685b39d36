#pragma once

// The C++ text of the user functions that an evaluation graph reaches,
// written against the JIT runtime (JitMapping.h), and which of them can be
// compiled. A function is left to the interpreter when its type, a cell of
// its body or a function it calls has no C++ form; nothing here throws for
// a cell it cannot translate.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/parser/CellOrigins.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// One function that can be compiled.
struct AegJitFunction {
  kvu::kvuStdString cppName;      // "_fenuaeg_fib": header, calls, registration and link
  kvu::kvuStdString fenuName;     // "fib"
  kvu::kvuStdString declaration;  // "fInteger _fenuaeg_fib( fInteger n )", without ";"
  kvu::kvuStdString definition;   // the whole text, "// Fenu type = ..." to "}", each line ended by "\n"
  kvu::kvuStdString typeText;     // "(Int -> Int)": the registration's signature
  FENU_DataTypes::DataType type;
  // The graph cells that stand for the function (the bodies of its calls,
  // the targets of its references), by address: the link overwrites them.
  std::vector<EvCell*> cells;
};

// A function that stays interpreted, and why.
struct AegJitRefusal {
  kvu::kvuStdString fenuName;
  std::vector<kvu::kvuStdString> problems;  // empty when only a callee failed
};

struct AegJitModule {
  std::vector<AegJitFunction> functions;  // by cppName, byte-wise
  // "static " + declaration + ";" per function, a blank line, then each
  // definition followed by a blank line: one program gives one text.
  kvu::kvuStdString cppText;
  // Every line the generator wrote, problems included (for diagnosis).
  kvu::kvuStdString generatorText;
  std::vector<AegJitRefusal> refused;  // by Fenu name, then C++ name
};

// Generates the module of the graph below root. The cell information comes
// from cellOrigins (made current for the walk), the built-ins from the
// calling thread's function catalog; options are those the program's
// evaluation uses (the extendable stack gives every function that calls a
// user function the stack check). The caller keeps the graph and the map
// unchanged meanwhile (it holds the module loader's, then the program
// loader's mutex).
AegJitModule generateAegModule(EvCell& root, const CellOrigins& cellOrigins, const EvaluatorOptions& options);

// The walk behind generateAegModule.
class CppSource_AegVisitor : public DefaultAegVisitor_Full {
 public:
  explicit CppSource_AegVisitor(bool extendableStack) : extendableStack_(extendableStack) {}

  // Generates every function reachable from root, then fails the callers
  // of every function that cannot be compiled.
  void run(EvCell& root);
  AegJitModule module() const;

  void VisitCell(EvCell& cell) override;
  void VisitArgumentCell(EvCell& cell) override;
  void VisitCurriedArgumentCell(EvCell& cell) override;
  void VisitMissingArgumentCell(EvCell& cell) override;
  void VisitExtendedArgumentCell(EvCell& cell) override;
  void VisitClosureCell(EvCell& cell) override;
  void VisitFunctionCell(EvCell& cell) override;
  void VisitDynamicFunctionCell(EvCell& cell) override;
  void VisitCodeCell(EvCell& cell) override;
  void VisitUniversalClosureCell(EvCell& cell) override;
  void VisitNamedExpContextWrapper(EvCell& cell) override;
  void VisitNamedExpFunctionContextWrapper(EvCell& cell) override;
  void VisitStaticTupleCell(EvCell& cell) override;
  void VisitStaticRecordCell(EvCell& cell) override;
  void VisitDynamicTupleCell(EvCell& cell) override;
  void VisitDynamicRecordCell(EvCell& cell) override;
  void VisitRecordAttributeUpdater(EvCell& cell) override;
  void VisitTupleAttributeUpdater(EvCell& cell) override;
  void VisitFunctionReferenceCell(EvCell& cell) override;
  void VisitBinaryFunctionCell(EvCell& cell) override;
  void VisitArrayCell(EvCell& cell) override;
  void VisitListCell(EvCell& cell) override;
  void VisitQueryCell(EvCell& cell) override;
  void VisitIntegerCell(EvCell& cell) override;
  void VisitFloatCell(EvCell& cell) override;
  void VisitBoolCell(EvCell& cell) override;
  void VisitDateTimeCell(EvCell& cell) override;
  void VisitStringCell(EvCell& cell) override;

 private:
  enum class State : uint8_t { New = 0, Generating = 1, Failed = 3, Compilable = 5 };
  struct Record {
    CellIdentity key;
    EvCell* keyCell = nullptr;  // the first cell registered
    std::set<CellIdentity> callees;
    std::set<EvCell*> cells;
    kvu::kvuStdString name, cppName, source, signature;
    std::vector<kvu::kvuStdString> problems;
    State state = State::New;
    FENU_DataTypes::DataType dataType;
    const CellOrigin* origin = nullptr;
  };

  Record& functionRecord(EvCell& keyCell);
  // The record of the function a call body or reference stands for; the
  // cell is listed for the link and the function as a callee of the
  // current one.
  Record& registerCallee(EvCell& cell);
  void generateFunction(Record& record);
  void propagateFailures();
  // The header line (and callText_); ok cleared when a type has no C++ name.
  kvu::kvuStdString signatureText(Record& record, bool& ok);
  // "### " + text; the current function fails.
  void reportProblem(std::string_view text);

  void push(std::string_view text);
  void pushPlain(std::string_view text) { lines_.emplace_back(text); }
  // bareArrayConstant: an array constant met first may be written as the
  // std::array itself.
  void visit(EvCell& cell, bool bareArrayConstant = false);
  void visitDeeper(EvCell& cell, bool bareArrayConstant = false);
  // count cells one level deeper, "," appended before each after the first.
  void visitArguments(EvCell* cells, int32_t count, bool bareFirst = false);
  // The sub-cells of a cell without a C++ form, so that the functions they
  // call are still found.
  void walkSubCells(EvCell* cells, int32_t count);
  void walkWithProblem(EvCell& cell, const char* problem);

  bool extendableStack_;
  int32_t depth_ = 0;
  std::vector<std::string> lines_;
  std::deque<CellIdentity> workQueue_;
  std::map<CellIdentity, Record> records_;
  Record* current_ = nullptr;
  std::vector<kvu::kvuStdString> localNames_;
  std::vector<kvu::kvuStdString> staticDeclarations_;
  std::set<kvu::kvuStdString> usedCppNames_;
  std::string callText_;
  bool bareArrayConstant_ = false;
};

}  // namespace FENU_Evaluator
