#pragma once

#include <string>

// The text encoders are members of kvuStdString (encodeLiteral, encodeHtml,
// encodeSql, encodeUri, decodePercent), defined in TextEncoders.cpp.
#include "fenucore/util/kvuStdString.h"

namespace kvu {

// Appends text.encodeUri() to out without making it.
void appendEncodedUri(std::string& out, const kvuStdString& text);

}  // namespace kvu
