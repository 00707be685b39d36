/*
 * Generates C++ source from a graph of evaluator cells, one static function for each supported
 * function that the root reaches. run() visits the root outside any function, which registers the
 * called functions in records_ and workQueue_; generateFunction() then writes them one at a time,
 * with current_ set, and finds further callees until the queue is empty. The visits append
 * fragments to lines_, so the order of the push calls is the order of the text. What cannot be
 * translated goes to reportProblem(), which fails the current record while the walk continues.
 * module() gives the final result only after propagateFailures() has failed the callers of failed
 * functions.
 */
#include "fenucore/jit/CppSource_AegVisitor.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/jit/AegCppNames.h"
#include "fenucore/jit/CppConstants.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/AegTextVisitor.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

using kvu::kvuStdString;

namespace {

constexpr std::string_view kPrefix = "_fenuaeg_";

bool isIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "_fenuaeg_" + the name, each byte that cannot stand in an identifier as
// "_x" and two hex digits: the prefix keeps functions apart from the
// runtime's and the C library's names (a Fenu "sqrt" or "abs").
std::string mangledName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(kPrefix);
  for (const char c : name) {
    // An underscore passes unchanged, so two different names can give the same text;
    // functionRecord() separates them by a number.
    if (isIdentifierByte(c)) {
      out += c;
    } else {
      // The byte must be unsigned before the shift, as a negative char would give a negative index
      // into kHex. An apostrophe is 0x27, so "go'" becomes "_fenuaeg_go_x27".
      const auto byte = static_cast<unsigned char>(c);
      out += "_x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Names a parameter cannot have in the generated text: C++ keywords and
// alternative tokens, the runtime's names that generated bodies use, and
// macros of the standard headers the runtime includes.
bool isUnusableName(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
      "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete",
      "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
      "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
      "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
      "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
      // the runtime
      "fInteger", "fFloat", "fBool", "fString", "fDateTime", "std", "jitlib", "FENU_Jit", "FENU_ExternLib",
      "JIT_AEG_RECURSIVE_PROLOGUE", "JIT_AEG_RECURSIVE_EPILOGUE",
      // macros
      "assert", "errno", "NULL", "EOF", "stdin", "stdout", "stderr", "offsetof", "setjmp", "va_arg", "va_copy",
      "va_end", "va_start"};
  // Parameters are written under their own names, without a prefix. Refusing a leading underscore
  // also keeps them apart from the generated "_fenuaeg_", "__localvar_" and "__sstr_" names.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '_') return true;
  // C++ reserves every identifier that contains a double underscore, wherever it stands.
  if (name.find("__") != std::string_view::npos) return true;
  // Unlike function names, parameter names are not mangled: one with an apostrophe or a non-ASCII
  // byte makes its function fail.
  if (!std::all_of(name.begin(), name.end(), isIdentifierByte)) return true;
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The operand types each operator of the runtime has in C++ with the
// meaning of the language's operator.
bool operatorTakes(std::string_view op, std::string_view type) {
  static constexpr std::string_view kIntOnly[] = {"%", "&", "|", "<<", ">>", "~"};
  static constexpr std::string_view kArithmetic[] = {"+", "-", "*", "/"};
  static constexpr std::string_view kOrder[] = {"<", ">", "<=", ">="};
  const auto in = [op](const auto& list) { return std::find(std::begin(list), std::end(list), op) != std::end(list); };
  if (type == "Int") return in(kIntOnly) || in(kArithmetic) || in(kOrder) || op == "==" || op == "!=";
  if (type == "Float") return in(kArithmetic) || in(kOrder) || op == "==" || op == "!=";
  if (type == "String") return op == "+" || in(kOrder) || op == "==" || op == "!=";
  if (type == "Bool") return op == "&&" || op == "||" || op == "!" || op == "==" || op == "!=";
  // The comparison is with the exact type text, so arrays and every other type end here and take
  // no operator.
  return false;
}

bool isCppOperator(std::string_view op, bool binary) {
  static constexpr std::string_view kBinary[] = {"%",  "&",  "*",  "+",  "-",  "/",  "<",  ">", "|",
                                                 "!=", "&&", "<<", "<=", "==", ">=", ">>", "||"};
  // A name outside these lists is no error yet: VisitClosureCell() goes on to look it up as a
  // named function.
  if (!binary) return op == "!" || op == "-" || op == "~";
  return std::find(std::begin(kBinary), std::end(kBinary), op) != std::end(kBinary);
}

// Element access and slices take arrays and texts of any element type
// (templates of the runtime).
bool isElementFunction(std::string_view name) {
  return name == "__get_element__" || name == "__slice_segment__" || name == "__slice_prefix__" ||
         name == "__slice_suffix__";
}

bool hasTypeRow(const kvuStdString& typeText) {
  bool found = false;
  FENU_Jit::aegCppName(typeText, found);
  return found;
}

// A negative depth converted to size_t would ask for an enormous string, hence the lower bound of
// 0. Depth 2 gives six spaces.
std::string indentOf(int32_t depth) { return std::string(static_cast<std::size_t>(std::max(depth, 0)) * 3, ' '); }

}  // namespace

// ---- the run ----

AegJitModule generateAegModule(EvCell& root, const CellOrigins& cellOrigins, const EvaluatorOptions& options) {
  // This object has to stay in scope until module() has returned, since the records keep pointers
  // to the origins found during the run.
  const CurrentCellOrigins current(&cellOrigins);
  CppSource_AegVisitor generator((options.flags & EvaluatorOptions::kStackSettings) != 0);
  generator.run(root);
  return generator.module();
}

void CppSource_AegVisitor::run(EvCell& root) {
  // No function is current during this visit: the calls in the root only fill the queue, and its
  // problems are written to lines_ without failing a record.
  visit(root);
  while (!workQueue_.empty()) {
    const CellIdentity key = workQueue_.front();
    workQueue_.pop_front();
    // The reference is held while generateFunction() may add records for new callees, so records_
    // must be a container whose insertions leave references to its elements valid.
    Record& record = records_.at(key);
    if (record.state == State::New) generateFunction(record);
  }
  // Must wait for the empty queue: before that a callee may still be ungenerated, and its caller
  // would be failed without cause.
  propagateFailures();
}

AegJitModule CppSource_AegVisitor::module() const {
  AegJitModule module;
  for (const auto& [key, record] : records_) {
    if (record.state == State::Compilable) {
      AegJitFunction& f = module.functions.emplace_back();
      f.cppName = record.cppName;
      f.fenuName = record.name;
      f.declaration = record.signature;
      f.definition = record.source;
      f.typeText = record.dataType->GetText();
      f.type = record.dataType;
      f.cells.assign(record.cells.begin(), record.cells.end());
    } else if (!(record.origin != nullptr && record.origin->definition->isSystemFunction())) {
      AegJitRefusal& r = module.refused.emplace_back();
      r.fenuName = record.origin != nullptr ? record.origin->definition->name() : kvuStdString("???");
      r.problems = record.problems;
    }
  }
  // The order of records_ follows cell identities, so both lists are sorted by name. The C++ names
  // are unique and a plain sort settles their order; Fenu names can repeat, and the stable sort
  // below keeps equal ones in the order they had.
  std::sort(module.functions.begin(), module.functions.end(),
            [](const AegJitFunction& a, const AegJitFunction& b) { return a.cppName.view() < b.cppName.view(); });
  std::stable_sort(module.refused.begin(), module.refused.end(),
                   [](const AegJitRefusal& a, const AegJitRefusal& b) { return a.fenuName.view() < b.fenuName.view(); });
  std::string text;
  // All declarations come before the first definition, so the functions can call each other in any
  // order, mutual recursion included.
  for (const AegJitFunction& f : module.functions) text += "static " + f.declaration.str() + ";\n";
  text += "\n";
  for (const AegJitFunction& f : module.functions) text += f.definition.str() + "\n";
  module.cppText = kvuStdString(text);
  // This text holds every line written, also the "###" lines and the bodies of failed functions,
  // which cppText leaves out.
  std::string all;
  for (const std::string& line : lines_) all += line + "\n";
  module.generatorText = kvuStdString(all);
  return module;
}

// Creates the record at the first sight of a cell identity and queues it at that moment only, so a
// function is generated once however many calls lead to it. The C++ name is fixed here as well,
// because a caller writes it before the callee has any text.
CppSource_AegVisitor::Record& CppSource_AegVisitor::functionRecord(EvCell& keyCell) {
  const CellIdentity key = cellIdentity(keyCell);
  auto found = records_.find(key);
  if (found != records_.end()) return found->second;
  Record& record = records_[key];
  record.key = key;
  record.keyCell = &keyCell;
  record.origin = findCellOrigin(keyCell);
  // Without an origin the C++ name stays empty. A call may then be written with no name, but
  // generateFunction() fails this record and propagateFailures() its callers, so that text does
  // not reach cppText.
  if (record.origin != nullptr) {
    // A repeated name (two local "go", or one function at two types) gets
    // "_2", "_3" ...: the first found keeps the plain name.
    const std::string base = mangledName(record.origin->definition->name().view());
    // With "go" and "go_2" already registered, another "go" tries "_fenuaeg_go" and
    // "_fenuaeg_go_2", finds both in use and becomes "_fenuaeg_go_3".
    std::string name = base;
    for (int n = 2; usedCppNames_.count(kvuStdString(name)) != 0; ++n) name = base + "_" + std::to_string(n);
    record.cppName = kvuStdString(name);
    usedCppNames_.insert(record.cppName);
  }
  workQueue_.push_back(key);
  return record;
}

CppSource_AegVisitor::Record& CppSource_AegVisitor::registerCallee(EvCell& cell) {
  EvCell& keyCell = *targetOf(cell);
  Record& record = functionRecord(keyCell);
  // Different cells can share one identity; each is collected here and handed to the module with
  // the compiled function.
  record.cells.insert(&keyCell);
  // The edge is what propagateFailures() follows later. A call from the root has no caller record
  // and so leaves none.
  if (current_ != nullptr) current_->callees.insert(record.key);
  return record;
}

// Only marks the failure and returns. Callers that go on walking the sub-cells do so to find
// further problems and callees; the text they still write belongs to a function that will not be
// compiled.
void CppSource_AegVisitor::reportProblem(std::string_view text) {
  pushPlain("### " + std::string(text));
  if (current_ != nullptr) {
    current_->state = State::Failed;
    current_->problems.emplace_back(text);
  }
}

// Builds the header from the result type, the C++ name and the parameters, and leaves the matching
// call in callText_ for the stack check of generateFunction(). For a function go with the
// parameters n and s, callText_ is "_fenuaeg_go( n, s )".
kvuStdString CppSource_AegVisitor::signatureText(Record& record, bool& ok) {
  FENU_DataTypes::DataType& type = record.dataType;
  bool found = false;
  std::string header = FENU_Jit::aegCppName(type->GetArgumentType(0)->GetText(), found).str();
  ok = found;
  header += " " + record.cppName.str() + "(";
  // Keyed by index, since the context lists parameters by name: the loop below needs them in
  // position order to pair each with its argument type.
  std::map<int16_t, kvuStdString> parameters;
  if (const FENU_Parser::NameContext* context = record.origin->definition->localContext())
    if (const FENU_Parser::ParameterMap* map = context->parameters())
      for (const auto& [name, parameter] : *map) parameters[parameter->index()] = name;
  if (int(parameters.size()) != type->GetArgumentCount()) ok = false;
  std::string names;
  int i = 0;
  for (const auto& [index, name] : parameters) {
    ++i;
    header += i == 1 ? " " : ", ";
    names += i == 1 ? "" : ", ";
    header += FENU_Jit::aegCppName(type->GetArgumentType(unsigned(i))->GetText(), found).str();
    // found is overwritten by each lookup, so ok has to gather the results; one type without a C++
    // name rejects the whole signature.
    ok = ok && found;
    header += " " + name.str();
    names += name.str();
    if (isUnusableName(name.view())) reportProblem("Parameter name " + name.str() + " not usable in C++!");
  }
  header += " )";
  callText_ = record.cppName.str() + "( " + names + " )";
  return kvuStdString(header);
}

// Writes one function into lines_ and copies the finished part to the record. The body comes
// first; the stack check and the static declarations are inserted above it afterwards, because the
// callees and constants are known only once the body has been visited.
void CppSource_AegVisitor::generateFunction(Record& record) {
  record.state = State::Generating;
  current_ = &record;
  // Resets current_ on every way out, the early returns included, so that later problems and calls
  // are not charged to this record.
  struct Done {
    Record*& current;
    ~Done() { current = nullptr; }
  } done{current_};
  if (record.origin == nullptr) {
    reportProblem("[" + getCellClassName(*record.keyCell).str() + "]");
    return;
  }
  const FENU_Parser::NameDefinition& definition = *record.origin->definition;
  // The state remains Generating, which is not Compilable, so a function that calls this record as
  // one of the program's own is failed by propagateFailures().
  if (definition.isSystemFunction()) return;  // a built-in: neither compiled nor failed
  record.name = definition.name();
  // A body that is only a parameter is an argument cell: its identity
  // names no function of its own.
  if (!definition.isFunction()) {
    reportProblem("No function of its own for " + record.name.str() + "!");
    return;
  }
  // The numbers of the static constants start again at 0 in each function; the declarations are
  // local to the body, so equal names in two functions do not clash.
  staticDeclarations_.clear();
  record.dataType = record.origin->type;
  bool ok = true;
  record.signature = signatureText(record, ok);
  if (!ok) reportProblem("Function type not supported!");

  const std::size_t start = lines_.size();
  pushPlain("// Fenu type = " + record.dataType->GetText().str());
  pushPlain(record.signature.view());
  pushPlain("{");
  ++depth_;
  const std::string body = indentOf(depth_);
  // The index of the first line of the body, where the lines found out later are inserted.
  std::size_t position = lines_.size();
  push("return ");
  visit(*record.keyCell);
  push(";");
  pushPlain("}");
  // With the extendable stack every function that calls one of the
  // program's functions checks the stack, not only a directly recursive
  // one: mutual recursion would otherwise run the native stack out.
  if (extendableStack_ && !record.callees.empty()) {
    // The macro receives the call and then the name with the arguments apart. From "_fenuaeg_go(
    // n, s )" the loop makes "_fenuaeg_go, n, s ": the opening parenthesis turns into a comma and
    // the closing one is dropped.
    const std::string x = " " + callText_;
    std::string y;
    for (const char c : x)
      if (c == '(')
        y += ',';
      else if (c != ')')
        y += c;
    lines_.insert(lines_.begin() + std::ptrdiff_t(position),
                  body + "JIT_AEG_RECURSIVE_PROLOGUE( " + x + ", " + y + " )");
    // Moves the insertion point behind the prologue, so the static declarations follow it instead
    // of preceding it.
    ++position;
    // The last line is the closing brace, so the epilogue goes directly before it, after the
    // return statement.
    lines_.insert(lines_.end() - 1, body + "JIT_AEG_RECURSIVE_EPILOGUE()");
  }
  --depth_;
  // Advancing the position keeps the declarations in the order they were made, which an array
  // needs when its elements name string constants declared before it.
  for (const kvuStdString& declaration : staticDeclarations_)
    lines_.insert(lines_.begin() + std::ptrdiff_t(position++), body + declaration.str());
  std::string source;
  for (std::size_t i = start; i < lines_.size(); ++i) source += lines_[i] + "\n";
  record.source = kvuStdString(source);
  // Any problem reported since the start has set Failed, and that state must not be overwritten.
  if (record.state == State::Generating) record.state = State::Compilable;
}

// A callee that is not compiled (failed, a built-in, never generated)
// fails its callers: the module could not link a call of it.
void CppSource_AegVisitor::propagateFailures() {
  // Repeats until a pass changes nothing. If a calls b and b calls a failed c, a may be looked at
  // before b and falls only in the next pass. Each repetition has failed at least one more record,
  // so the loop ends. Functions that call only themselves or each other stay compilable.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& [key, record] : records_) {
      if (record.state != State::Compilable) continue;
      for (const CellIdentity& callee : record.callees) {
        auto found = records_.find(callee);
        if (found == records_.end() || found->second.state != State::Compilable) {
          // No problem text is added, so a function failed only through a callee is listed as
          // refused with no problems.
          record.state = State::Failed;
          changed = true;
          break;
        }
      }
    }
  }
}

