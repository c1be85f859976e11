#pragma once

#include <QUrl>

// A stand-in for one of the web services the application talks to, named by an environment setting for
// walkthroughs against a stub: only one on this machine over http, or one over https, so that no setting of
// the environment sends tokens or bodies anywhere in the clear.
// Thread: any. Failure: none; a missing or refused setting is an empty URL.
QUrl standInAddress(const char *variable);
