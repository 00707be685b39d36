/*
 * Holds the evaluator's message texts in two languages and builds exceptions from them. The table
 * is handed to the process-wide message library once, by registerEvaluatorMessages; the
 * exception's constructor then asks that library, not the table, for its text. Registration
 * therefore has to come before the first exception whose text is wanted.
 */
#include "fenucore/evaluator/EvException.h"

#include <iterator>
#include <mutex>

#include "fenucore/util/MessageLibrary.h"

namespace FENU_Evaluator {

namespace {

using kvu::kLanguageEnglish;
using kvu::kLanguageSerbian;

// Codes stand here without the base that registration passes along, so entry 4 is looked up as
// 2004. Each code from 1 to 23 appears once per language, with the same third field in both.
constexpr kvu::MessageEntry kMessages[] = {
    {kLanguageEnglish, 1, 0, "Error: Cell Evaluated!"},
    {kLanguageEnglish, 2, 0, "Wrong array index!"},
    {kLanguageEnglish, 3, 0, "List evaluated as a value!"},
    {kLanguageEnglish, 4, 1, "Wrong map index [%1]!"},
    {kLanguageEnglish, 5, 0, "Map evaluated as a value!"},
    {kLanguageEnglish, 6, 0, "Array evaluated as a value!"},
    {kLanguageEnglish, 7, 0, "Variable Set evaluated as a value!"},
    {kLanguageEnglish, 8, 0, "Resource evaluated as a value!"},
    {kLanguageEnglish, 9, 0, "Typed function reference evaluation!"},
    {kLanguageEnglish, 10, 0, "Invalid query result list element!"},
    {kLanguageEnglish, 11, 0, "Not supported query parameter type!"},
    {kLanguageEnglish, 12, 0, "Query evaluated as a value!"},
    {kLanguageEnglish, 13, 0, "Transaction command evaluated as a value!"},
    {kLanguageEnglish, 14, 0, "Evaluation Context's Database Interface is not initialized!"},
    {kLanguageEnglish, 15, 0, "Tuple evaluated as a value!"},
    {kLanguageEnglish, 16, 0, "Record evaluated as a value!"},
    {kLanguageEnglish, 17, 0, "Value evaluated as a record!"},
    {kLanguageEnglish, 18, 1, "Non-existing record attribute access [%1]!"},
    {kLanguageEnglish, 19, 0, "Creation of invalid map attempted!"},
    {kLanguageEnglish, 20, 0, "Empty list head requested!"},
    {kLanguageEnglish, 21, 0, "Cannot get an element from non-collection cell!"},
    {kLanguageEnglish, 22, 0, "Empty array element requested!"},
    {kLanguageEnglish, 23, 1, "Error in parallel evaluation:\n%1"},
    {kLanguageSerbian, 1, 0, "Pokušano izračunavanje bazne ćelije!"},
    {kLanguageSerbian, 2, 0, "Neispravan indeks niza!"},
    {kLanguageSerbian, 3, 0, "Pokušano izračunavanje liste kao vrednosti!"},
    {kLanguageSerbian, 4, 1, "Neispravan indeks kataloga!"},
    {kLanguageSerbian, 5, 0, "Pokušano izračunavanje kataloga kao vrednosti!"},
    {kLanguageSerbian, 6, 0, "Pokušano izračunavanje niza kao vrednosti!"},
    {kLanguageSerbian, 7, 0, "Pokušano izračunavanje skupa promenljivih kao vrednosti!"},
    {kLanguageSerbian, 8, 0, "Pokušano izračunavanje resursa kao vrednosti!"},
    {kLanguageSerbian, 9, 0, "Pokušano izračunavanje reference na tipiziranu funkciju!"},
    {kLanguageSerbian, 10, 0, "Neispravan element liste rezultata upita!"},
    {kLanguageSerbian, 11, 0, "Nije podržan tip parametra upita!"},
    {kLanguageSerbian, 12, 0, "Pokušano izračunavanje SQL upita kao vrednosti!"},
    {kLanguageSerbian, 13, 0, "Pokušano izračunavanje SQL naredbe kao vrednosti!"},
    {kLanguageSerbian, 14, 0, "Interfejs od Evaluation Contexta prema bazi podataka nije inicijalizovan!"},
    {kLanguageSerbian, 15, 0, "Pokušano izračunavanje torke kao vrednosti!"},
    {kLanguageSerbian, 16, 0, "Pokušano izračunavanje sloga kao vrednosti!"},
    {kLanguageSerbian, 17, 0, "Pokušano izračunavanje vrednosti kao sloga!"},
    {kLanguageSerbian, 18, 1, "Pristup nepostojeæem atributu sloga!"},
    {kLanguageSerbian, 19, 0, "Pokusaj pravljenja neispravnog kataloga!"},
    {kLanguageSerbian, 20, 0, "Empty list head requested!"},
    {kLanguageSerbian, 21, 0, "Cannot get an element from non-collection cell!"},
    {kLanguageSerbian, 22, 0, "Empty array element requested!"},
    {kLanguageSerbian, 23, 1, "Greška u paralelnom izračunavanju: [%1]"},
};

}  // namespace

// The text is composed before the base class is constructed, from the static code base and the
// parameters alone. With code 4 and argument "7", message 2004 is fetched and its English text
// reads "Wrong map index [7]!".
EvException::EvException(int code, int subCode, const char* argument1, const char* argument2)
    : EvaluationException(kvu::MessageLibrary::instance().getMessage(kCodeBase + code, argument1, argument2),
                          kvu::Exception::codeSuffix(kCodeBase + code, subCode), kCodeBase + code, subCode) {}

void registerEvaluatorMessages() {
  // Threads that arrive during the first registration wait until it is complete. If it throws, the
  // flag stays unset and the next call tries again. The table has static storage, so its address
  // stays valid for the whole process.
  static std::once_flag once;
  std::call_once(once, [] { kvu::registerMessagesUntilExit(EvException::kCodeBase, kMessages, std::size(kMessages)); });
}

}  // namespace FENU_Evaluator