// ---- writing ----

void CppSource_AegVisitor::push(std::string_view text) {
  // Each fragment gets a line of its own. An expression thus spreads over several lines, which C++
  // reads as one.
  std::string& line = lines_.emplace_back(indentOf(depth_));
  line += text;
}

void CppSource_AegVisitor::visit(EvCell& cell, bool bareArrayConstant) {
  ogm::withStackSpace([&] {
    // Set directly before the cell is entered, so the flag holds for this cell alone; every nested
    // visit sets its own value first.
    bareArrayConstant_ = bareArrayConstant;
    cell.accept(*this);
  });
}

void CppSource_AegVisitor::visitDeeper(EvCell& cell, bool bareArrayConstant) {
  struct Level {
    int32_t& depth;
    // The destructor restores the depth also when the visit leaves by an exception.
    ~Level() { --depth; }
  } level{depth_};
  ++depth_;
  visit(cell, bareArrayConstant);
}

void CppSource_AegVisitor::visitArguments(EvCell* cells, int32_t count, bool bareFirst) {
  for (int32_t i = 0; i < count; ++i) {
    // The comma joins the last line of the argument before, so the texts of three arguments get
    // two commas and none trails.
    if (i > 0) lines_.back() += ",";
    visitDeeper(cells[i], bareFirst && i == 0);
  }
}

