// Program contexts: the creation line, the remembered thread context,
// activation, and the glue on the current program context.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::ProgramConfiguration;
using FENU_Evaluator::ProgramContextInterface;
using FENU_Evaluator::ServiceConfiguration;
using FENU_Evaluator::ThreadContextInterface;
using fenu_test::TestService;

// Follows a program context from its creation by a service to its end. The program hands out a
// thread context, and activate pushes that context on the calling thread, which makes the program
// current there. The free functions for cells and metadata work on whichever program is current,
// so the tests activate before using them and deactivate afterwards. Log lines, pointer
// comparisons and an instance counter show what was created, shared or destroyed.
TEST(ProgramContext, CreationIsLoggedBelowTheServicesProgramReporter) {
  const std::string directory = fenu_test::testLogDirectory();
  auto service = std::make_shared<TestService>(new ServiceConfiguration("InfoSvc"));
  const auto session = service->getSession("");
  ProgramConfiguration configuration;
  configuration.cmdLineArgs.push_back("--fast");
  std::shared_ptr<ProgramContextInterface> program;
  // The call returns a reference to the very pointer it filled, which is why addresses are
  // compared here.
  EXPECT_EQ(&service->makeProgramContext(program, session, std::move(configuration)), &program);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(configuration.cmdLineArgs.empty());  // moved in
  // The stored list has one argument in front of the one added above, so "--fast" is found at
  // index 1.
  ASSERT_EQ(program->programConfiguration().cmdLineArgs.size(), 2u);
  EXPECT_EQ(program->programConfiguration().cmdLineArgs[1].str(), "--fast");
  EXPECT_EQ(program->session(), session);
  EXPECT_EQ(program->service(), service);
  EXPECT_EQ(program->reporter().prefix().str(), "InfoSvc::Prg");
  EXPECT_FALSE(program->exitCodeSet);

  // The address of the program is part of the line, which tells this creation apart from those of
  // other programs in the same log.
  const std::string line = "] [INFO] (InfoSvc:*:Prg) ProgramInterface::C. : #" + kvu::toHexString(program.get()).str();
  EXPECT_EQ(fenu_test::linesContaining(fenu_test::channelFile("Default", directory), line).size(), 1u) << line;
}

TEST(ProgramContext, TheThreadContextIsRememberedWithoutBeingKeptAlive) {
  fenu_test::TestProgram run;
  auto context = run.program->getThreadContext();
  EXPECT_EQ(run.program->getThreadContext(), context);
  EXPECT_EQ(context->programContext(), run.program);
  // This drops the last owner. The program remembers the context without owning it, so the next
  // request has to make a new one.
  context.reset();
  auto again = run.program->getThreadContext();  // the first one died: a new one
  // The new address is not compared with the old one, since the allocator may reuse the same
  // memory.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->evaluationState().service(), run.service);
}

TEST(ProgramContext, ActivateTwiceDeactivateOnce) {
  fenu_test::TestProgram run;
  run.program->activate();
  run.program->activate();
  ThreadContextInterface* active = ThreadContextInterface::active();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(FENU_Evaluator::currentProgramContext(), run.program.get());
  run.program->deactivate();
  EXPECT_EQ(ThreadContextInterface::active(), active);  // pushed twice, popped once
  run.program->deactivate();
  EXPECT_EQ(ThreadContextInterface::active(), nullptr);
  EXPECT_EQ(FENU_Evaluator::currentProgramContext(), nullptr);
}

TEST(ProgramContext, DeactivateAfterTheThreadContextDiedDoesNothing) {
  fenu_test::TestProgram outer;
  outer.program->activate();
  fenu_test::TestProgram run;
  // The returned pointer is a temporary, so the thread context dies at the end of this statement
  // and the program is left remembering a dead one.
  run.program->getThreadContext();  // made and dropped at once
  run.program->deactivate();
  // The top of the stack belongs to the outer program. Popping it on behalf of the other would
  // have made the wrong program inactive.
  EXPECT_EQ(FENU_Evaluator::currentProgramContext(), outer.program.get());
  outer.program->deactivate();
}

