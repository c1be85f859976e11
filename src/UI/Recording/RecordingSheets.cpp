/*
 * Builds the recorder's three dialogs and the panel that picks where kept audio goes. install()
 * gives the host a maker for each dialog; a maker reads the recorder's present offer, and the
 * recover and audio dialogs then take each later offer through setManifest(). Their buttons only
 * call back into the recorder and never close the dialog themselves. Both word their message from
 * the manifest and the page's present title, and do so again when the library changes. Keeping
 * audio runs through a future, and the audio dialog stays busy until that ends or another
 * recording takes its place.
 */
#include "UI/Recording/RecordingSheets.h"

#include "AI/Recording/RecordingController.h"
#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The rows every sheet shares: the title with its symbol, the message, then what the sheet adds.
struct SheetLayout {
    // Holds the heading at index 0, the message at 1 and the buttons at 2, so a row inserted at 2
    // lands between message and buttons.
    QVBoxLayout *stack;
    QLabel *message;
    QHBoxLayout *buttons;
};

// Leaves the message empty and the button row bare for the caller to fill. The widgets belong to
// the sheet.
SheetLayout lay(QDialog *sheet, const ThemePalette &palette, const QString &symbol, const QString &title, int width)
{
    sheet->setWindowTitle(title);
    sheet->setFixedWidth(width);
    auto *stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);
    // Keeps the dialog at the size its layout asks for, so it grows or shrinks when a new message
    // takes more or fewer lines.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    const QColor accent = PanelStyle::colour(palette.accent);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    const QFont font = PanelStyle::font(1.35, true);
    auto *icon = new QLabel(sheet);
    // The symbol is as tall as a line of the title, whatever size the font has.
    const int size = QFontMetrics(font).height();
    icon->setPixmap(AISymbols::pixmap(symbol, accent, size, sheet->devicePixelRatioF()));
    heading->addWidget(icon);
    auto *label = new QLabel(title, sheet);
    label->setObjectName(QStringLiteral("sheetTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, accent);
    label->setPalette(colours);
    heading->addWidget(label, 1);
    stack->addLayout(heading);

    auto *message = new QLabel(sheet);
    message->setObjectName(QStringLiteral("sheetMessage"));
    // Messages can quote a page's title, which the user typed; plain text shows a title such as
    // "<b>Plan</b>" as written instead of as markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    // Leaves room for the 24-pixel margin on each side: a sheet 420 wide gets a message 372 wide.
    // The fixed width also settles where the lines wrap, and so the height.
    message->setFixedWidth(width - 48);
    stack->addWidget(message);

    auto *buttons = new QHBoxLayout;
    stack->addLayout(buttons);
    return {stack, message, buttons};
}

// Must come before anything else in the row: the stretch it adds pushes all later widgets to the
// right.
QPushButton *leftHand(QDialog *sheet, const QString &title, QHBoxLayout *row)
{
    auto *button = new QPushButton(title, sheet);
    // Return belongs to the right-hand button even while this one has the focus.
    button->setAutoDefault(false);
    row->addWidget(button);
    row->addStretch(1);
    return button;
}

QPushButton *rightHand(QDialog *sheet, const QString &title, const ThemePalette &palette, QHBoxLayout *row)
{
    QPushButton *button = PanelStyle::accentButton(title, palette, sheet);
    button->setDefault(true);
    row->addWidget(button);
    return button;
}

// Looks the title up afresh on each call, so a renamed page gives its new title and a page missing
// from the snapshot gives none.
std::optional<QString> titleOf(const AppModel &model, const QString &pageID)
{
    const LibrarySnapshot &snapshot = model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    return page == snapshot.pagesByID.cend() ? std::nullopt : std::optional(page->title);
}

QString quoted(const QString &title) { return u'“' + title + u'”'; }

} // namespace

// Consent.

ConsentSheet::ConsentSheet(RecordingController &recorder, const ThemePalette &palette, QWidget *parent)
    : QDialog(parent), m_recorder(recorder)
{
    setObjectName(QStringLiteral("consentSheet"));
    const SheetLayout sheet = lay(this, palette, QStringLiteral("record.circle"), QStringLiteral("Record this meeting"), 420);
    sheet.message->setText(QStringLiteral("Make sure everyone in the meeting knows it's being recorded."));
    m_dontShowAgain = new QCheckBox(QStringLiteral("Don't show again"), this);
    // Index 2 is where the button row stood; it moves below the checkbox.
    sheet.stack->insertWidget(2, m_dontShowAgain);
    m_cancel = leftHand(this, QStringLiteral("Cancel"), sheet.buttons);
    m_start = rightHand(this, QStringLiteral("Start Recording"), palette, sheet.buttons);
    // Cancel takes the same path as Escape and closing the window, so each of them tells the
    // recorder.
    connect(m_cancel, &QPushButton::clicked, this, &ConsentSheet::reject);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The recorder closes the sheet by taking its question back.
        m_recorder.confirmConsent(m_dontShowAgain->isChecked());
    });
}

