#pragma once

#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/kvuStdString.h"

// Texts that the printers of the syntax tree share.
namespace FENU_Parser {

// The shortest text that reads back as the same double ("1", "0.1", "1e+20").
kvuStdString floatText(double value);

// A string constant as the source writes it: between single quotes, escaped.
kvuStdString stringLiteralText(const kvuStdString& value);

// The text of the definition's type.
kvuStdString typeText(const NameDefinition& definition);

// The parameters of a function between the parentheses of its signature:
// "" without parameters, else " a, b ". By position: each parameter is
// placed by its position from 1 (a position no parameter takes stays an
// empty name). By name: in the order of the parameter map.
enum class ParameterOrder { byPosition, byName };
kvuStdString parameterListText(const NameDefinition& function, ParameterOrder order);

}  // namespace FENU_Parser
