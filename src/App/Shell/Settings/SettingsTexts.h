/*
 * Holds the wording of the Settings panes as constants grouped by pane, with two functions for the
 * sentences that carry values. Each constant is an inline variable, one object for the whole
 * program however many files include it, and QStringLiteral lays down its characters at compile
 * time. Several notes promise behaviour implemented elsewhere, so a change there has to be matched
 * here.
 */
#pragma once

#include <QString>

// Every sentence and label of the Settings window's own panes, in one table, so that the wording is read and
// changed in one place and the tests compare against the same words.
// Thread: any (constants). Failure: none.
namespace SettingsTexts {

// General
inline const QString general = QStringLiteral("General");
inline const QString libraryFolder = QStringLiteral("Library folder");
inline const QString openFolder = QStringLiteral("Open Folder");
inline const QString openFolderName = QStringLiteral("Open Library Folder");
inline const QString change = QStringLiteral("Change…");
inline const QString changeName = QStringLiteral("Change Library Folder…");
// LibraryAccess::choose spells the same words in its own literal, so rewording this one leaves
// that chooser as it was.
inline const QString useThisFolder = QStringLiteral("Use This Folder");
inline const QString chooseLibraryFolder = QStringLiteral("Choose Library Folder");
// GeneralSettingsModel::chooseLibrary only stores the folder, and the running library keeps its
// own, hence the delay.
inline const QString libraryNote = QStringLiteral(
    "Notes are plain Markdown files in this folder. Changing it takes effect the next time Velt opens.");
inline const QString editorTextSize = QStringLiteral("Editor text size");
inline const QString showTour = QStringLiteral("Show the Guided Tour Again");
inline const QString offerMeetings = QStringLiteral("Offer to record meetings from your calendar");
inline const QString meetingsNote = QStringLiteral(
    "A minute before a meeting with other people (or a Zoom, Teams or Meet link) starts, Velt asks whether to "
    "record it into a new note with the attendees filled in: in its window, and as a notification with a Record "
    "button. Nothing records until you click Record.");
inline const QString alwaysSendCrashes = QStringLiteral("Always send crash reports");
// Off is also the default, since the setting starts as false.
inline const QString crashesNote = QStringLiteral(
    "If Velt closes unexpectedly, it sends the crash report to Velt's crash report service without asking — "
    "personal folder names, keys and any note text removed. Off: Velt shows the report and asks each time.");
// A noun phrase, not a sentence: SettingsScene passes it to CommandRegistry::notAvailable to name
// the feature.
inline const QString meetingFeature = QStringLiteral("Recording meetings from your calendar");
// Takes the folder's last path component, not its path: choosing /home/ann/Notes gives “The
// library will open from Notes next launch.”
inline QString libraryNextLaunch(const QString &folderName)
{
    return QStringLiteral("The library will open from %1 next launch.").arg(folderName);
}

// Appearance
inline const QString appearance = QStringLiteral("Appearance");
inline const QString mode = QStringLiteral("Mode");
inline const QString modeSystem = QStringLiteral("System");
inline const QString modeLight = QStringLiteral("Light");
inline const QString modeDark = QStringLiteral("Dark");
inline const QString modeNote = QStringLiteral(
    "System follows your desktop's light or dark style: your dark theme when it is dark, your light theme "
    "otherwise. View ▸ Switch Light / Dark switches straight to the other one.");
inline const QString darkTheme = QStringLiteral("Dark theme");
inline const QString lightTheme = QStringLiteral("Light theme");
// The ratios and the colour are plain text, tied to no theme value; a change to a theme's colours
// has to be checked against them by hand.
inline const QString contrastNote = QStringLiteral(
    "Every theme keeps text at 7:1 contrast or better and accents at 4.5:1. Paper & Terracotta uses a slightly "
    "deeper terracotta (#AB4530) to get there.");

// Search
inline const QString search = QStringLiteral("Search");
inline const QString semanticSearch = QStringLiteral("Meaning-based search (on-device, learned from your notes)");
inline const QString ocr = QStringLiteral("Read text in images and screenshots (on-device, Tesseract)");
inline const QString pagesIndexed = QStringLiteral("Pages indexed");
inline const QString meaningVectors = QStringLiteral("Meaning vectors");
inline const QString rebuildIndex = QStringLiteral("Rebuild Search Index");
inline const QString rereadAttachments = QStringLiteral("Re-read Attachments");
// Speaks for the Search pane alone; the General pane's crash reports do leave the device.
inline const QString onDeviceNote = QStringLiteral("Everything here runs on this device. Nothing is sent anywhere.");
// The third count is of vectors but is worded as pages: 2, 5 and 40 give “Last pass: 2 PDFs, 5
// images read, 40 pages re-embedded.”
inline QString lastPass(qint64 pdfs, qint64 images, qint64 vectors)
{
    return QStringLiteral("Last pass: %1 PDFs, %2 images read, %3 pages re-embedded.").arg(pdfs).arg(images).arg(vectors);
}

} // namespace SettingsTexts