// Tells the recorder that the question was declined before the dialog closes; without that call
// the sheet would go away with the question unanswered.
void ConsentSheet::reject()
{
    m_recorder.declineConsent();
    QDialog::reject();
}

// Recover.

RecoverRecordingSheet::RecoverRecordingSheet(const AppModel &model, RecordingManifest manifest, Answers answers,
                                             const ThemePalette &palette, QWidget *parent)
    : QDialog(parent), m_model(model), m_manifest(std::move(manifest))
{
    setObjectName(QStringLiteral("recoverRecordingSheet"));
    const SheetLayout sheet = lay(this, palette, QStringLiteral("waveform"), QStringLiteral("Recover the recording?"), 440);
    m_message = sheet.message;
    m_discard = leftHand(this, QStringLiteral("Discard"), sheet.buttons);
    m_recover = rightHand(this, QStringLiteral("Recover"), palette, sheet.buttons);
    // The callbacks move into the slots, so the sheet keeps no Answers of its own.
    connect(m_discard, &QPushButton::clicked, this, [discard = std::move(answers.discard)] { discard(); });
    connect(m_recover, &QPushButton::clicked, this, [recover = std::move(answers.recover)] { recover(); });
    // A renamed page shows its new title.
    connect(&model.library(), &LibrarySession::libraryChanged, this, &RecoverRecordingSheet::showMessage);
    showMessage();
}

// Chooses among three texts by manifest.written: no value means the recording never finished,
// false that its transcript is in no note, true that only the question about the audio is open.
// `lasted` matters in the first case only.
QString RecoverRecordingSheet::message(const RecordingManifest &manifest, const std::optional<QString> &title,
                                       const QLocale &locale, const QTimeZone &zone, std::optional<double> lasted)
{
    // Carries its own leading space, so a missing title leaves no gap: "while recording into
    // “Plan”." or just "while recording."
    const QString into = title ? QStringLiteral(" into ") + quoted(*title) : QString();
    const double recovered = RecordingController::recoveredLength(manifest);
    const QString stamp = RecordingController::clock(recovered) + QStringLiteral(" from ") +
                          RecordingController::dateAndTime(manifest.started, locale, zone);
    if (!manifest.written) {
        // The last second or two before a crash never reaches a file; saying so would alarm for nothing.
        constexpr double unsaidShortfall = 3;
        // With 60 seconds recovered, a recording that lasted 65 falls 5 short and gets the extra
        // sentence; one that lasted 62 falls 2 short and gets none.
        const QString shortfall =
            lasted && *lasted - recovered >= unsaidShortfall
                ? QStringLiteral(" Only ") + RecordingController::clock(recovered) + QStringLiteral(" of its ") +
                      RecordingController::clock(*lasted) + QStringLiteral(" could be brought back.")
                : QString();
        return QStringLiteral("Velt closed while recording") + into + QStringLiteral(". ") + stamp +
               QStringLiteral(" can be finished now, as if you'd clicked Stop.") + shortfall;
    }
    // The case without a value has returned above, so the value can be read here.
    if (!*manifest.written)
        return QStringLiteral("Velt kept the recording of ") + stamp + into +
               QStringLiteral(" because its transcript isn't in a note yet. Recover tries again to put it in a note. "
                              "Discard deletes the transcript's only copy.");
    return QStringLiteral("Velt closed before you chose whether to keep the audio of ") + stamp + into +
           QStringLiteral(". Its transcript is already in the note; Recover asks about the audio again.");
}

// Replaces both values before the text is made again. Leaving out `lasted` clears the earlier one,
// so one recording's length is never set against another's.
void RecoverRecordingSheet::setManifest(RecordingManifest manifest, std::optional<double> lasted)
{
    m_manifest = std::move(manifest);
    m_lasted = lasted;
    showMessage();
}

void RecoverRecordingSheet::showMessage()
{
    m_message->setText(
        message(m_manifest, titleOf(m_model, m_manifest.pageID), QLocale(), QTimeZone::systemTimeZone(), m_lasted));
}

// Keep the audio.