void CppSource_AegVisitor::walkSubCells(EvCell* cells, int32_t count) {
  if (cells == nullptr) return;
  // Used where a construct cannot be translated: the text is of no use then, but the walk still
  // registers callees and reports further problems.
  for (int32_t i = 0; i < count; ++i) visitDeeper(cells[i]);
}

void CppSource_AegVisitor::walkWithProblem(EvCell& cell, const char* problem) {
  reportProblem(problem);
  walkSubCells(subCellOf(cell, 0), argumentCountOf(cell));
}

// ---- the visits ----

void CppSource_AegVisitor::VisitCell(EvCell& cell) {
  // Fallback for cells without a translation. It writes a description of the cell as a C++ comment
  // and fails the current function like reportProblem(), though without a "###" line.
  pushPlain("// [ " + getCellClassName(cell).str() + " #" + addressText(cell) + "] : " + cellTypeText(cell) +
            " : Value #" + payloadText(cell));
  if (current_ != nullptr) {
    current_->state = State::Failed;
    current_->problems.emplace_back("[" + getCellClassName(cell).str() + "]");
  }
}

void CppSource_AegVisitor::VisitArgumentCell(EvCell& cell) {
  if (const CellOrigin* origin = findCellOrigin(cell)) {
    push(origin->definition->name().view());
    return;
  }
  // Without an entry: the current function's parameter at that position.
  const int16_t index = static_cast<int16_t>(cell.payload() & 0xFFFF);
  if (current_ != nullptr && current_->origin != nullptr)
    if (const FENU_Parser::NameContext* context = current_->origin->definition->localContext())
      if (const FENU_Parser::ParameterMap* parameters = context->parameters())
        for (const auto& [name, parameter] : *parameters)
          if (parameter->index() == index) {
            push(name.view());
            return;
          }
  reportProblem("Argument arg_" + std::to_string(index) + " without a parameter!");
}

