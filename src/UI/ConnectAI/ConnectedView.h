#pragma once

#include <QWidget>

class AISetupController;
class QLabel;
class QPushButton;
class SymbolLine;
class StepBox;
struct ThemePalette;

// The screen once the chosen AI answers: the controller's own words, a notice or warning that came with the
// connection, the offer to clear a key still on the clipboard, and the ways on: another AI, another key, or
// Done (Return), which emits `done`.
// Thread: main thread only. Failure: none; "Clear clipboard" wipes only what the key left there, as the
// controller decides by the clipboard's change count.
class ConnectedView : public QWidget {
    Q_OBJECT
public:
    ConnectedView(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);

    QPushButton *doneButton() const { return m_done; }
    QPushButton *newKeyButton() const { return m_newKey; }
    StepBox *clipboardOffer() const { return m_clipboard; }
    StepBox *noticeBox() const { return m_noticeBox; }
    QString title() const;
    QString detail() const;

Q_SIGNALS:
    void done();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void recolour();

    AISetupController &m_setup;
    const ThemePalette &m_palette;
    QLabel *m_tick;
    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_modelLine;
    StepBox *m_noticeBox;
    QLabel *m_noticeIcon;
    QLabel *m_notice;
    SymbolLine *m_warning;
    StepBox *m_clipboard;
    QLabel *m_clipboardIcon;
    QPushButton *m_clear;
    QPushButton *m_newKey;
    QPushButton *m_done;
};