AudioChoiceSheet::AudioChoiceSheet(const AppModel &model, RecordingManifest manifest, Answers answers,
                                   const ThemePalette &palette, QWidget *parent)
    : QDialog(parent), m_model(model), m_answers(std::move(answers)), m_manifest(std::move(manifest))
{
    setObjectName(QStringLiteral("audioChoiceSheet"));
    const SheetLayout sheet = lay(this, palette, QStringLiteral("waveform"), QStringLiteral("Keep the audio?"), 440);
    m_message = sheet.message;
    // Has no title yet because it depends on the manifest; showMessage() sets it before the
    // constructor ends.
    m_left = leftHand(this, QString(), sheet.buttons);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(40, 8);
    m_busy->hide();
    // Comes after the stretch and before Keep…, so the bar appears just left of that button.
    sheet.buttons->addWidget(m_busy);
    m_keep = rightHand(this, QStringLiteral("Keep…"), palette, sheet.buttons);
    // Reads m_manifest at the click, so after setManifest() the answer is about the recording now
    // shown.
    connect(m_left, &QPushButton::clicked, this, [this] { m_answers.done(m_manifest); });
    connect(m_keep, &QPushButton::clicked, this, [this] {
        // Lets one save run at a time for the recording shown.
        if (m_saving)
            return;
        setSaving(true);
        // However the save ends (saved, failed or dropped), the buttons come back, unless the choice was settled
        // meanwhile and its successor stands here, which starts out not saving.
        auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
        // Connected before setFuture(), so that even a future that has already finished is
        // noticed. The id is the one at the click.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = m_manifest.id] {
            watcher->deleteLater();
            // If recording A is still saving when B takes its place, and B's own save has begun,
            // the end of A must not free B's buttons.
            if (m_manifest.id == id)
                setSaving(false);
        });
        // Only the end of the future matters here; its result is not read.
        watcher->setFuture(m_answers.keepAudio(m_manifest));
    });
    connect(&model.library(), &LibrarySession::libraryChanged, this, &AudioChoiceSheet::showMessage);
    showMessage();
}

QString AudioChoiceSheet::message(const RecordingManifest &manifest, const std::optional<QString> &title)
{
    const QString length = RecordingController::clock(RecordingController::recordedLength(manifest));
    // No value counts the same as false: the text then says that the transcript isn't in a note
    // yet.
    if (manifest.written.value_or(false))
        return QStringLiteral("The transcript is in ") + (title ? quoted(*title) : QStringLiteral("the note")) +
               QStringLiteral(". Keep the audio file too (") + length + QStringLiteral(")? Velt keeps no other copy.");
    return QStringLiteral("The transcript isn't in a note yet, so Velt keeps the recording and offers it again when "
                          "you next open Velt. Keep the audio file too (") +
           length + QStringLiteral(")?");
}

// A new version of the same recording updates the text but leaves a running save busy. Only a
// different id resets the buttons.
void AudioChoiceSheet::setManifest(RecordingManifest manifest)
{
    // Has to be worked out before the next line overwrites the old id.
    const bool another = manifest.id != m_manifest.id;
    m_manifest = std::move(manifest);
    if (another)
        setSaving(false);
    showMessage();
}

// Both texts follow the same flag, so the left button offers to delete the audio only when the
// message says that the transcript is in a note. The click makes the same call in either case.
void AudioChoiceSheet::showMessage()
{
    m_message->setText(message(m_manifest, titleOf(m_model, m_manifest.pageID)));
    m_left->setText(m_manifest.written.value_or(false) ? QStringLiteral("Delete Audio") : QStringLiteral("Not Now"));
}

// The flag, both buttons and the bar change together here, so they can't disagree.
void AudioChoiceSheet::setSaving(bool saving)
{
    m_saving = saving;
    m_left->setEnabled(!saving);
    m_keep->setEnabled(!saving);
    m_busy->setVisible(saving);
}

// Installing.

