#include "App/Operations/DemoNote.h"

namespace DemoNote {

QString notebookTitle() { return QStringLiteral("Velt Sample"); }
QString sectionTitle() { return QStringLiteral("Quick Notes"); }
QString pageTitle() { return QStringLiteral("Sample: discovery call with Acme"); }
QString body() { return {}; }

std::optional<PageInfo> find(const LibrarySnapshot &) { return std::nullopt; }
std::optional<PageInfo> ensure(LibraryOperations &, Clock &) { return std::nullopt; }
void show(const PageInfo &, EditorSession &, WindowState &, CommandRegistry &) {}
PolishedLayer clean(const QString &, const QDateTime &now) { return PolishedLayer::fresh(now); }
PageAdvice advice(const QDateTime &now) { return PageAdvice::fresh(now); }

} // namespace DemoNote
