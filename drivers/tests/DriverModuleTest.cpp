/*
 * Tests the driver libraries first as modules and then through a session. The module test compares
 * the object that the driver manager keeps with fresh ones from the library's exported entry, and
 * it has to ask the manager first because newDriverObject finds only libraries that are already
 * loaded. The session test opens a None session through DbSessionHandle, reaches the driver's own
 * session with driverSession, and walks it through queries, transactions and the session text.
 */
#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "drivers/tests/DriverTestSupport.h"
#include "fenucore/interpreter/DbDriverHandles.h"
#include "fenucore/interpreter/DbDriverManager.h"
#include "fenucore/util/ModulePlatform.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"

namespace {

using FENU_DB_Driver::DbDriver;
using FENU_DB_Interface::DbDriverManager;
using FENU_DB_Interface::DbSessionHandle;
using fenu_test::driverSession;
using fenu_test::keepingReporter;
using fenu_test::Parameters;

// The module's own entry, beside the object the driver manager keeps.
DbDriver* newDriverObject(const std::string& file) {
  const std::string path = kvu::getDirectoryPart(kvu::getModuleFilePath(), '/') + "/lib/" + file;
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
  // and null otherwise. The path must therefore lead to the same file that was loaded before.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto entry = reinterpret_cast<DbDriver* (*)()>(::dlsym(library, "GetDbDriver"));
  // The object's code lives in the library, so it stays usable after the dlclose below only
  // because another reference still keeps the library loaded. A library without the entry gives
  // null, like one that is not loaded.
  DbDriver* driver = entry != nullptr ? entry() : nullptr;
  ::dlclose(library);
  return driver;
}

TEST(DriverModule, EachLibraryDeclaresItsRecordAndMakesANewObjectPerCall) {
  const struct {
    const char* driver;  // the dbDriver value
    const char* file;
    const char* name;    // in the record
  } drivers[] = {{"None", "dbxNone.so", "None"}, {"Odbc", "dbxOdbc.so", "ODBC"}};
  for (const auto& d : drivers) {
    SCOPED_TRACE(d.driver);
    // This comes before the newDriverObject calls, which depend on the library being loaded. The
    // pointer is only borrowed from the manager and is not deleted here.
    DbDriver* kept = DbDriverManager::instance().driverModule(d.driver);
    ASSERT_NE(kept, nullptr) << "built beside the test, in lib/";
    EXPECT_EQ(kept->kind, "FenuDbDriver");
    EXPECT_EQ(kept->name, d.name);
    EXPECT_EQ(kept->platform, kvu::kModulePlatform);
    EXPECT_EQ(kept->minApiVersion, 2u);
    EXPECT_EQ(kept->maxApiVersion, 2u);
    EXPECT_EQ(kept->version, "0.6.12");

    // The entry hands over a new object per call, which the test owns and deletes. Both objects
    // stay alive until the end of the row, so their addresses cannot match through reuse of freed
    // memory.
    std::unique_ptr<DbDriver> first(newDriverObject(d.file));
    std::unique_ptr<DbDriver> second(newDriverObject(d.file));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), kept);
    for (const DbDriver* other : {second.get(), kept}) {
      EXPECT_EQ(first->kind, other->kind);
      EXPECT_EQ(first->name, other->name);
      EXPECT_EQ(first->platform, other->platform);
      EXPECT_EQ(first->minApiVersion, other->minApiVersion);
      EXPECT_EQ(first->maxApiVersion, other->maxApiVersion);
      EXPECT_EQ(first->version, other->version);
    }
  }
}

