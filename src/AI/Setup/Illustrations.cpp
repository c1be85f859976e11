/*
 * Turns a step's illustration name into a description of the picture to draw. kind() looks the
 * name up in a fixed table of symbol cards first, then among the mock names, and ends at the
 * browser mock. The remaining functions supply the small texts that go inside the mocks, and
 * nothing here keeps state beyond the table.
 */
#include "AI/Setup/Illustrations.h"

#include "Platform/LinuxWordings.h"

#include <QHash>

namespace Illustrations {

namespace {
struct SymbolCard {
    QString symbol;
    QString caption;
};

// Built on the first call and kept for the life of the program, so the captions taken from
// LinuxWordings are read once. A new card needs only a new entry here, but a key equal to one of
// the mock names would hide that mock, since kind() asks this table first.
const QHash<QString, SymbolCard> &symbolCards()
{
    static const QHash<QString, SymbolCard> cards{
        {QStringLiteral("menubar"), {QStringLiteral("menubar.rectangle"), LinuxWordings::ollamaRunsQuietly()}},
        {QStringLiteral("check"), {QStringLiteral("checkmark.seal"), QStringLiteral("One short test message")}},
        {QStringLiteral("install"),
         {QStringLiteral("shield.lefthalf.filled.badge.checkmark"),
          QStringLiteral("Official download, checked before it runs")}},
        {QStringLiteral("address"), {QStringLiteral("link"), QStringLiteral("The service's API address")}},
        {QStringLiteral("list"), {QStringLiteral("list.bullet.rectangle"), QStringLiteral("The models your key can use")}},
        {QStringLiteral("search"),
         {QStringLiteral("magnifyingglass"), QStringLiteral("API · Developers · Platform · Console")}},
        {QStringLiteral("name"), {QStringLiteral("character.cursor.ibeam"), QStringLiteral("The AI's name")}},
        {QStringLiteral("file"), {QStringLiteral("doc.badge.plus"), QStringLiteral("Choose it; the original isn't changed")}},
        {QStringLiteral("progress"), {QStringLiteral("arrow.down.doc"), QStringLiteral("Velt reads, then adds a new notebook")}},
        {QStringLiteral("report"), {QStringLiteral("list.bullet.clipboard"), QStringLiteral("What came across, and what didn't")}},
        {QStringLiteral("fresh"), {QStringLiteral("square.and.pencil"), LinuxWordings::newPageShortcut()}},
        {QStringLiteral("permission"), {QStringLiteral("lock.open"), LinuxWordings::allowWhenAsked()}},
        {QStringLiteral("app"), {QStringLiteral("macwindow"), QStringLiteral("It opens on this device")}},
    };
    return cards;
}

// A highlight that is present wins even when its text is empty; the button's text is used only
// when there is none.
QString highlightOrButton(const ConnectHelp::Step &step) { return step.highlight.value_or(step.button); }
} // namespace

Illustration kind(const ConnectHelp::Step &step)
{
    const QString &name = step.illustration;
    if (const auto card = symbolCards().constFind(name); card != symbolCards().cend())
        return {Picture::symbolCard, card->symbol, card->caption, false};
    if (name == QLatin1String("folder"))
        return {Picture::finder, {}, {}, false};
    if (name == QLatin1String("paste"))
        return {Picture::pasteMock, {}, {}, false};
    // The one case that shows a key. Its caption falls back to "Copy" and not to the step's
    // button, unlike the other browser pictures.
    if (name == QLatin1String("copy"))
        return {Picture::browser, {}, step.highlight.value_or(QStringLiteral("Copy")), true};
    if (name == QLatin1String("menu"))
        return {Picture::menuMock, {}, highlightOrButton(step), false};
    return {Picture::browser, {}, highlightOrButton(step), false};
}

QString keyPlace() { return LinuxWordings::keyringLabel(); }

QString addressText(const QString &host) { return host.isEmpty() ? QStringLiteral("your browser") : host; }

QString mockKey(std::optional<SetupOptionID> option)
{
    QString prefix;
    if (option) {
        const QList<KeyFormat> formats = KeyFormats::formats(*option);
        // Only the first format counts when an option has several. With a first prefix of "ab-"
        // the result is "ab-" and the bullets.
        if (!formats.isEmpty())
            prefix = formats.first().prefix;
    }
    return prefix + QString(12, QChar(0x2022));
}

} // namespace Illustrations
