/*
 * Derives the button's whole look from the recorder's phase and the open page, and sends a click
 * to the recorder. Signals from the recorder, the editor and the library all lead to refresh(),
 * which sets symbol, name, help and enabled state; paintEvent() then draws from those. A click
 * changes nothing here directly: the look follows when the recorder signals.
 */
#include "UI/Recording/RecordButton.h"

#include "AI/Recording/RecordingController.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/Recording/RecordingSymbols.h"
#include "UI/Recording/RecordingViewTexts.h"
#include "UI/Recording/RecordingViews.h"

#include <QPainter>

namespace {
const QColor stopRed(0xe5, 0x39, 0x35);
}

RecordButton::RecordButton(AppModel &model, RecordingController &recorder, QWidget *parent)
    : QAbstractButton(parent), m_model(model), m_recorder(recorder)
{
    setObjectName(QStringLiteral("recordButton"));
    setFixedSize(26, 22);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus); // as the other format buttons: the caret stays in the page
    connect(this, &QAbstractButton::clicked, this, &RecordButton::act);
    connect(&recorder, &RecordingController::phaseChanged, this, &RecordButton::refresh);
    connect(&recorder, &RecordingController::recordingChanged, this, &RecordButton::refresh);
    connect(&model.editor(), &EditorSession::openPageChanged, this, &RecordButton::refresh);
    // The busy help quotes the title of the page being recorded, so it is built again when the
    // library changes.
    connect(&model.library(), &LibrarySession::libraryChanged, this, &RecordButton::refresh);
    // m_symbol is empty until this first call.
    refresh();
}

void RecordButton::refresh()
{
    using Phase = RecordingController::Phase;
    const Phase phase = m_recorder.phase();
    QString help;
    if (RecordingViews::recordingIntoOpenPage(m_model, m_recorder)) {
        m_symbol = QStringLiteral("stop.circle.fill");
        setAccessibleName(RecordingViewTexts::stopRecording());
        help = RecordingViewTexts::stopHelp();
    } else {
        m_symbol = QStringLiteral("record.circle");
        setAccessibleName(RecordingViewTexts::record());
        if (phase == Phase::idle) {
            help = RecordingViewTexts::recordHelp();
        } else {
            QString title = RecordingViews::recordedTitle(m_model, m_recorder);
            // A recorded page without a title to show still gets a readable sentence.
            help = RecordingViewTexts::busyHelp(title.isEmpty() ? RecordingViewTexts::anotherNote() : title);
        }
    }
    setToolTip(help);
    // While the recorder is busy the button stays enabled even with no page open, so that a click
    // can still reach act() and be answered. Only an idle recorder needs an open page.
    setEnabled(phase != Phase::idle || m_model.editor().openPage().has_value());
    update();
}

void RecordButton::act()
{
    // A recording of another page is stopped in the bottom bar, never from this page's button.
    if (m_recorder.phase() != RecordingController::Phase::idle
        && !RecordingViews::recordingIntoOpenPage(m_model, m_recorder))
        m_recorder.explainBusy();
    else
        m_recorder.toggle();
}

void RecordButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        QColor pressed = palette().color(QPalette::WindowText);
        pressed.setAlphaF(0.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pressed);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    QColor colour = palette().color(QPalette::WindowText);
    // Compares with the exact string refresh() stores; the two must change together, or the stop
    // symbol loses its red.
    if (m_symbol == u"stop.circle.fill")
        colour = stopRed;
    else
        colour.setAlphaF(isEnabled() ? 0.75 : 0.3);
    const qreal side = 15;
    // Centres the 15-pixel symbol: in the 26 by 22 button its corner is at 5.5, 3.5.
    RecordingSymbols::paint(painter, m_symbol,
                            QRectF((width() - side) / 2, (height() - side) / 2, side, side), colour);
}
