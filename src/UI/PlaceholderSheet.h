#pragma once

#include "App/AppSheet.h"

#include <QDialog>

// The sheet shown for an application sheet whose view is not built yet: a single "Close" button, which
// dismisses it like any other sheet. Main thread only.
class PlaceholderSheet : public QDialog {
    Q_OBJECT
public:
    PlaceholderSheet(AppSheet sheet, QWidget *parent = nullptr);

    AppSheet sheet() const { return m_sheet; }

private:
    AppSheet m_sheet;
};
