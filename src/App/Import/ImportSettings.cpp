/*
 * Backs the import settings pane by passing its actions on and storing its two OneNote values.
 * Wizard requests go out as a signal of the wizard controller, the OneNote import is requested
 * from the sheet host, and sign-in calls go to the OneNote controller, which may be absent. The
 * source and tenant lists are fixed tables, while the client id and tenant are read from and
 * written to the preferences on each call.
 */
#include "App/Import/ImportSettings.h"

#include "App/Core/SheetHost.h"
#include "App/Import/BringNotesController.h"
#include "App/Operations/OneNote/OneNoteImportController.h"
#include "Platform/Setting.h"

namespace {

const Setting<QString> kClientID{"oneNoteClientID", QString()};
const Setting<QString> kTenant{"oneNoteTenant", QStringLiteral("consumers")};

QString iconOf(ImportSource source)
{
    switch (source) {
    case ImportSource::evernote:
        return QStringLiteral("emblem-favorite");
    case ImportSource::notion:
        return QStringLiteral("view-list-details");
    case ImportSource::keep:
        return QStringLiteral("dialog-information");
    case ImportSource::bear:
        return QStringLiteral("accessories-text-editor");
    case ImportSource::obsidian:
        return QStringLiteral("folder");
    case ImportSource::appleNotes:
        return QStringLiteral("text-x-generic");
    case ImportSource::files:
        return QStringLiteral("document-open");
    }
    // A value that no case handles gets an empty icon name.
    return {};
}

} // namespace

ImportSettings::ImportSettings(BringNotesController &wizard, SheetHost &sheets, Prefs &prefs)
    : m_wizard(wizard), m_sheets(sheets), m_prefs(prefs)
{
}

const Setting<QString> &ImportSettings::clientIDSetting() { return kClientID; }
const Setting<QString> &ImportSettings::tenantSetting() { return kTenant; }

const QList<ImportSettings::Row> &ImportSettings::rows()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QList<Row> all = [] {
        QList<Row> made;
        for (const ImportSource source : ImportSources::all())
            made << Row{source, ImportSources::displayName(source), iconOf(source), ImportSources::rawValue(source),
                        ImportSources::how(source)};
        return made;
    }();
    return all;
}

const QList<ImportSettings::Tenant> &ImportSettings::tenants()
{
    static const QList<Tenant> all{{QStringLiteral("consumers"), QStringLiteral("Personal Microsoft account")},
                                   {QStringLiteral("organizations"), QStringLiteral("Work or school account")},
                                   {QStringLiteral("common"), QStringLiteral("Either")}};
    return all;
}

void ImportSettings::openWizard() { Q_EMIT m_wizard.windowRequested(); }

void ImportSettings::importFrom(const Row &row)
{
    // Set before the signal, because a directly connected receiver runs during the emit and must
    // already find the tile.
    BringNotesController::pendingTile() = row.tileID;
    Q_EMIT m_wizard.windowRequested();
}

void ImportSettings::importFromOneNote() { m_sheets.request(QStringLiteral("oneNoteImport")); }

// Without a OneNote controller this reads as signed out.
bool ImportSettings::signedIn() const { return m_wizard.oneNote() && m_wizard.oneNote()->isSignedIn(); }

void ImportSettings::signOut()
{
    if (OneNoteImportController *oneNote = m_wizard.oneNote())
        oneNote->signOut();
}

void ImportSettings::followSignIn(QObject *context, std::function<void()> changed)
{
    OneNoteImportController *oneNote = m_wizard.oneNote();
    if (!oneNote)
        return;
    // Connected before the lookup starts, so a change it reports straight away still reaches the
    // callback. Without a controller the callback is never called.
    QObject::connect(oneNote, &OneNoteImportController::signedInChanged, context, std::move(changed));
    oneNote->lookForSignIn();
}

QString ImportSettings::clientID() const { return kClientID.read(m_prefs); }

// Surrounding spaces from a paste are dropped; input of spaces alone is stored as empty.
void ImportSettings::setClientID(const QString &typed) { kClientID.write(m_prefs, typed.trimmed()); }

QString ImportSettings::tenant() const { return kTenant.read(m_prefs); }

// Stored as given, without a check against tenants().
void ImportSettings::setTenant(const QString &value) { kTenant.write(m_prefs, value); }
