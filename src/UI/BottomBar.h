#pragma once

#include <QWidget>

class SheetHost;
class QPushButton;

// The thin strip under the columns: the recorder's status on the left (its place stays empty until
// recording exists) and the feedback button on the right. Main thread only; it fails nothing.
class BottomBar : public QWidget {
    Q_OBJECT
public:
    BottomBar(SheetHost &sheets, QWidget *parent = nullptr);

    QPushButton *feedbackButton() const { return m_feedback; }
    // Where the recording indicator goes.
    QWidget *recordingPlace() const { return m_recording; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_recording = nullptr;
    QPushButton *m_feedback = nullptr;
};
