/*
 * Builds one service's function catalog by running library creators, answers type and listing
 * queries against it, and at the end either empties it or parks it for the rest of the process.
 * Reads of the catalog take no lock, so registration has to be finished before other threads look
 * anything up. The free functions at the end reach the same record through the thread's current
 * evaluation state, and report nothing found on a thread without one.
 */
#include "fenucore/evaluator/ServiceLibraries.h"

#include <mutex>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LibraryListing.h"
#include "fenucore/evaluator/ServiceInterface.h"

namespace FENU_Evaluator {

namespace {

// Every record handed over by keepUntilExit, newest first; never freed, so
// that leak checkers at exit find all of it reachable.
std::mutex keptMutex;
ServiceLibraries* keptLibraries = nullptr;

}  // namespace

ServiceLibraries::ServiceLibraries() = default;

ServiceLibraries::~ServiceLibraries() { clear(); }

void ServiceLibraries::registerLibraries(const std::vector<LibraryCreator>& creators) {
  for (LibraryCreator creator : creators) {
    if (creator == nullptr) continue;
    std::unique_ptr<LowLevelLibrary> library(creator());
    if (library == nullptr) continue;
    libraries_.push_back(std::move(library));
    // The move has left library null, so the merge goes through the stored pointer.
    catalog_.mergeLibrary(*libraries_.back());
  }
}

bool ServiceLibraries::getFunctionDataType(const EvCell& cell, FENU_DataTypes::DataType& out) const {
  FENU_DataTypes::DataType functionType;
  if (!catalog_.getFunctionType(cell, functionType)) return false;
  // A function type holds its result as component 0.
  out = functionType->GetArgumentType(0);
  return true;
}

kvu::kvuStdString& ServiceLibraries::writeDocumentation(kvu::kvuStdString& out, const kvu::kvuStdString& filter,
                                                        bool full, bool colour) const {
  std::string text;
  if (colour) text += kListingWhite;
  text += "Fenu Core Libraries";
  if (colour) text += kListingGrey;
  if (!filter.empty()) {
    text += ": filter *";
    if (colour) text += kListingWhite;
    text += filter.str();
    if (colour) text += kListingGrey;
    text += '*';
  }
  text += '\n';
  text.append(68, '=');
  text += "\n\n";

  const kvu::kvuStdString none;
  for (const std::unique_ptr<LowLevelLibrary>& library : libraries_) {
    // A library whose name the filter names is listed whole.
    const char* name = library->name();
    // With the filter "str", a library named "String" is listed whole, while one with a null name
    // can only contribute the functions that match.
    const bool whole = filter.empty() || (name != nullptr && kvu::kvuStdString(name).findNextNoCase(
                                                                 filter, kvu::kvuStdString::npos) !=
                                                                 kvu::kvuStdString::npos);
    const kvu::kvuStdString listing = libraryListing(*library, whole ? none : filter, full, colour);
    if (listing.empty()) continue;
    text += listing.str();
    text += '\n';
  }
  // out is written last, so a caller may pass the same string as filter and out.
  out = kvu::kvuStdString(text);
  return out;
}

void ServiceLibraries::clear() {
  // The catalog goes first, so it never describes a library that is already destroyed.
  catalog_.clear();
  // Resetting one by one fixes the order of destruction from first to last, which the vector's own
  // clear does not promise.
  for (std::unique_ptr<LowLevelLibrary>& library : libraries_) library.reset();
  libraries_.clear();
}

void ServiceLibraries::keepUntilExit(std::unique_ptr<ServiceLibraries> libraries) noexcept {
  const std::lock_guard lock(keptMutex);
  // libraries must not be null. Keeping A and then B leaves B at the head with its keptBefore_ at
  // A, so both stay reachable.
  libraries->keptBefore_ = keptLibraries;
  keptLibraries = libraries.release();
}

const ServiceLibraries* currentServiceLibraries() noexcept {
  const EvaluationState* state = tlsCurrentEvaluationState;
  if (state == nullptr || state->service() == nullptr) return nullptr;
  return &state->service()->libraries();
}

const UnifiedLibrary* currentFunctionCatalog() noexcept {
  const ServiceLibraries* libraries = currentServiceLibraries();
  return libraries != nullptr ? &libraries->catalog() : nullptr;
}

const FENU_DataTypes::DataType* lookupLibraryFunctionType(const kvu::kvuStdString& name) {
  const UnifiedLibrary* catalog = currentFunctionCatalog();
  return catalog != nullptr ? catalog->findDeclaredType(name.view()) : nullptr;
}

void registeredResultType(const EvCell& cell, FENU_DataTypes::DataType& out) {
  const ServiceLibraries* libraries = currentServiceLibraries();
  // A failed lookup leaves out as it was, so the undefined type is stored explicitly.
  if (libraries == nullptr || !libraries->getFunctionDataType(cell, out)) out = FENU_DataTypes::UndefinedDataType;
}

}  // namespace FENU_Evaluator
