// The Command Line Library's functions through the catalog of a
// command-line service, evaluated in an active command-line program context
// whose output goes to a file.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/ChildPrograms.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/CommandLineSystemLibrary.h"
#include "hosts/cli/ProgramFunctions.h"
#include "hosts/cli/ShellExecution.h"
#include "hosts/cli/tests/OptionsFixture.h"

namespace {

using FENU_Command_Line::CommandLineOptions;
using FENU_Command_Line::CommandLineProgramContext;
using FENU_Command_Line::CommandLineService;
using FENU_Evaluator::EvCell;
using FENU_Libraries::TakenCell;

// Makes a cell in pool memory and returns it bare. The caller must move it into another cell or
// hand it to a TakenCell, as the helpers call and textOf do.
EvCell* integer(int64_t value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(value);
}
EvCell* text(std::string_view value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(value);
}

// Its argument's text, counting each time it is asked.
class CountedText final : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  void asString(kvu::kvuStdString& io) override {
    // Counting sits in asString because evaluateToNew goes through it as well: either way of
    // asking for the value adds exactly one.
    ++calls;
    subCell(0).asString(io);
  }
  EvCell* evaluateToNew() override {
    kvu::kvuStdString value;
    asString(value);
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::move(value));
  }
  // Static, so the count does not depend on which cell object is asked or whether it still exists.
  // Tests set it to 0 before they rely on it.
  static inline int calls = 0;
};

// A failing argument.
class Failing final : public FENU_Evaluator::EvCell {
 public:
  void evaluateTo(EvCell&) override { throw kvu::Exception("failed on purpose"); }
  EvCell* evaluateToNew() override { throw kvu::Exception("failed on purpose"); }
};

// Each test calls start first, builds expressions with call and the cell helpers, and passes the
// root to textOf, intOf or valueText, which evaluate and release it. What the echo functions write
// is read back with output.
class CommandLineLibrary : public fenu_test::ScratchDirectory {
 protected:
  void TearDown() override {
    // The program and service go before the base class tears down, because the run's output file
    // lies in the scratch directory.
    stop();
    ScratchDirectory::TearDown();
  }

  // A run of "clfenu <args>" with its output in a file.
  void start(std::vector<const char*> args) {
    // Options are held by the fixture and left alone by stop, so they outlast the service and
    // program made from them.
    options = std::make_unique<CommandLineOptions>(fenu_test::parseOptions(args));
    service = std::make_shared<CommandLineService>(*options, options->evaluatorOptions());
    FENU_Evaluator::ProgramConfiguration configuration = options->programConfiguration();
    configuration.coutFileName = path("out.txt").c_str();
    program = std::static_pointer_cast<CommandLineProgramContext>(
        service->createProgramContext(service->getSession(""), configuration));
    // Later helpers such as flags use the current evaluation state, so the context has to be
    // active before any cell is evaluated.
    program->activate();
  }

  // May be called before the first start and more than once: the pointers are checked and then
  // reset, and the list is cleared. Definitions are released first, while the program is still
  // active.
  void stop() {
    for (EvCell* d : definitions_) EvCell::releaseAndFree(d);
    definitions_.clear();
    if (program) program->deactivate();
    program.reset();
    if (service) service->stopJobs();
    service.reset();
  }

