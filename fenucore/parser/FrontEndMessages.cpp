/*
 * Holds the lexer's and the name phase's message texts and hands them to the message library once
 * per process. Each row carries a code relative to the base its table is registered under, so the
 * codes here must agree with those the lexer and the name exceptions pass. The token texts exist
 * in English, the name texts in English and Serbian under the same codes.
 */
#include "fenucore/parser/FrontEndMessages.h"

#include <iterator>
#include <mutex>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/util/MessageLibrary.h"

namespace FENU_Parser {

namespace {

using kvu::kLanguageEnglish;
using kvu::kLanguageSerbian;

// Registered under 1000, so code 3 is message 1003, the one the lexer records for a string that is
// not closed.
constexpr kvu::MessageEntry kTokenMessages[] = {
    {kLanguageEnglish, 1, 0, "Can not translate token!"},
    {kLanguageEnglish, 2, 0, "Character not supported!"},
    {kLanguageEnglish, 3, 0, "String not closed!"},
    {kLanguageEnglish, 4, 0, "Exponent must be an integer!"},
    {kLanguageEnglish, 5, 0, "Comment not closed!"},
    {kLanguageEnglish, 6, 0, "Integer too large!"},
    {kLanguageEnglish, 7, 0, "Exponent too large!"},
};

// The third field is 1 exactly in the rows whose text contains %1, and has to follow the text when
// a row changes. Codes 1, 4 and 5 are the ones BindException chooses between.
constexpr kvu::MessageEntry kNameMessages[] = {
    {kLanguageEnglish, 1, 1, "Unknown name: %1"},
    {kLanguageEnglish, 2, 0, "Can not read the type status of unbound function name!"},
    {kLanguageEnglish, 3, 0, "Can not read the type of unbound function name!"},
    {kLanguageEnglish, 4, 1, "Unknown library: %1"},
    {kLanguageEnglish, 5, 1, "Unknown function: %1"},
    {kLanguageEnglish, 6, 0, "Internal error: Can not add a new function!"},
    {kLanguageEnglish, 7, 0, "Typechecking of incorrect subdefinition!"},
    {kLanguageEnglish, 8, 0, "GB: Polymorphic final function type!"},
    {kLanguageEnglish, 9, 0, "GB: Can not translate to expression type!"},
    {kLanguageEnglish, 10, 0, "GB: Polymorpihic type unexpected!"},
    {kLanguageEnglish, 11, 0, "GB: Can not translate subexpression!"},
    {kLanguageEnglish, 12, 0, "Can not typecheck the general expression!"},
    {kLanguageEnglish, 13, 1, "Function not supported, yet: %1!"},
    {kLanguageEnglish, 14, 0, "Too many SQL names used in Fenu query expression!"},
    {kLanguageEnglish, 15, 0, "Name binding errors!"},
    {kLanguageEnglish, 16, 1, "Recursive named expression: %1!"},
    {kLanguageSerbian, 1, 1, "Nepoznato ime: %1"},
    {kLanguageSerbian, 2, 0, "Ne može se očitati status tipa nepovezanog imena funkcije!"},
    {kLanguageSerbian, 3, 0, "Ne može se očitati tip nepovezanog imena funkcije!"},
    {kLanguageSerbian, 4, 1, "Nepoznata biblioteka: %1"},
    {kLanguageSerbian, 5, 1, "Nepoznata funkcija: %1"},
    {kLanguageSerbian, 6, 0, "Interna greška: nije uspelo dodavanje nove funkcije!"},
    {kLanguageSerbian, 7, 0, "Nije podrzana provera tipa poddefinicije koja nije funkcija!"},
    {kLanguageSerbian, 8, 0, "GB: Polimorfan ciljni tip funkcije!"},
    {kLanguageSerbian, 9, 0, "GB: Ne moze se prevesti u tip izraza!"},
    {kLanguageSerbian, 10, 0, "GB: Dobijen je polimorfan tip!"},
    {kLanguageSerbian, 11, 0, "GB: Nije uspelo prevodjenje podizraza!"},
    {kLanguageSerbian, 12, 0, "Nije podržana provera tipa opšteg izraza!"},
    {kLanguageSerbian, 13, 1, "Funkcija još nije podržana: %1!"},
    {kLanguageSerbian, 14, 0, "Suviše SQL imena upotrebljeno u Fenu izrazu u upitu!"},
    {kLanguageSerbian, 15, 0, "Greške u povezivanju imena!"},
    {kLanguageSerbian, 16, 1, "Recursive named expression: %1!"},
};

}  // namespace

// Threads that call this at the same time wait until the one doing the registration is done. If
// the registration throws, the flag stays unset and the next call tries again.
void registerFrontEndMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The tables have static storage, so pointers to them stay valid while the library uses them.
    // std::size takes the count from the array, so a new row needs no change here.
    kvu::registerMessagesUntilExit(kTokenErrorBase, kTokenMessages, std::size(kTokenMessages));
    kvu::registerMessagesUntilExit(kNameErrorBase, kNameMessages, std::size(kNameMessages));
  });
}

}  // namespace FENU_Parser
