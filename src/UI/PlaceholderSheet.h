#pragma once

#include <QDialog>

// The sheet shown for a request whose view is not built yet: its title in bold and a single "Close" button,
// which dismisses it like any other sheet.
// Thread: main thread only. Failure: none.
class PlaceholderSheet : public QDialog {
    Q_OBJECT
public:
    explicit PlaceholderSheet(const QString &title, QWidget *parent = nullptr);
};