  std::string output() const {
    // Opened anew at each call, so a test can look at the file several times during a run. A file
    // that does not exist reads as empty text.
    std::ifstream in(path("out.txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const FENU_Evaluator::UnifiedLibrary& catalog() const { return service->libraries().catalog(); }

  // The cell of name with its arguments moved in.
  EvCell* call(const char* name, std::initializer_list<EvCell*> arguments) const {
    // Going through the catalog tests the registered name and type along with the cell: a function
    // that is implemented but not declared fails here.
    const FENU_DataTypes::DataType* type = catalog().findDeclaredType(name);
    EXPECT_NE(type, nullptr) << name;
    EvCell* cell = catalog().newFunctionCell(name, *type);
    EXPECT_NE(cell, nullptr) << name;
    unsigned i = 0;
    // Arguments fill the payload in order: echoTxt with 1 and "x" has 1 in slot 0 and "x" in slot
    // 1. Each is moved, so the caller must not use its pointer afterwards.
    for (EvCell* argument : arguments) EvCell::moveTo(argument, cell->payloadPointer<EvCell>()[i++]);
    return cell;
  }

  // A function value whose body is body (arguments from its frame).
  EvCell* function(EvCell* body) {
    EvCell* definition = FENU_Evaluator::newUpdatableSelfProxyCell();
    EvCell::moveTo(body, *definition);
    // The returned reference points to this definition and does not stand alone, so the fixture
    // keeps the definition until stop. A function value must not be used after that.
    definitions_.push_back(definition);
    return FENU_Evaluator::newFunctionReferenceCell(definition);
  }

  static std::string textOf(EvCell* root) {
    TakenCell cell(root);
    kvu::kvuStdString value;
    cell->asString(value);
    // A null string becomes "<NULL>", so that tests can tell it from an empty one.
    return value.isNull() ? "<NULL>" : value.str();
  }
  static int64_t intOf(EvCell* root) {
    TakenCell cell(root);
    return cell->asInt();
  }
  static std::string valueText(EvCell* root) {
    TakenCell cell(root);
    // Evaluates first and then writes the value in its literal form, so strings inside lists
    // appear in quotes, unlike with textOf.
    TakenCell value(cell->evaluateToNew());
    kvu::kvuStdString out;
    value->toText(out, true);
    return out.str();
  }

  uint16_t flags() const { return FENU_Evaluator::currentEvaluationState().topOptions().flags; }

  std::unique_ptr<CommandLineOptions> options;
  std::shared_ptr<CommandLineService> service;
  std::shared_ptr<CommandLineProgramContext> program;

 private:
  std::vector<EvCell*> definitions_;
};

TEST_F(CommandLineLibrary, EveryFunctionIsDeclaredWithItsType) {
  start({"prog.fenu"});
  const std::vector<std::pair<const char*, const char*>> declared = {
      {"echoOff", "('1 -> '1)"},
      {"__echoOff_fnc_", "('1 -> '1)"},
      {"echoSilent", "('1 -> '1)"},
      {"__echoSilent_fnc_", "('1 -> '1)"},
      {"input", "( String -> String )"},
      {"echo", "('1 -> '1)"},
      {"echoLn", "('1 -> '1)"},
      {"echoTxt", "('1 * String -> '1)"},
      {"echoTxtLn", "('1 * String -> '1)"},
      {"echoFn", "('1 * ('1 -> String) -> '1)"},
      {"echoFnLn", "('1 * ('1 -> String) -> '1)"},
      {"echoCtrl", "('1 * String -> '1)"},
      {"conSupportsCtrlCodes", "(-> Bool)"},
      {"cmdPrint", "( String -> String )"},
      {"cmdEcho", "('1 * String -> '1)"},
      {"__operator_un_pre_$", "(Int -> String)"},
      {"cmdLineArgs", "(-> List[String])"},
      {"cmdLineArgsCount", "(-> Int)"},
      {"cmdSetExitCode", "('1 * Int -> '1)"},
      {"cmdShellExecute", "( String -> String )"},
      {"cmdExecute", "( String -> String )"},
      {"cmdLastError", "( -> Int )"},
      {"cmdFenu", "(String * List[String] -> String)"},
      {"cmdFenuSrc", "(String * List[String] -> String)"},
      {"cmdFenuX", "(String * RecordX[]['1] -> String)"},
  };
  const FENU_Evaluator::LowLevelLibrary* library = nullptr;
  for (const auto& each : service->libraries().libraries())
    if (std::string_view(each->name()) == "Command Line Library") library = each.get();
  ASSERT_NE(library, nullptr);
  // Equal counts together with the lookup of each row make the table exact: a function added to
  // the library without a row here fails the test.
  EXPECT_EQ(library->declaredFunctions().size(), declared.size());
  for (const auto& [name, signature] : declared) {
    const FENU_DataTypes::DataType* type = library->findDeclaredType(name);
    ASSERT_NE(type, nullptr) << name;
    // Both sides are compared as the text of a parsed type, so the uneven blanks in the table's
    // signatures make no difference.
    EXPECT_EQ((*type)->GetText().str(), FENU_Evaluator::typeFromSignature(signature)->GetText().str()) << name;
    EXPECT_EQ(library->helpTexts().at(name).size(), 1u) << name;
  }
}

TEST_F(CommandLineLibrary, EchoFunctionsWriteTheirTextsAndGiveTheirFirstArgument) {
  start({"prog.fenu"});
  EXPECT_EQ(textOf(call("echo", {text("a")})), "a");
  EXPECT_EQ(valueText(call("echo", {FENU_Evaluator::newListLiteralCell({text("a"), text("b")}, true)})),
            "['a', 'b']");
  EXPECT_EQ(intOf(call("echoLn", {integer(7)})), 7);
  EXPECT_EQ(intOf(call("echoTxt", {integer(1), text("<txt>")})), 1);
  EXPECT_EQ(intOf(call("cmdEcho", {integer(2), text("<cmd>")})), 2);
  EXPECT_EQ(intOf(call("echoTxtLn", {integer(3), text("<ln>")})), 3);
  EXPECT_EQ(textOf(call("cmdPrint", {text("<print>")})), "<print>");
  // The list is written in its literal form, while the plain string "a" has no quotes. Only the Ln
  // variants add a line end, and echoTxt, cmdEcho and echoTxtLn write their second argument, not
  // the number they return.
  EXPECT_EQ(output(), "a['a', 'b']7\n<txt><cmd><ln>\n<print>");
}

TEST_F(CommandLineLibrary, EchoOffSilencesItsExpressionOnlyAndIsUndoneAlsoOnFailure) {
  start({"prog.fenu"});
  // Compared again after the failure below, to show that the echo setting is put back when an
  // exception passes through.
  const uint16_t outside = flags();
  EXPECT_EQ(intOf(call("echoOff", {call("echo", {integer(1)})})), 1);
  EXPECT_EQ(intOf(call("echoSilent", {call("echoTxt", {integer(2), text("x")})})), 2);
  EXPECT_EQ(output(), "");
  EXPECT_THROW(intOf(call("echoOff", {new (FENU_Evaluator::allocateCells<1>()) Failing()})), kvu::Exception);
  EXPECT_EQ(flags(), outside);
  // An echo after the failure must reach the file again; equal flags alone would not show that
  // output still works.
  EXPECT_EQ(intOf(call("echo", {integer(3)})), 3);
  EXPECT_EQ(output(), "3");
}

TEST_F(CommandLineLibrary, AWrappedFunctionIsSilentAtEveryCall) {
  start({"prog.fenu"});
  const uint16_t outside = flags();
  // The function handed in echoes its own argument and returns it. Argument cells count from 1, so
  // this one reads the first value of the frame.
  TakenCell wrapped(call("__echoOff_fnc_", {function(call("echo", {FENU_Evaluator::newArgumentCell(1)}))}));
  TakenCell value(wrapped->evaluateToNew());
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  for (int64_t n : {5, 6}) {
    TakenCell argument(integer(n));
    // A call by hand: the argument is pushed, a frame of one value is opened over it, the function
    // is applied, and the frame is popped so that the next round starts from the same stack.
    state.pushCopy(*argument);
    state.pushFrame(1);
    TakenCell result(value->applyToNew());
    state.popFrame();
    EXPECT_EQ(result->asInt(), n);
    // Checked after each call, because the silence must last only while the function runs and not
    // from the moment it was wrapped.
    EXPECT_EQ(flags(), outside);
  }
  EXPECT_EQ(output(), "");
  // The wrapped value is still a function, so asking it for a number has to fail.
  EXPECT_THROW(value->asInt(), kvu::Exception);
}

TEST_F(CommandLineLibrary, EchoFnRunsItsFunctionOnceAlsoWithEchoOff) {
  start({"prog.fenu"});
  CountedText::calls = 0;
  // Makes a new function value whose body returns the text of its argument and counts the request.
  auto counted = [&] {
    EvCell* body = new (FENU_Evaluator::allocateCells<1>()) CountedText();
    EvCell::moveTo(FENU_Evaluator::newArgumentCell(1), body->payloadPointer<EvCell>()[0]);
    return function(body);
  };
  EXPECT_EQ(intOf(call("echoFnLn", {integer(8), counted()})), 8);
  EXPECT_EQ(CountedText::calls, 1);
  // Silence drops only the output: the function still runs, so the count goes from 1 to 2 while
  // the file stays at "8\n".
  EXPECT_EQ(intOf(call("echoOff", {call("echoFn", {integer(9), counted()})})), 9);
  EXPECT_EQ(CountedText::calls, 2);
  EXPECT_EQ(output(), "8\n");
}

TEST_F(CommandLineLibrary, EchoCtrlEvaluatesItsTextOnlyWhereColourCodesAreAllowed) {
  start({"prog.fenu"});
  CountedText::calls = 0;
  auto countedText = [](const char* value) {
    EvCell* cell = new (FENU_Evaluator::allocateCells<1>()) CountedText();
    EvCell::moveTo(text(value), cell->payloadPointer<EvCell>()[0]);
    return cell;
  };
  EXPECT_FALSE(TakenCell(call("conSupportsCtrlCodes", {}))->asBool());
  // Without the colour flag echoCtrl gives its first argument and never asks for the text, so a
  // costly or failing text has no effect.
  EXPECT_EQ(intOf(call("echoCtrl", {integer(1), countedText("<plain>")})), 1);
  EXPECT_EQ(CountedText::calls, 0);

  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  FENU_Evaluator::EvaluatorOptions coloured = state.topOptions();
  // The flag is added to a copy of the current options, so everything else stays as the run set
  // it. The scope applies the copy until the test ends.
  coloured.flags |= FENU_Command_Line::kColourCodesFlag;
  FENU_Evaluator::ScopedEvaluatorOptions scope(state, coloured);
  EXPECT_TRUE(TakenCell(call("conSupportsCtrlCodes", {}))->asBool());
  EXPECT_EQ(intOf(call("echoCtrl", {integer(2), countedText("<colour>")})), 2);
  EXPECT_EQ(CountedText::calls, 1);
  EXPECT_EQ(output(), "<colour>");
}

// The console streams of the test replaced for the life of the object.
class Console {
 public:
  explicit Console(const std::string& typed) : input_(typed) {
    // rdbuf returns the buffer it replaces, which is kept for the destructor. Only text sent to
    // std::cout is caught; the program's own output still goes to its file.
    oldIn_ = std::cin.rdbuf(input_.rdbuf());
    oldOut_ = std::cout.rdbuf(shown_.rdbuf());
  }
  ~Console() {
    // The members are destroyed after this body, so cin and cout must have their old buffers back
    // by then or they would point to freed memory.
    std::cin.rdbuf(oldIn_);
    std::cout.rdbuf(oldOut_);
    std::cin.clear();
  }
  std::string shown() const { return shown_.str(); }

 private:
  std::istringstream input_;
  std::ostringstream shown_;
  std::streambuf* oldIn_;
  std::streambuf* oldOut_;
};

TEST_F(CommandLineLibrary, InputReadsOneWordAfterItsPromptUnlessSilent) {
  // shown is what reaches the console and echoed what reaches the output file, since prompts and
  // echoes take different ways. -silent-echo drops only the echo, -silent drops both, and
  // echoSilent around input hides the prompt but not the later echo.
  struct Case {
    std::vector<const char*> args;
    bool inSilent;
    const char* shown;
    const char* echoed;
  };
  const Case cases[] = {
      {{"prog.fenu"}, false, "A? B? ", "x"},
      {{"-silent-echo", "prog.fenu"}, false, "A? B? ", ""},
      {{"-silent", "prog.fenu"}, false, "", ""},
      {{"prog.fenu"}, true, "", "x"},
  };
  for (const Case& c : cases) {
    // start replaces the members without shutting down the previous run, so that run has to be
    // stopped first.
    stop();
    start(c.args);
    // The leading blanks are skipped and each call takes one word. Both words must arrive in the
    // silent cases too, where only the prompt is missing.
    Console console("  alpha beta\n");
    auto input = [&](const char* prompt) {
      EvCell* cell = call("input", {text(prompt)});
      return textOf(c.inSilent ? call("echoSilent", {cell}) : cell);
    };
    EXPECT_EQ(input("A? "), "alpha");
    EXPECT_EQ(input("B? "), "beta");
    textOf(call("echo", {text("x")}));
    EXPECT_EQ(console.shown(), c.shown) << c.args.front();
    // All cases write to the same file, so these texts also require each run to start it empty.
    EXPECT_EQ(output(), c.echoed) << c.args.front();
  }
}

TEST_F(CommandLineLibrary, ArgumentsOfTheRun) {
  start({"prog.fenu", "a"});
  // Number 0 is the program and 1 its first argument. A number outside the range, above or below,
  // gives null and no error, and the count below includes the program.
  const std::vector<std::pair<int64_t, const char*>> cases = {{0, "prog.fenu"}, {1, "a"}, {2, "<NULL>"}, {-1, "<NULL>"}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(textOf(call("__operator_un_pre_$", {integer(n)})), expected) << n;
  EXPECT_EQ(intOf(call("cmdLineArgsCount", {})), 2);
  EXPECT_EQ(valueText(call("cmdLineArgs", {})), "['prog.fenu', 'a']");
}

TEST_F(CommandLineLibrary, TheLastExitCodeSetWins) {
  start({"prog.fenu"});
  EXPECT_FALSE(program->exitCodeSet);
  // The inner call is the first argument of the outer one and runs before the outer code is
  // stored, so 3 is replaced by 4. The value 1 passes through both.
  EXPECT_EQ(intOf(call("cmdSetExitCode", {call("cmdSetExitCode", {integer(1), integer(3)}), integer(4)})), 1);
  EXPECT_TRUE(program->exitCodeSet);
  EXPECT_EQ(program->exitCode, 4);
}

TEST_F(CommandLineLibrary, ShellCommandsShowTheirOutputReturnItAndLeaveTheirStatus) {
  start({"prog.fenu"});
  // Covers both output streams and a nonzero exit: the line written to standard error arrives in
  // the same text, after the two from printf.
  const char* command = "printf 'a\\nb\\n'; echo e >&2; exit 3";
  EXPECT_EQ(textOf(call("cmdShellExecute", {text(command)})), "a\nb\ne\n");
  EXPECT_EQ(intOf(call("cmdLastError", {})), 3);
  EXPECT_EQ(output(), "a\nb\ne\n");

  // echoOff keeps the output from the file but not from the result, and the status of this run
  // replaces the earlier 3.
  EXPECT_EQ(textOf(call("echoOff", {call("cmdShellExecute", {text("echo hidden")})})), "hidden\n");
  EXPECT_EQ(intOf(call("cmdLastError", {})), 0);
  // The single-line echo starts from an empty status line.
  FENU_Command_Line::lineEcho(nullptr, 0, FENU_Command_Line::kLineEchoWidth);
  FENU_Command_Line::lineEcho(nullptr, 0, FENU_Command_Line::kLineEchoWidth);
  EXPECT_EQ(textOf(call("cmdExecute", {text("printf 'one\\ntwo\\n'")})), "one\ntwo\n");
  // The hidden run adds nothing. The single-line echo then shows only "two", the last line of its
  // chunk, and at the end clears it with three blanks, three backspaces and a final return.
  EXPECT_EQ(output(), "a\nb\ne\n\rtwo\r   \b\b\b\r");

  // A status of -1 reads as an unsigned number.
  *program->commandLineSession().lastCommandStatus() = -1;
  EXPECT_EQ(intOf(call("cmdLastError", {})), 4294967295);
}

EvCell* texts(std::initializer_list<const char*> values) {
  std::vector<EvCell*> cells;
  for (const char* value : values) cells.push_back(text(value));
  return FENU_Evaluator::newListLiteralCell(cells, true);
}

// A record literal of the named values.
EvCell* record(std::initializer_list<std::pair<const char*, EvCell*>> fields) {
  auto* literal = new (FENU_Evaluator::allocateCells<1>())
      FENU_Evaluator::EvStaticRecordCell_v2(static_cast<uint16_t>(fields.size()));
  // The cell was made for exactly this number of fields, and each is set by name. An empty list
  // gives a record without fields.
  for (const auto& [name, value] : fields) literal->setElement(name, value);
  return literal;
}

TEST_F(CommandLineLibrary, ChildProgramsGiveTheirResultTextAndStatus) {
  start({"prog.fenu"});
  const std::string child = writeFile("child.fenu", "cmdLineArgsCount()");
  const std::string echoing = writeFile("echoing.fenu", "echo(\"to the file\")");
  auto status = [&] { return intOf(call("cmdLastError", {})); };

  // The child returns its argument count, which includes the program itself: "x" makes 2, two
  // arguments make 3 and none makes 1.
  EXPECT_EQ(textOf(call("cmdFenu", {text(child), texts({"x"})})), "2");
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(textOf(call("cmdFenuSrc", {text("$1"), texts({"!"})})), "!");
  // For a program given as source text, argument 0 is that text itself.
  EXPECT_EQ(textOf(call("cmdFenuSrc", {text("$0"), texts({})})), "$0");
  EXPECT_EQ(textOf(call("cmdFenuX", {text(child), record({{"cmdLineArgs", texts({"a", "b"})}})})), "3");
  EXPECT_EQ(textOf(call("cmdFenuX", {text(child), record({})})), "1");
  // echo returns what it writes, so the result is the same wherever the output goes; only the file
  // read below shows that it was redirected.
  EXPECT_EQ(textOf(call("cmdFenuX", {text(echoing), record({{"coutFile", text("*null*")}})})), "to the file");

  const std::string file = path("child_out.txt");
  // The field "other" is there to show that an additional field does not make the call fail.
  EXPECT_EQ(textOf(call("cmdFenuX", {text(echoing), record({{"coutFile", text(file)}, {"other", integer(1)}})})),
            "to the file");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "to the file");
  EXPECT_EQ(status(), 0);

  // A child that cannot load or cannot open its output returns messages as its text and sets the
  // status to 1. The good run in between brings it back to 0, so the second failure is seen on its
  // own.
  EXPECT_NE(textOf(call("cmdFenu", {text(path("missing.fenu")), texts({})})), "");
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(textOf(call("cmdFenu", {text(child), texts({})})), "1");
  EXPECT_EQ(status(), 0);
  EXPECT_NE(textOf(call("cmdFenuX", {text(echoing), record({{"coutFile", text(path("no/dir/out.txt"))}})})), "");
  EXPECT_EQ(status(), 1);
}

TEST(CommandLineLibraryElsewhere, WithoutACommandLineContextThereAreNoArgumentsAndNoShell) {
  // An evaluation context that is not a command-line one. There is no service catalog here either,
  // so the cells are created directly and the helper below fills their slots.
  fenu_test::ActiveContext context;
  auto cell = [](EvCell* made, std::initializer_list<EvCell*> arguments) {
    unsigned i = 0;
    for (EvCell* argument : arguments) EvCell::moveTo(argument, made->payloadPointer<EvCell>()[i++]);
    return made;
  };
  using namespace FENU_Command_Line;
  // Without a shell the function returns this fixed number and leaves its message with the
  // reporter; it does not throw.
  EXPECT_EQ(TakenCell(new (FENU_Evaluator::allocateCells<1>()) sopCmdLastShellError())->asInt(), 9800);
  EXPECT_EQ(context.state().reporter()->lastError().str(), "Shell not available!");
  kvu::kvuStdString out;
  TakenCell(cell(new (FENU_Evaluator::allocateCells<1>()) sopCmdShellExecute(), {text("echo x")}))->asString(out);
  EXPECT_TRUE(out.isNull());
  TakenCell(cell(new (FENU_Evaluator::allocateCells<1>()) sopCommandLineArg(), {integer(0)}))->asString(out);
  EXPECT_TRUE(out.isNull());
  EXPECT_EQ(TakenCell(new (FENU_Evaluator::allocateCells<1>()) sopCommandLineArgsCount())->asInt(), 0);
  // Starting a child program is stricter than the functions above: without a command-line context
  // it throws and does not return null.
  EXPECT_THROW(TakenCell(cell(new (FENU_Evaluator::allocateCells<1>()) sopCmdRunFenu(), {text("p.fenu"), texts({})}))
                   ->asString(out),
               kvu::Exception);
}

}  // namespace