void CppSource_AegVisitor::VisitCurriedArgumentCell(EvCell&) { reportProblem("Partial application not supported!"); }

void CppSource_AegVisitor::VisitMissingArgumentCell(EvCell&) { reportProblem("Partial application not supported!"); }

void CppSource_AegVisitor::VisitExtendedArgumentCell(EvCell& cell) {
  // The payload is resolved against localNames_, which VisitNamedExpFunctionContextWrapper() fills
  // before it walks the cells below it.
  push(extendedArgumentName(localNames_, cell.payload()));
}

// Translates a call of a built-in, trying the most special form first: the conditional, then C++
// operators, then a named runtime function. Entries that depend on the request are rejected before
// any of these.
void CppSource_AegVisitor::VisitClosureCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  EvCell* arguments = subCellOf(cell, 0);
  const LibraryFunctionEntry* entry = catalogEntryOf(cell);
  if (entry == nullptr) {
    reportProblem("[" + getCellClassName(cell).str() + "]");
    walkSubCells(arguments, n);
    return;
  }
  const std::string name(entry->name);
  // The module's random source and clock are not the request's.
  if (entry->isRequestDependent) {
    reportProblem("Undeterministic built-in!");
    walkSubCells(arguments, n);
    return;
  }
  FENU_DataTypes::DataType type = entry->type != nullptr ? *entry->type : FENU_DataTypes::UndefinedDataType;
  // The conditional operator evaluates only the chosen branch. As an ordinary function call it
  // would evaluate both, and a recursive function would never reach its end.
  if (name == "__sopSystemIF" && n == 3) {
    push("(");
    visitDeeper(arguments[0]);
    push(")?(");
    visitDeeper(arguments[1]);
    push("):(");
    visitDeeper(arguments[2]);
    push(")");
    return;
  }
  const std::string_view binary = "__operator_bin_", prefix = "__operator_un_pre_";
  const bool isBinary = name.starts_with(binary) && n == 2;
  const bool isPrefix = name.starts_with(prefix) && n == 1;
  if (isBinary || isPrefix) {
    std::string op = name.substr(isBinary ? binary.size() : prefix.size());
    // Equality is a single "=" in the name of the built-in, which in C++ would be an assignment.
    if (op == "=") op = "==";
    if (isCppOperator(op, isBinary)) {
      // The runtime's operators act as the language's only on these types
      // (== on two arrays would compare their addresses).
      for (int32_t i = 1; i <= n; ++i)
        if (!operatorTakes(op, type->GetArgumentType(unsigned(i))->GetText().view())) {
          reportProblem("Operator " + op + " not supported at type " + type->GetText().str() + "!");
          walkSubCells(arguments, n);
          return;
        }
      // The parentheses keep the grouping of the cells whatever the C++ precedence is: a sum a+b
      // multiplied by c becomes ((a)+(b))*(c). They also stop two minus signs from joining into a
      // decrement.
      if (isBinary) {
        push("(");
        visitDeeper(arguments[0]);
        push(")" + op + "(");
        visitDeeper(arguments[1]);
        push(")");
      } else {
        push(op + "(");
        visitDeeper(arguments[0]);
        push(")");
      }
      return;
    }
  }
  if (name == "__get_record_element__") {
    walkWithProblem(cell, "Records not supported!");
    return;
  }
  bool found = false;
  const kvuStdString cppName = FENU_Jit::aegCppName(kvuStdString(entry->name), found);
  if (!found) {
    reportProblem("Name " + name + " not defined in C++!");
  } else if (!isElementFunction(name)) {
    // jitlib has the overloads of the types that have C++ names only.
    bool typed = hasTypeRow(type->GetArgumentType(0)->GetText()) && type->GetArgumentCount() == n;
    // One type without a C++ name ends the loop, be it the result, checked above, or an argument.
    for (int32_t i = 1; typed && i <= n; ++i) typed = hasTypeRow(type->GetArgumentType(unsigned(i))->GetText());
    if (!typed) reportProblem("Built-in " + name + " not supported at type " + type->GetText().str() + "!");
  }
  if (n == 0) {
    push(cppName.str() + "()");
    return;
  }
  push(cppName.str() + "(");
  // An array constant as the first argument of element access or a slice
  // is the std::array itself (the runtime reads it without a view).
  visitArguments(arguments, n, isElementFunction(name));
  push(")");
}

