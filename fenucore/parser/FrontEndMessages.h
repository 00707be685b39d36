#pragma once

namespace FENU_Parser {

// Registers the front end's message tables (lexer errors under 1000, parser
// errors under 1200, name and binding errors under 1500, in English and
// Serbian) for the life of the process. Hosts call it in their start-up function and test binaries
// before their tests; calls after the first do nothing.
void registerFrontEndMessages();

}  // namespace FENU_Parser
