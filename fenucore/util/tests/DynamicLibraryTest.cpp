/*
 * Loads small test modules to check how names become files and symbols, and what a module shares
 * with its host. A module that exports the string allocation hooks is switched to the host's
 * allocator during loading, one without string support keeps its own, and one that claims support
 * without the hooks is refused. Memory pool registries and message tables stay separate on each
 * side. The tests call into a module through entry, so the library has to be loaded first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/DynamicLibrary.h"
#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/kvuStdString.h"

namespace {

namespace fs = std::filesystem;
using kvu::DynamicLibraryImp;
using kvu::kvuStdString;
using Body = kvuStdString::tBaseString;

const std::vector<std::string> moduleDirs{FENU_TEST_MODULE_DIR};

// A failed load is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value; the caller then goes on with a library that is not loaded.
std::unique_ptr<DynamicLibraryImp> loaded(const std::string& name) {
  std::unique_ptr<DynamicLibraryImp> library(kvu::createDynamicLibrary());
  EXPECT_TRUE(library->loadFromPaths(name, moduleDirs)) << name;
  return library;
}

// F has to be the function's real type, which the cast cannot check, and name has to exist, as
// callers use the result directly.
template <class F>
F* entry(const DynamicLibraryImp& library, const char* name) {
  return reinterpret_cast<F*>(library.findSymbol(name));
}

bool hostRegistryHas(const std::string& name) {
  bool found = false;
  ogm::MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string& registered, const ogm::MemoryPool&) { found = found || registered == name; });
  return found;
}

TEST(DynamicLibrary, FindSymbolTriesALeadingUnderscoreOnce) {
  auto plain = loaded("testPlainModule");
  EXPECT_NE(plain->findSymbol("GetDbDriver"), nullptr);  // exported only as _GetDbDriver
  EXPECT_EQ(plain->findSymbol(""), nullptr);

  auto strings = loaded("testStringModule");
  EXPECT_NE(strings->findSymbol("GetDbDriver"), nullptr);
  EXPECT_EQ(strings->findSymbol("_GetDbDriver"), nullptr);  // no retry without the underscore
  EXPECT_EQ(strings->findSymbol("noSuchEntry"), nullptr);

  std::unique_ptr<DynamicLibraryImp> empty(kvu::createDynamicLibrary());
  EXPECT_EQ(empty->findSymbol("GetDbDriver"), nullptr);
  EXPECT_FALSE(empty->unload());
}

// Puts copies of one loadable module under chosen names, so that a test depends on the name alone.
class DynamicLibraryFiles : public fenu_test::ScratchDirectory {
 protected:
  void copyModule(const std::string& as) {
    fs::copy_file(fs::path(FENU_TEST_MODULE_DIR) / "testPlainModule.so", path(as));
  }
};

TEST_F(DynamicLibraryFiles, ExtensionIsAppendedOnlyWhenMissing) {
  // Files that a wrongly extended name would find.
  copyModule("twice.so.so");
  copyModule("upper.SO.so");
  copyModule("dotted.so");
  const std::vector<std::string> dirs{dir_};

  std::unique_ptr<DynamicLibraryImp> library(kvu::createDynamicLibrary());
  // The name already ends in the extension, so twice.so.so must not be tried, and path() stays
  // empty.
  EXPECT_FALSE(library->loadFromPaths("twice.so", dirs));
  EXPECT_EQ(library->path(), "");
  EXPECT_TRUE(library->loadFromPaths("upper.SO", dirs));  // "SO" is not the extension
  EXPECT_EQ(library->path(), path("upper.SO.so"));
  EXPECT_TRUE(library->loadFromPaths("dotted.", dirs));  // no doubled dot
  EXPECT_EQ(library->path(), path("dotted.so"));
  EXPECT_FALSE(library->loadFromPaths("absent", dirs));
}

TEST_F(DynamicLibraryFiles, FileInTheWorkingDirectoryIsLoadedByItsPath) {
  copyModule("here.so");
  // Changes the directory of the whole process. dlopen looks for a name without a slash in the
  // library search path, so a file in "." has to be passed with its directory.
  fs::current_path(dir_);
  std::unique_ptr<DynamicLibraryImp> library(kvu::createDynamicLibrary());
  EXPECT_TRUE(library->loadFromPaths("here", {"."}));
  EXPECT_NE(library->findSymbol("GetDbDriver"), nullptr);
}

TEST(DynamicLibrary, ModuleWithTheExportsAllocatesFromTheHostsPool) {
  auto library = loaded("testStringModule");
  EXPECT_EQ(entry<void*()>(*library, "moduleAllocFn")(), reinterpret_cast<void*>(&Body::allocFnImp));

  kvuStdString* made = entry<kvuStdString*(const char*)>(*library, "makeModuleString")("from the module");
  EXPECT_EQ(made->str(), "from the module");
  // The address is kept just for comparison, as the body is gone after the delete.
  void* body = made->body();
  delete made;  // the module's body code releases it into the host's pool...
  // The text must not be empty, or no body would be made. It comes right after the delete, so that
  // the freed block is the next one handed out.
  kvuStdString next("host");
  EXPECT_EQ(static_cast<void*>(next.body()), body);  // ...which hands it out next
}

TEST(DynamicLibrary, ModuleWithoutTheExportsKeepsItsOwnAllocator) {
  auto library = loaded("testPlainModule");
  kvuStdString* made = entry<kvuStdString*(const char*)>(*library, "makeModuleString")("own pool");
  void* body = made->body();
  // The body's destructor is virtual, so a delete from the host still ends in the module's own
  // operator delete.
  delete made;  // back into the module's own pool
  kvuStdString next("host");
  EXPECT_NE(static_cast<void*>(next.body()), body);
}

TEST(DynamicLibrary, ModuleThatOnlyClaimsTheStringIsRefused) {
  std::unique_ptr<DynamicLibraryImp> library(kvu::createDynamicLibrary());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(library->loadFromPaths("testMarkerOnlyModule", moduleDirs));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Library not compatible! It does not support kvu::String advanced allocation!\n");
  EXPECT_FALSE(library->isLoaded());
  // A refused file still leaves its path here, unlike a name that was not found.
  EXPECT_EQ(library->path(), std::string(FENU_TEST_MODULE_DIR) + "/testMarkerOnlyModule.so");
}

TEST(DynamicLibrary, EachModuleHasItsOwnRegistryAndMessageLibrary) {
  auto library = loaded("testStringModule");
  auto makeModulePool = entry<void(const char*)>(*library, "makeModulePool");
  auto moduleRegistryHas = entry<bool(const char*)>(*library, "moduleRegistryHas");

  ogm::HeapMemoryPool<long, 8, 0, 2048> hostPool("HostSidePool");
  makeModulePool("ModuleSidePool");
  EXPECT_TRUE(hostRegistryHas("HostSidePool"));
  EXPECT_FALSE(hostRegistryHas("ModuleSidePool"));
  EXPECT_TRUE(moduleRegistryHas("ModuleSidePool"));
  EXPECT_FALSE(moduleRegistryHas("HostSidePool"));

  auto registerModuleMessage = entry<void(int, const char*)>(*library, "registerModuleMessage");
  auto moduleKnowsMessage = entry<bool(int)>(*library, "moduleKnowsMessage");
  // Static, so that the row outlives the test while the host's message library may still point to
  // it.
  static const kvu::MessageEntry hostRow{0, 0, 0, "Host message!"};
  kvu::MessageLibrary::instance().registerMessages(9101, &hostRow, 1);
  registerModuleMessage(9102, "Module message!");
  EXPECT_EQ(kvu::MessageLibrary::instance().getMessage(9101).str(), "Host message!");
  // The module's row does not reach the host, which answers with its text for unknown codes.
  EXPECT_EQ(kvu::MessageLibrary::instance().getMessage(9102).str(), "Unknown error! Code: 9102");
  EXPECT_TRUE(moduleKnowsMessage(9102));
  EXPECT_FALSE(moduleKnowsMessage(9101));
}

}  // namespace
