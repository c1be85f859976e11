#pragma once

#include <QAbstractButton>

class AppModel;
class RecordingController;

// The format bar's record button: records the meeting into the open page, stops that recording, or, while the
// recorder is busy with something else, has the recorder say why it can't. Its symbol, name and help follow
// the recorder's phase and the open page; the menu command holds its shortcut.
// Thread: main thread only. Failure: none of its own.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    RecordButton(AppModel &model, RecordingController &recorder, QWidget *parent = nullptr);

    // "record.circle" or "stop.circle.fill".
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {26, 22}; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void act();

    AppModel &m_model;
    RecordingController &m_recorder;
    QString m_symbol;
};
