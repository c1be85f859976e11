#pragma once

#include "App/Import/ImportSettings.h"

#include <QWidget>

// Settings ▸ Import: the wizard, the OneNote import with its sign-in settings, and a row per other source
// that opens the wizard on it. Controls store their settings as they change; there is no Save.
// Thread: main thread. Failure: none of its own.
class ImportSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit ImportSettingsPane(ImportSettings settings, QWidget *parent = nullptr);

private:
    ImportSettings m_settings;
};