void CppSource_AegVisitor::VisitFunctionCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  // The function's body is stored behind its n arguments, at index n.
  EvCell* body = subCellOf(cell, n);
  if (body == nullptr) return VisitCell(cell);
  const CellOrigin* origin = findCellOrigin(*body);
  if (origin == nullptr || origin->definition->body() == nullptr) {
    reportProblem("Binary functions not supported!");
    walkSubCells(subCellOf(cell, 0), n);
    return;
  }
  // Only the name is needed here. The body is not entered but queued, which is also why a
  // recursive function does not lead to endless generation.
  const Record& callee = registerCallee(*body);
  const std::string name = callee.cppName.str();
  if (n == 0) {
    push(name + "()");
    return;
  }
  push(name + "(");
  visitArguments(subCellOf(cell, 0), n);
  push(")");
}

void CppSource_AegVisitor::VisitDynamicFunctionCell(EvCell& cell) {
  reportProblem("Dynamic function!");
  const int32_t n = argumentCountOf(cell);
  // The called function sits behind the n arguments. It is walked too, as it may lead to further
  // functions of the program.
  if (EvCell* function = subCellOf(cell, n)) visitDeeper(*function);
  walkSubCells(subCellOf(cell, 0), n);
}

void CppSource_AegVisitor::VisitCodeCell(EvCell&) { reportProblem("Code cells not supported!"); }

