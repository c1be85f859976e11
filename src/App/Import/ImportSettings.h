#pragma once

#include "Import/ImportSource.h"

#include <QList>
#include <QString>

#include <functional>

class BringNotesController;
class QObject;
class Prefs;
class SheetHost;
template <class T>
struct Setting;

// What the Import settings pane shows and does: the wizard in general, one row per source that opens the
// wizard on that source's tile, the OneNote import with its sign-out while a sign-in is kept, and the two OneNote sign-in settings,
// each stored the moment it changes.
// Thread: main thread. Failure: none; the pane only opens the wizard or a sheet and stores settings.
class ImportSettings {
public:
    struct Row {
        ImportSource source;
        QString name;
        QString icon; // a freedesktop icon name
        QString tileID;
        QString how;
    };
    struct Tenant {
        QString value;
        QString label;
    };

    ImportSettings(BringNotesController &wizard, SheetHost &sheets, Prefs &prefs);

    static const Setting<QString> &clientIDSetting();
    static const Setting<QString> &tenantSetting();
    static const QList<Row> &rows();
    static const QList<Tenant> &tenants();

    // "Bring Your Notes…": the wizard as from anywhere else.
    void openWizard();
    // A row's "Import…": the wizard, straight on the row's tile.
    void importFrom(const Row &row);
    void importFromOneNote();
    // Whether a Microsoft sign-in is kept: only then is there anything to sign out of.
    bool signedIn() const;
    void signOut();
    // Calls `changed` while `context` lives whenever `signedIn` may have changed, and looks in the keyring now.
    void followSignIn(QObject *context, std::function<void()> changed);

    // As stored when the pane was made; the field keeps what the user typed, the setting the trimmed text.
    QString clientID() const;
    void setClientID(const QString &typed);
    QString tenant() const;
    void setTenant(const QString &value);

private:
    BringNotesController &m_wizard;
    SheetHost &m_sheets;
    Prefs &m_prefs;
};
