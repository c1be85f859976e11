#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

// The connect-help catalog in use and where it came from: the built-in one ("not loaded yet") until the start
// replaces both with what the loader fetched. Readers ask for it every time they need it, so a replacement reaches every later decision.
// Thread: any (a copy is handed out under a lock). Failure: none.
namespace AICatalog {

ConnectHelp::Catalog current();
void setCurrent(ConnectHelp::Catalog catalog);
ConnectHelpSource source();
// The catalog and its source together, so that no reader sees one without the other.
void set(ConnectHelp::Catalog catalog, ConnectHelpSource source);

} // namespace AICatalog