void CppSource_AegVisitor::VisitUniversalClosureCell(EvCell& cell) {
  reportProblem("[" + getCellClassName(cell).str() + "]");
  walkSubCells(subCellOf(cell, 0), elementCountOf(cell));
}

void CppSource_AegVisitor::VisitNamedExpContextWrapper(EvCell& cell) {
  reportProblem("EvNamedExpContextWrapper cells not supported!");
  walkSubCells(subCellOf(cell, 0), elementCountOf(cell));
}

// Outside a function (the program's where block) the locals and the body
// are walked for the functions they call. Inside one, the locals would
// have to be written inside the function's text, which C++ does not
// allow: the function stays interpreted.
void CppSource_AegVisitor::VisitNamedExpFunctionContextWrapper(EvCell& cell) {
  // The first k - 1 sub-cells are the locals and the last one is the body, so k = 1 means a body
  // without locals.
  const int32_t k = elementCountOf(cell);
  if (k < 1) return VisitCell(cell);
  if (current_ != nullptr) reportProblem("Local definitions inside a function not supported!");
  // A nested wrapper has its own locals; the outer names are set aside and restored after the
  // walk.
  std::vector<kvuStdString> enclosing = std::move(localNames_);
  localNames_.clear();
  for (int32_t i = 0; i < k - 1; ++i) {
    const CellOrigin* origin = findCellOrigin(*subCellOf(cell, i));
    // A local without an origin still takes a place in the list, so the names after it keep their
    // positions.
    localNames_.push_back(origin != nullptr ? origin->definition->name() : kvuStdString("???"));
  }
  walkSubCells(subCellOf(cell, 0), k);
  localNames_ = std::move(enclosing);
}