TEST(NoneDriver, DoesNothingButKeepTheActiveFlag) {
  Parameters parameters{{"dbDriver", "None"}, {"dbAlias", "nowhere"}, {"dbUser", "me"}, {"dbPassword", "pw"}};
  const auto reporter = keepingReporter();
  const std::shared_ptr<DbSessionHandle> handle = DbSessionHandle::open(parameters, reporter);
  ASSERT_NE(handle, nullptr);
  // The reference does not own the session, so handle stays in scope for the rest of the test.
  FENU_DB_Driver::DbSession& session = driverSession(handle);

  // Placeholders without values prepare; nothing comes back.
  FENU_DB_Driver::Query* query = session.ExecuteQuery("SELECT :a, :b FROM t", nullptr);
  EXPECT_TRUE(query->Execute());
  EXPECT_TRUE(query->GetColumns().empty());
  EXPECT_EQ(query->Fetch(), nullptr);
  // The result has no columns, so index 7 is out of range; the driver answers with a fixed text
  // instead of raising.
  EXPECT_EQ(query->GetColumn(7), "Undefined");
  query->Close();
  session.ReleaseQuery(query);

  FENU_DB_Driver::DbColumnTypes parameterTypes, columnTypes;
  // One entry is put in beforehand so that the size check shows that GetQueryType neither clears
  // the parameter types nor adds to them.
  parameterTypes.setType("kept", "Integer");
  EXPECT_FALSE(session.GetQueryType("SELECT 1", parameterTypes, columnTypes));
  EXPECT_EQ(parameterTypes.types.size(), 1u);
  EXPECT_TRUE(columnTypes.types.empty());

  const FENU_DB_Driver::ParameterList values{{"a", int64_t{1}}};
  FENU_DB_Driver::Transaction* transaction = session.BeginTransaction(&values);
  EXPECT_FALSE(transaction->IsActive());
  // ExecuteCommand gives false both before and after Begin; the active flag follows Begin, Commit
  // and Rollback alone.
  EXPECT_FALSE(transaction->ExecuteCommand("DELETE FROM t", nullptr));
  EXPECT_FALSE(transaction->IsActive()) << "a command does not begin";
  transaction->Begin();
  EXPECT_FALSE(transaction->ExecuteCommand("DELETE FROM t", nullptr));
  EXPECT_TRUE(transaction->IsActive());
  // The sub-transaction is active without a Begin of its own, at a point where its parent has
  // begun. It is ended before the parent commits.
  FENU_DB_Driver::Transaction* nested = session.BeginSubTransaction(transaction, nullptr);
  EXPECT_TRUE(nested->IsActive());
  FENU_DB_Driver::Query* inTransaction = nested->ExecuteQuery("SELECT :x", nullptr);
  EXPECT_TRUE(inTransaction->Execute());
  EXPECT_EQ(inTransaction->Fetch(), nullptr);
  session.ReleaseQuery(inTransaction);
  session.EndTransaction(nested);
  EXPECT_TRUE(transaction->Commit());
  EXPECT_FALSE(transaction->IsActive());
  // A second Begin on the same object sets the flag again, so that Rollback has something to clear
  // after the Commit.
  transaction->Begin();
  EXPECT_TRUE(transaction->Rollback());
  EXPECT_FALSE(transaction->IsActive());
  session.EndTransaction(transaction);
  session.Rollback();

  // The password "pw" has two characters but shows as eight asterisks, so the text does not give
  // away its length. The session without a password below shows the same eight.
  EXPECT_EQ(session.GetSessionInfo(),
            "<h4>Database session parameters</h4>\n"
            "Database driver: None<br>\n"
            "Database: nowhere<br>\n"
            "Database user: me<br>\n"
            "Database user password: ********<br>\n");
  EXPECT_TRUE(reporter->getAllMessages().empty()) << "nothing to report";

  // Absent parameters show as empty.
  Parameters bare{{"dbDriver", "None"}, {"dbAlias", ""}};
  const std::shared_ptr<DbSessionHandle> other = DbSessionHandle::open(bare, reporter);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(driverSession(other).GetSessionInfo().find("Database user: <br>\nDatabase user password: ********<br>\n"),
            std::string::npos);
}

}  // namespace
