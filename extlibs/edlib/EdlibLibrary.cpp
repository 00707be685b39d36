// libfEdlib ("Edlib"): edit distance and three texts of an optimal global
// alignment of two strings.
#include "extlibs/edlib/EditDistance.h"
#include "fenucore/libExternBase/LibraryImplementation.h"

using FENU_ExternLib::LibraryImplementation;
namespace Edlib = FENU_ExternLib::Edlib;

void LibraryImplementation::DeinitLibrary() {}

void LibraryImplementation::InitLibrary() {
  *this << "Edlib" << REG_LIB_FN("distance", Edlib::distance, "Compute edit-distance of two strings.")
        << REG_LIB_FN("alignment", Edlib::alignment, "Compute string encoded alignment of two strings.")
        << REG_LIB_FN("modifications", Edlib::modifications, "Compute string encoded modifications positions.")
        << REG_LIB_FN("modificationsLst", Edlib::modificationsLst,
                      "Compute string encoded modifications positions list.");
}