void CppSource_AegVisitor::VisitStaticTupleCell(EvCell& cell) { walkWithProblem(cell, "Tuples not supported!"); }
void CppSource_AegVisitor::VisitDynamicTupleCell(EvCell& cell) { walkWithProblem(cell, "Tuples not supported!"); }
void CppSource_AegVisitor::VisitStaticRecordCell(EvCell& cell) { walkWithProblem(cell, "Records not supported!"); }
void CppSource_AegVisitor::VisitDynamicRecordCell(EvCell& cell) { walkWithProblem(cell, "Records not supported!"); }

void CppSource_AegVisitor::VisitRecordAttributeUpdater(EvCell& cell) {
  reportProblem("Records not supported!");
  if (auto* updater = dynamic_cast<EvRecordAttributeUpdater_v2*>(&cell); updater != nullptr && cell.payload() != 0) {
    visitDeeper(updater->subCell(0));
    visitDeeper(updater->subCell(1));
  }
}

void CppSource_AegVisitor::VisitTupleAttributeUpdater(EvCell& cell) {
  reportProblem("Tuples not supported!");
  if (auto* updater = dynamic_cast<EvTupleAttributeUpdater*>(&cell); updater != nullptr && cell.payload() != 0) {
    visitDeeper(updater->subCell(0));
    visitDeeper(updater->subCell(1));
  }
}

void CppSource_AegVisitor::VisitFunctionReferenceCell(EvCell& cell) {
  EvCell* referenced = cell.payloadPointer<EvCell>();
  // The origin is checked before registering, since a record without one would have no C++ name to
  // write. The name is pushed without parentheses: the function itself is the value.
  if (referenced == nullptr || findCellOrigin(*targetOf(*referenced)) == nullptr) {
    reportProblem("Function reference without a definition!");
    return;
  }
  push(registerCallee(*referenced).cppName.view());
}

void CppSource_AegVisitor::VisitBinaryFunctionCell(EvCell&) { reportProblem("Binary functions not supported!"); }

