#include "AI/Backends/AICatalog.h"

#include <QMutex>

namespace {

struct Holder {
    QMutex mutex;
    ConnectHelp::Catalog catalog = ConnectHelp::bundled();
    ConnectHelpSource source = ConnectHelpSource::bundled(QStringLiteral("not loaded yet"));
};

Holder &holder()
{
    static Holder h;
    return h;
}

} // namespace

namespace AICatalog {

ConnectHelp::Catalog current()
{
    QMutexLocker lock(&holder().mutex);
    return holder().catalog;
}

void setCurrent(ConnectHelp::Catalog catalog)
{
    QMutexLocker lock(&holder().mutex);
    holder().catalog = std::move(catalog);
}

ConnectHelpSource source()
{
    QMutexLocker lock(&holder().mutex);
    return holder().source;
}

void set(ConnectHelp::Catalog catalog, ConnectHelpSource source)
{
    QMutexLocker lock(&holder().mutex);
    holder().catalog = std::move(catalog);
    holder().source = std::move(source);
}

} // namespace AICatalog