namespace RecordingSheets {

const QString &savePanelMessage()
{
    static const QString message = QStringLiteral(
        "Keep the recording's audio. Beside the note is the default; any folder works, including one that "
        "Nextcloud, OneDrive or Dropbox keeps in sync.");
    return message;
}

// Returns at once, and the future is filled when the panel closes. If the panel is destroyed
// before that, the last hold on the promise goes with it, and Qt then cancels and finishes the
// future, so a watcher still hears an end.
QFuture<std::optional<QString>> chooseAudioFile(QWidget *parent, const QString &folder, const QString &name)
{
    // Shared because both this function and the panel's slot need it, and a QPromise can't be
    // copied.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto *panel = new QFileDialog(parent, QStringLiteral("Keep the Audio"), folder);
    panel->setObjectName(QStringLiteral("keepAudioPanel"));
    // The panel has no other owner that removes it after use; closing it also frees the slot and
    // its hold on the promise.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Only Qt's own panel can carry the message; the desktop's would show the title alone.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("MPEG-4 audio (*.m4a)"));
    panel->setDefaultSuffix(QStringLiteral("m4a"));
    panel->selectFile(name);
    // If the panel's layout is not a grid, it opens without the message and otherwise works the
    // same.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        // The message stands above everything else: every row moves one down.
        struct Placed {
            QLayoutItem *item;
            int row, column, rows, columns;
        };
        QList<Placed> placed;
        // Goes from the last item to the first, because taking one out shifts the index of those
        // after it. The position is read before the item is taken, while the index still points to
        // it.
        for (int i = grid->count() - 1; i >= 0; --i) {
            Placed p{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(i, &p.row, &p.column, &p.rows, &p.columns);
            p.item = grid->takeAt(i);
            placed.append(p);
        }
        // Starts once the grid is empty, so no item is put on top of one still waiting to move.
        // What stood in row 0 goes to row 1, and row 0 is free for the message.
        for (const Placed &p : std::as_const(placed))
            grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
        auto *message = new QLabel(savePanelMessage(), panel);
        message->setObjectName(QStringLiteral("keepAudioMessage"));
        message->setWordWrap(true);
        // Spans all the columns, so the text has the full width of the panel.
        grid->addWidget(message, 0, 0, 1, grid->columnCount());
    }
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, promise](int result) {
        std::optional<QString> chosen;
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
            QString file = files.first();
            // The default suffix helps only names that have none, so others are checked here:
            // "call.M4A" stays as it is, while "call.wav" becomes "call.wav.m4a".
            if (QFileInfo(file).suffix().compare(QLatin1String("m4a"), Qt::CaseInsensitive) != 0)
                file += QStringLiteral(".m4a");
            chosen = file;
        }
        // Cancelling also gives a result, an empty optional, so whoever waits can tell it from a
        // future that was dropped.
        promise->addResult(chosen);
        promise->finish();
    });
    // Shows the panel window-modal without waiting for it, unlike exec().
    panel->open();
    return promise->future();
}

// The makers and slots keep references to the model and the recorder, and the recorder keeps a
// pointer to the main window, so these must live as long as they can be called. The palette is
// read when a sheet is made, so a sheet starts in the theme of that moment.
void install(ViewHost &host, AppModel &model, RecordingController &recorder)
{
    const WindowState &window = model.window();
    host.addSheetView(QStringLiteral("recordingConsent"), [&recorder, &window](QWidget *parent) -> QDialog * {
        return new ConsentSheet(recorder, window.palette(), parent);
    });
    host.addSheetView(QStringLiteral("recoverRecording"), [&](QWidget *parent) -> QDialog * {
        // Without an offer there is nothing to show, and the optional must not be read.
        if (!recorder.recoverable())
            return nullptr;
        auto *sheet = new RecoverRecordingSheet(model, *recorder.recoverable(),
                                                {[&recorder] { recorder.recover(); },
                                                 [&recorder] { recorder.discardRecovered(); }},
                                                window.palette(), parent);
        // The constructor takes no `lasted`, so this second call is what brings a shortfall into
        // the message.
        sheet->setManifest(*recorder.recoverable(), recorder.recoverableLasted());
        // Tied to the sheet, so the connection ends with it. When the offer is withdrawn, the
        // sheet keeps its last manifest.
        QObject::connect(&recorder, &RecordingController::recoverableChanged, sheet, [&recorder, sheet] {
            if (recorder.recoverable())
                sheet->setManifest(*recorder.recoverable(), recorder.recoverableLasted());
        });
        return sheet;
    });
    host.addSheetView(QStringLiteral("audioChoice"), [&](QWidget *parent) -> QDialog * {
        if (recorder.audioChoices().isEmpty())
            return nullptr;
        // Offers the first waiting choice only; the others get their turn in this sheet as the
        // list moves on.
        auto *sheet = new AudioChoiceSheet(
            model, recorder.audioChoices().first(),
            {[&recorder](const RecordingManifest &manifest) { recorder.done(manifest); },
             [&recorder](const RecordingManifest &manifest) { return recorder.keepAudio(manifest); }},
            window.palette(), parent);
        // Runs on every change of the list. If a choice joins behind the first, the first keeps
        // its id, and a save in progress is not disturbed.
        QObject::connect(&recorder, &RecordingController::audioChoicesChanged, sheet, [&recorder, sheet] {
            if (!recorder.audioChoices().isEmpty())
                sheet->setManifest(recorder.audioChoices().first());
        });
        return sheet;
    });
    MainWindow *main = &host.window();
    // The window is looked up at each request, since which sheet is open can differ from one to
    // the next.
    recorder.setChooseDestination([main](const QString &folder, const QString &name) {
        // Over the sheet that asked, when one stands, so that the sheet does not block the panel.
        QWidget *over = QApplication::activeModalWidget();
        return chooseAudioFile(over ? over : main, folder, name);
    });
}

} // namespace RecordingSheets
