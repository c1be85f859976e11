#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The views of the sheets by id: a feature's UI registers the dialog its sheet shows; a sheet without one
// shows its title and a "Close" button (PlaceholderSheet). Thread: main thread only. Failure: none.
class SheetViews {
public:
    using Factory = std::function<QDialog *(QWidget *parent)>;

    void add(const QString &id, Factory factory) { m_factories.insert(id, std::move(factory)); }
    // The registered view of the sheet, else the placeholder with its title; owned by `parent`.
    QDialog *make(const QString &id, const QString &title, QWidget *parent) const;

private:
    QHash<QString, Factory> m_factories;
};
