#pragma once

// The text encoders are members of kvuStdString (encodeLiteral, encodeHtml,
// encodeSql, encodeUri, decodePercent), defined in TextEncoders.cpp.
#include "fenucore/util/kvuStdString.h"