TEST(ProgramContext, MoveCellIntoReleasesNothing) {
  fenu_test::TestProgram run;
  run.program->activate();
  EvCell* source = new (FENU_Evaluator::allocateThreadCell()) FENU_Evaluator::EvStringCell(std::string_view("a moved text"));
  // Noted before the move, because the source pointer must not be used afterwards.
  const void* body = source->payloadPointer<void>();
  alignas(EvCell) unsigned char target[sizeof(EvCell)];
  FENU_Evaluator::moveCellInto(source, *reinterpret_cast<EvCell*>(target));
  auto* moved = std::launder(reinterpret_cast<FENU_Evaluator::EvStringCell*>(target));
  EXPECT_EQ(moved->payloadPointer<void>(), body);  // the same text: nothing copied or freed (ASan)
  EXPECT_EQ(moved->text(), "a moved text");
  // The text now belongs to the target alone, so this is the single release. The source gets none,
  // and the raw buffer runs no destructor.
  moved->release();
  run.program->deactivate();
}

// Metadata that counts its instances and answers a fixed type for every
// cell.
class CountingImp : public FENU_Evaluator::ProgramMetaData::Imp {
 public:
  CountingImp() { ++alive; }
  ~CountingImp() override { --alive; }
  // Answers String even for the integer cell used below, so that type can only have come from the
  // metadata.
  void cellDataType(EvCell&, FENU_DataTypes::DataType& out) override { out = FENU_DataTypes::StringDataType; }
  bool originDataType(EvCell&, FENU_DataTypes::DataType&) override { return false; }
  static inline int alive = 0;
};

TEST(ProgramContext, MetaDataIsOwnedReplacedAndAsked) {
  FENU_Evaluator::EvIntegerCell cell(7);
  FENU_DataTypes::DataType type;
  // The call takes ownership even when it throws: the new object must be destroyed, as the count
  // of 0 on the next line proves.
  EXPECT_THROW(FENU_Evaluator::setProgramMetaData(new CountingImp), std::logic_error);  // no program context
  EXPECT_EQ(CountingImp::alive, 0);

  fenu_test::TestProgram run;
  run.program->activate();
  FENU_Evaluator::getEvaluationGraphDataType(cell, type);
  // With no metadata set, the answer is the undefined type rather than an error.
  EXPECT_EQ(type.Get(), FENU_DataTypes::UndefinedDataType.Get());  // no metadata yet
  auto* first = new CountingImp;
  FENU_Evaluator::setProgramMetaData(first);
  EXPECT_EQ(FENU_Evaluator::currentProgramMetaData(), first);
  EXPECT_FALSE(first->isKept());
  FENU_Evaluator::getEvaluationGraphDataType(cell, type);
  EXPECT_EQ(type.Get(), FENU_DataTypes::StringDataType.Get());
  // Both objects exist for a moment, since the new one is built before the call drops the old one.
  // A count of 1 afterwards shows that exactly one was destroyed.
  FENU_Evaluator::setProgramMetaData(new CountingImp);
  EXPECT_EQ(CountingImp::alive, 1);  // the replaced one died
  FENU_Evaluator::setProgramMetaData(nullptr);
  EXPECT_EQ(CountingImp::alive, 0);
  FENU_Evaluator::getEvaluationGraphDataType(cell, type);
  EXPECT_EQ(type.Get(), FENU_DataTypes::UndefinedDataType.Get());

  FENU_Evaluator::setProgramMetaData(new CountingImp);
  run.program->deactivate();
  // Deactivating only makes the metadata unreachable from this thread. It still belongs to the
  // program until the reset below.
  EXPECT_EQ(FENU_Evaluator::currentProgramMetaData(), nullptr);
  run.program.reset();  // the context ends with its metadata
  EXPECT_EQ(CountingImp::alive, 0);
}

}  // namespace
