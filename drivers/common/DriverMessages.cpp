/*
 * Holds the texts of the drivers' numbered failures and hands them to the message library under
 * two bases. A row gives the language, the code below its base, the number of arguments and the
 * text with its %1 and %2 places. A failure's code is the base plus the row's code: 12 in the
 * first table under 3000 is 3012, kDatabaseError, and 1 in the second under 7000 is 7001,
 * kWrongSqlType. A code has a row in both languages, so the two halves of a table must be kept in
 * step.
 */
#include "drivers/common/DriverMessages.h"

#include <iterator>
#include <mutex>

#include "fenucore/util/MessageLibrary.h"

namespace FENU_DB_Driver {

namespace {

using kvu::kLanguageEnglish;
using kvu::kLanguageSerbian;

// Codes below the base 3000: the Serbian rows, then the English ones.
constexpr kvu::MessageEntry kDriverMessages[] = {
    {kLanguageSerbian, 1, 1, "Nedostaje parametar upita \"%1\"!"},
    {kLanguageSerbian, 2, 1, "Nije podržan tip parametra \"%1\"!"},
    {kLanguageSerbian, 3, 0, "Nedostaje parametar komande!"},
    {kLanguageSerbian, 4, 0, "Interfejs prema bazi podataka je upotrebljen pre inicijalizacije!"},
    {kLanguageSerbian, 5, 0, "Nije uspela inicijalizacija modula podataka za transakciju!"},
    {kLanguageSerbian, 6, 0, "Nije definisan alias baze podataka!"},
    {kLanguageSerbian, 7, 0, "Nedostaje korisničko ime!"},
    {kLanguageSerbian, 8, 0, "Nedostaje lozinka!"},
    {kLanguageSerbian, 9, 0, "Nije uspelo povezivanje sa bazom podataka!"},
    {kLanguageSerbian, 10, 1, "Nije uspela inicijalizacija interfejsa prema bazama podataka!Poruka: %1"},
    {kLanguageSerbian, 11, 1, "Nije uspelo registrovanje drajvera za baze podataka %1!"},
    {kLanguageSerbian, 12, 1, "Neispravnost pri radu sa bazom podataka: %1"},
    {kLanguageSerbian, 13, 1, "Nije podržan tip kolone %1!"},
    {kLanguageSerbian, 14, 1, "Nije podržan tip velike kolone %1!"},
    {kLanguageEnglish, 1, 1, "Query parameter \"%1\" is not supplied!"},
    {kLanguageEnglish, 2, 1, "Not supported parameter type for \"%1\"!"},
    {kLanguageEnglish, 3, 0, "Command parameter is not supplied!"},
    {kLanguageEnglish, 4, 0, "DB Interface used without initialization!"},
    {kLanguageEnglish, 5, 0, "Can not initialize a transaction data module!"},
    {kLanguageEnglish, 6, 0, "Database alias is not available!"},
    {kLanguageEnglish, 7, 0, "User name is not available!"},
    {kLanguageEnglish, 8, 0, "Password is not available!"},
    {kLanguageEnglish, 9, 0, "DB Connection failed!"},
    {kLanguageEnglish, 10, 1, "Can not initialize database interface! Message: %1"},
    {kLanguageEnglish, 11, 1, "Can not register database driver %1!"},
    {kLanguageEnglish, 12, 1, "Database error:\n   %1"},
    {kLanguageEnglish, 13, 1, "Not supported column type for column %1!"},
    {kLanguageEnglish, 14, 1, "Not supported column type for long column %1!"},
};

// Codes below the base 7000, of the call-level-interface drivers.
constexpr kvu::MessageEntry kOdbcMessages[] = {
    {kLanguageSerbian, 1, 2, "Neispravan SQL tip [%1] velicine [%2]!"},
    {kLanguageSerbian, 2, 2, "Parametar upita [%1] naveden u razlicitim kontekstima!"},
    {kLanguageEnglish, 1, 2, "Wrong SQL Type [%1] Size [%2]!"},
    {kLanguageEnglish, 2, 2, "Query parameter [%1] used in different type contexts!"},
};

}  // namespace

// Has to run before a failure is built, because DbException looks its text up in the message
// library by code.
void registerDriverMessages() {
  static std::once_flag once;
  // Later calls return without registering again, and a concurrent caller waits here until the
  // first has finished; if a registration throws, the flag stays unset and the next call tries
  // again.
  std::call_once(once, [] {
    // Both arrays have static storage duration, so their rows outlast this call.
    kvu::registerMessagesUntilExit(3000, kDriverMessages, std::size(kDriverMessages));
    kvu::registerMessagesUntilExit(7000, kOdbcMessages, std::size(kOdbcMessages));
  });
}

}  // namespace FENU_DB_Driver