void CppSource_AegVisitor::VisitArrayCell(EvCell& cell) {
  const bool bare = std::exchange(bareArrayConstant_, false);
  auto* array = dynamic_cast<EvArrayCell_Cell*>(&cell);
  EvArrayCellData_Cell* data = array != nullptr ? array->arrayData() : nullptr;
  if (data == nullptr || data->count() == 0) {
    // No element to take the type from, and std::array<T,0> reads nothing.
    reportProblem("Empty arrays not supported!");
    return;
  }
  const auto count = int32_t(data->count());
  for (int32_t i = 0; i < count; ++i)
    if (dynamic_cast<EvPrimitiveValueCell*>(&data->element(uint64_t(i))) == nullptr) {
      reportProblem("Arrays not supported!");
      walkSubCells(data->elements(), count);
      return;
    }
  // Arrays and strings take their number from the same list, so numbers can have gaps but a name
  // is not used twice within a function.
  const std::string name = "__localvar_" + std::to_string(staticDeclarations_.size());
  // The first element's type stands for the whole array.
  const FENU_DataTypes::DataType* elementType = data->element(0).staticDataType();
  bool found = false;
  const std::string type =
      elementType != nullptr ? FENU_Jit::aegCppName((*elementType)->GetText(), found).str() : std::string("???");
  if (!found) reportProblem("Arrays not supported!");
  // The elements are written by their usual visits, then taken back out of lines_ and joined into
  // the initializer. The Ints 1 and 2 give two indented lines, which become "{ (fInteger)1,
  // (fInteger)2}" with a count of 2. This relies on each element writing exactly one line.
  const std::size_t first = lines_.size();
  for (int32_t i = 0; i < count; ++i) visit(data->element(uint64_t(i)));
  std::string elements;
  for (std::size_t i = first; i < lines_.size(); ++i)
    elements += (i == first ? " " : ", ") + kvu::trim(lines_[i]);
  lines_.resize(first);
  staticDeclarations_.push_back(kvuStdString("static std::array<" + type + "," + std::to_string(count) + "> " + name +
                                             " {" + elements + "};"));
  // Elsewhere a constant is passed as a view, as an array parameter is.
  push(bare ? name : "FENU_Jit::view(" + name + ")");
}

void CppSource_AegVisitor::VisitListCell(EvCell& cell) {
  reportProblem("Lists not supported!");
  auto* list = dynamic_cast<EvListCell*>(&cell);
  if (list == nullptr || list->first() == nullptr) return;
  // Lists fail the function, yet their elements are walked for the functions they call.
  for (EvListCursor at = EvListCursor::begin(list->first()); !at.atEnd(); at.next()) visitDeeper(*at.value());
}

void CppSource_AegVisitor::VisitQueryCell(EvCell&) { reportProblem("Queries not supported!"); }

void CppSource_AegVisitor::VisitIntegerCell(EvCell& cell) {
  const int64_t value = cell.payloadInt();
  // The smallest Int has no literal: 9223372036854775808 does not fit.
  if (value == std::numeric_limits<int64_t>::min())
    push("(fInteger)(-9223372036854775807 - 1)");
  else
    push("(fInteger)" + kvu::int64ToString(value).str());
}

void CppSource_AegVisitor::VisitFloatCell(EvCell& cell) {
  push("(fFloat)" + FENU_Jit::cppFloatText(static_cast<EvFloatCell&>(cell).value()).str());
}

void CppSource_AegVisitor::VisitBoolCell(EvCell& cell) { push(cell.payload() != 0 ? "(fBool)true" : "(fBool)false"); }

void CppSource_AegVisitor::VisitDateTimeCell(EvCell& cell) {
  push("fDateTime(\"" + dateTimeCellText(cell) + "\")");
}

void CppSource_AegVisitor::VisitStringCell(EvCell& cell) {
  const kvuStdString value{std::string_view(static_cast<EvStringCell&>(cell).text())};
  if (value.isNull()) {
    reportProblem("NULL string constants not supported!");
    return;
  }
  // The constant becomes a local static, so its fString is constructed at the first call of the
  // function and not at each one.
  const std::string name = "__sstr_" + std::to_string(staticDeclarations_.size());
  staticDeclarations_.push_back(kvuStdString("static fString " + name + "{\"" + value.encodeLiteral().str() + "\"};"));
  push(name);
}

}  // namespace FENU_Evaluator
