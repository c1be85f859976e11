#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

// The connect-help catalog in use: the built-in one until the start replaces it with the published one it
// fetched. Readers ask for it every time they need it, so a replacement reaches every later decision.
// Thread: any (a copy is handed out under a lock). Failure: none.
namespace AICatalog {

ConnectHelp::Catalog current();
void setCurrent(ConnectHelp::Catalog catalog);

} // namespace AICatalog
