/*
 * Shows what the recorder is doing as one of four rows built once in the constructor: microphone
 * refused, starting, finishing or recording. Recorder and library signals all lead to refresh(),
 * which picks the row, fills it, announces its sentence and starts or stops two timers. Between
 * signals those timers update the time each second and the meters ten times a second. The buttons
 * only call the recorder or start a settings program; the rows change when refresh() next reads
 * the recorder's state.
 */
#include "UI/Recording/RecordingIndicator.h"

#include "AI/Recording/RecordingController.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/Recording/LevelBars.h"
#include "UI/Recording/RecordingSymbols.h"
#include "UI/Recording/RecordingViewTexts.h"
#include "UI/Recording/RecordingViews.h"
#include "UI/ThemedStyle.h"
#include "UI/UILog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

const QColor orange(0xf0, 0x8a, 0x00);
const QColor red(0xe5, 0x39, 0x35);

// Scales the base to nine tenths, so a 10-point font gives 9 points. The base must be sized in
// points, because pointSizeF() is -1 for a font sized in pixels.
QFont indicatorFont(const QFont &base, bool semibold = false)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// Installs the layout on the widget, which therefore must not have one already. Margins are zero
// so that nested rows add no padding of their own.
QHBoxLayout *indicatorRow(QWidget *widget, int spacing)
{
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    ThemedStyle::makeTextButton(button, QPalette::Link);
    button->setFont(indicatorFont(button->font(), true));
    button->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLabel *secondaryText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(indicatorFont(label->font()));
    // A palette role rather than a fixed colour, so the text follows a change of palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A small spinning arc, turning only while it is on screen.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), m_turn(new QTimer(this))
    {
        setFixedSize(12, 12);
        m_turn->setInterval(80);
        QObject::connect(m_turn, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 80 ms make one turn in just under a second.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // Visibility alone drives the timer: when refresh() hides the finishing row, this child gets a
    // hide event too and stops waking the program.
    void showEvent(QShowEvent *) override { m_turn->start(); }
    void hideEvent(QHideEvent *) override { m_turn->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and positive ones run anticlockwise, so the minus
        // sign makes the arc turn clockwise. Its span is three quarters of a circle, and the inset
        // of 1.5 keeps the 1.6-wide pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    QTimer *m_turn;
    int m_angle = 0;
};

// A red dot, 8 × 8.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QRectF(rect()));
    }
};

// "Recording, Velt is listening" on a red capsule, fading in as it comes.
class ListeningBadge : public QWidget {
public:
    explicit ListeningBadge(QWidget *parent) : QWidget(parent)
    {
        setFont(indicatorFont(font(), true));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // a capsule round its text, not the bar's height
        setAccessibleName(RecordingViewTexts::listening());
        auto *fade = new QGraphicsOpacityEffect(this);
        // The widget takes ownership of the effect; the animation below changes the effect's
        // opacity, not the widget's own painting.
        setGraphicsEffect(fade);
        m_fade = new QPropertyAnimation(fade, "opacity", this);
        m_fade->setDuration(600);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Left padding 8, symbol column 12, gap 4, the text, right padding 8. paintEvent() places
        // the symbol and the text with the same numbers, so a change here needs the same change
        // there.
        return {8 + 12 + 4 + metrics.horizontalAdvance(RecordingViewTexts::listening()) + 8, metrics.height() + 4};
    }

protected:
    // Runs when the badge comes into view. A refresh() that calls setVisible(true) on a badge
    // already showing sends no show event, so the fade doesn't start over during a recording.
    void showEvent(QShowEvent *) override { m_fade->start(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = red;
        fill.setAlphaF(0.85);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF box(rect());
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const qreal symbol = 11;
        RecordingSymbols::paint(p, QStringLiteral("waveform"), QRectF(8, (box.height() - symbol) / 2, symbol, symbol),
                                Qt::white);
        p.setPen(Qt::white);
        p.drawText(box.adjusted(8 + 12 + 4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   RecordingViewTexts::listening());
    }

private:
    QPropertyAnimation *m_fade;
};

// The indicator's name for assistive technology is what it announces, kept apart from the widget's own
// accessible name so that each change reaches a screen reader once, as the indicator sends it.
class IndicatorAccessible : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(RecordingIndicator *indicator)
        : QAccessibleWidget(indicator, QAccessible::StatusBar)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // Only the name is replaced; description, help and the rest still come from the widget.
        // The cast holds because the constructor accepts nothing but a RecordingIndicator.
        if (t == QAccessible::Name)
            return static_cast<RecordingIndicator *>(widget())->announcement();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers a class name with the object; returning null leaves other widgets to the other
// factories. Both the name and the type are checked before the interface is made.
QAccessibleInterface *indicatorAccessible(const QString &key, QObject *object)
{
    if (key == u"RecordingIndicator")
        if (auto *indicator = qobject_cast<RecordingIndicator *>(object))
            return new IndicatorAccessible(indicator);
    return nullptr;
}

} // namespace

// An invalid colour is allowed and means the palette's placeholder colour, looked up at each
// paint.
OneLineNotice::OneLineNotice(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setFont(indicatorFont(font()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OneLineNotice::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // The tooltip carries the full sentence, since paintEvent() may cut it short.
    setToolTip(text);
    setAccessibleName(text);
    // sizeHint() depends on the text, so the layout has to be told to ask again.
    updateGeometry();
    update();
}

QSize OneLineNotice::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Slightly wider than the text, so a notice given its full hint is not elided.
    return {metrics.horizontalAdvance(m_text) + 2, metrics.height()};
}

// A small minimum lets a narrow window squeeze the notice and elide its text, instead of the
// sentence holding the window wide.
QSize OneLineNotice::minimumSizeHint() const { return {40, QFontMetrics(font()).height()}; }

void OneLineNotice::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_colour.isValid() ? m_colour : palette().color(QPalette::PlaceholderText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}

// An empty announce falls back to Qt's own accessibility update; passing one lets a caller receive
// the events instead. The start function is kept for the sound settings button.
RecordingIndicator::RecordingIndicator(AppModel &model, RecordingController &recorder, ProgramStarter start,
                                       Announce announce, QWidget *parent)
    : QWidget(parent), m_model(model), m_recorder(recorder), m_start(std::move(start)),
      m_announce(announce ? std::move(announce) : Announce(&QAccessible::updateAccessibility))
{
    // The static's initializer runs once, with the first indicator, and later ones skip it. It
    // comes before the refresh() at the end of the constructor, whose announcement may already
    // make Qt look for this widget's interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&indicatorAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("recordingIndicator"));
    auto *outer = indicatorRow(this, 0);

    // Idle, the microphone refused.
    m_deniedRow = new QWidget(this);
    auto *denied = indicatorRow(m_deniedRow, 8);
    auto *slash = new SymbolView(QStringLiteral("mic.slash"), 12, m_deniedRow);
    slash->setColour(orange);
    denied->addWidget(slash);
    m_deniedText = new OneLineNotice(orange, m_deniedRow);
    m_deniedText->setText(RecordingController::microphoneDeniedSentence());
    denied->addWidget(m_deniedText, 1);
    m_openSettings = linkButton(LinuxWordings::openSoundSettings(), m_deniedRow);
    denied->addWidget(m_openSettings);
    auto *close = new QToolButton(m_deniedRow);
    close->setAutoRaise(true);
    close->setIcon([this] {
        // Drawn at the screen's pixel ratio to stay sharp: at a ratio of 2 the pixmap has 20 by 20
        // pixels, while the painter still works in a 10 by 10 square.
        QPixmap pixmap(QSize(10, 10) * devicePixelRatio());
        pixmap.setDevicePixelRatio(devicePixelRatio());
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        RecordingSymbols::paint(p, QStringLiteral("xmark"), QRectF(0, 0, 10, 10), palette().color(QPalette::PlaceholderText));
        return QIcon(pixmap);
    }());
    close->setToolTip(RecordingViewTexts::close());
    close->setAccessibleName(RecordingViewTexts::close());
    m_close = close;
    denied->addWidget(close);
    outer->addWidget(m_deniedRow);

    m_starting = secondaryText(RecordingViewTexts::starting(), this);
    outer->addWidget(m_starting);

    m_finishingRow = new QWidget(this);
    auto *finishing = indicatorRow(m_finishingRow, 6);
    finishing->addWidget(new Spinner(m_finishingRow));
    finishing->addWidget(secondaryText(RecordingViewTexts::finishing(), m_finishingRow));
    outer->addWidget(m_finishingRow);

    m_recordingRow = new QWidget(this);
    auto *recording = indicatorRow(m_recordingRow, 8);
    recording->addWidget(new Dot(m_recordingRow));
    m_time = new QLabel(m_recordingRow);
    // Digits of one width, so the time doesn't shake as it counts.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(indicatorFont(font()).pointSizeF());
    m_time->setFont(digits);
    recording->addWidget(m_time);
    auto *meters = new QWidget(m_recordingRow);
    auto *meterRow = indicatorRow(meters, 6);
    m_micMeter = new LevelBars(QStringLiteral("mic.fill"), meters);
    m_micMeter->setToolTip(RecordingViewTexts::microphoneMeterHelp());
    m_callMeter = new LevelBars(QStringLiteral("speaker.wave.2.fill"), meters);
    m_callMeter->setToolTip(RecordingViewTexts::callMeterHelp());
    meterRow->addWidget(m_micMeter);
    meterRow->addWidget(m_callMeter);
    recording->addWidget(meters);
    m_stop = linkButton(RecordingViewTexts::stop(), m_recordingRow);
    recording->addWidget(m_stop);
    m_showTranscript = linkButton(RecordingViewTexts::showTranscript(), m_recordingRow);
    // Replaces the semibold font from linkButton(), so that Stop stands out beside it.
    m_showTranscript->setFont(indicatorFont(font()));
    m_showTranscript->setToolTip(RecordingViewTexts::showTranscriptHelp());
    recording->addWidget(m_showTranscript);
    m_badge = new ListeningBadge(m_recordingRow);
    recording->addWidget(m_badge);
    m_micProblem = new OneLineNotice(orange, m_recordingRow);
    recording->addWidget(m_micProblem, 1);
    // The empty braces make an invalid colour, so this notice is drawn in the placeholder colour
    // and not in orange. Its text is fixed; refresh() only shows or hides it.
    m_callSilent = new OneLineNotice({}, m_recordingRow);
    m_callSilent->setText(RecordingViewTexts::callAudioSilent());
    recording->addWidget(m_callSilent, 1);
    outer->addWidget(m_recordingRow, 1);

    // Neither timer is started here; refresh() starts both when a recording is under way.
    m_timeTick = new QTimer(this);
    m_timeTick->setInterval(1000);
    connect(m_timeTick, &QTimer::timeout, this, &RecordingIndicator::refreshTime);
    m_levelTick = new QTimer(this);
    m_levelTick->setInterval(100);
    connect(m_levelTick, &QTimer::timeout, this, &RecordingIndicator::refreshLevels);

    // Stopping runs on; the click returns at once and the row follows the phase.
    connect(m_stop, &QAbstractButton::clicked, this, [this] { static_cast<void>(m_recorder.stop()); });
    connect(m_showTranscript, &QAbstractButton::clicked, this, [this] { m_recorder.openTranscriptWindow(); });
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
        if (!startFirstOf(LinuxWordings::soundSettingsPrograms(), m_start))
            qCWarning(lcUI) << "No sound settings program could be started (gnome-control-center, pavucontrol).";
    });
    // Clears the recorder's flag rather than hiding the row, because refresh() would show the row
    // again as long as the flag is set.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_recorder.setMicrophoneDenied(false); });

    // The list compiles only while these signals share one type; a signal with other parameters
    // needs its own connect().
    for (auto signal : {&RecordingController::phaseChanged, &RecordingController::recordingChanged,
                        &RecordingController::microphoneChanged, &RecordingController::callAudioSilentChanged,
                        &RecordingController::listeningNoticeChanged,
                        &RecordingController::transcriptWindowOpenChanged})
        connect(&recorder, signal, this, &RecordingIndicator::refresh);
    // Renaming the page being recorded changes the title in the tooltip and the announcement.
    connect(&model.library(), &LibrarySession::libraryChanged, this, &RecordingIndicator::refresh);
    refresh();
}

// Reads everything afresh from the recorder, so it can be called at any time and in any order of
// signals. The four conditions exclude one another, which leaves at most one row visible.
void RecordingIndicator::refresh()
{
    using Phase = RecordingController::Phase;
    const Phase phase = m_recorder.phase();
    // A refusal counts only while idle; once a recording is starting, its phase takes the row's
    // place.
    const bool denied = phase == Phase::idle && m_recorder.microphoneDenied();
    const bool recording = phase == Phase::recording;
    m_deniedRow->setVisible(denied);
    m_starting->setVisible(phase == Phase::starting);
    m_finishingRow->setVisible(phase == Phase::finishing);
    m_recordingRow->setVisible(recording);
    // With nothing to say the whole indicator hides, not just its rows.
    setVisible(denied || phase != Phase::idle);

    // Stays empty when idle without a refusal. Announcing that empty name resets the stored one,
    // so a second recording into the same page counts as a change and is announced again.
    QString name;
    if (denied) {
        name = RecordingController::microphoneDeniedSentence();
    } else if (phase == Phase::starting) {
        name = RecordingViewTexts::starting();
    } else if (phase == Phase::finishing) {
        name = RecordingViewTexts::finishing();
    } else if (recording) {
        name = RecordingViewTexts::recordingInto(RecordingViews::recordedTitle(m_model, m_recorder));
        m_recordingRow->setToolTip(name);
        m_showTranscript->setVisible(!m_recorder.transcriptWindowOpen());
        m_badge->setVisible(m_recorder.listeningNotice());
        const std::optional<QString> &problem = m_recorder.microphoneProblem();
        // Emptied as well as hidden when there is no problem, so no old sentence lingers in its
        // tooltip or accessible name.
        m_micProblem->setText(problem.value_or(QString()));
        m_micProblem->setVisible(problem.has_value());
        m_callSilent->setVisible(m_recorder.callAudioSilent());
    }
    announce(name);

    // The ticks live as long as the recording row; each starts from the moment the row is built.
    if (recording && !m_timeTick->isActive()) {
        m_timeTick->start();
        m_levelTick->start();
    } else if (!recording) {
        m_timeTick->stop();
        m_levelTick->stop();
    }
    // Called at once rather than left to the first tick, so a new recording doesn't show the
    // previous time for up to a second.
    refreshTime();
    refreshLevels();
}

void RecordingIndicator::refreshTime() { m_time->setText(RecordingController::clock(m_recorder.elapsed())); }

void RecordingIndicator::refreshLevels()
{
    const bool recording = m_recorder.phase() == RecordingController::Phase::recording;
    // Outside a recording the meters get default levels instead of the recorder's, so they don't
    // depend on what it last measured.
    const AudioLevels levels = recording ? m_recorder.levels() : AudioLevels{};
    m_micMeter->setLevel(levels.mic);
    m_callMeter->setLevel(levels.call);
}

void RecordingIndicator::announce(const QString &name)
{
    if (m_announcement == name)
        return;
    // Stored before the event goes out, because a screen reader answers it by asking for the name,
    // and IndicatorAccessible reads this field.
    m_announcement = name;
    // The event lives on the stack, so an announce function may use the pointer only during the
    // call.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    m_announce(&event);
}
