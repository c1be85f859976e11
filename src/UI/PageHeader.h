#pragma once

#include "App/Organize/PageHeaderState.h"

#include <QPlainTextEdit>
#include <QWidget>

class EditorBridge;
class LibraryOperations;
class LibrarySession;
class PageActions;
class WindowState;
class QBoxLayout;
class QLabel;
class QTimer;
class TagEditor;

// The title field: plain text that wraps onto further lines; Return commits instead of breaking the line.
class TitleField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TitleField(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void returnPressed();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// The block above the page: the notebook's colour bar, the editable title, the dates and the tags. A changed
// title is committed when the user presses Return or leaves the field.
// Thread: main thread only. Failure: none of its own (the page actions report a rename or a tag change that
// fails).
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(LibrarySession &library, LibraryOperations &operations, PageActions &actions, WindowState &window,
               EditorBridge *editor, QWidget *parent = nullptr);

    void setPage(const PageInfo &page);
    PageHeaderState &state() { return m_state; }
    TitleField *titleField() const { return m_title; }
    TagEditor *tagEditor() const { return m_tags; }
    QLabel *createdLabel() const { return m_created; }
    QLabel *editedLabel() const { return m_edited; }
    bool isNarrow() const { return m_narrow; }
    // Controls about the page that stand at the end of the title's row (the AI's line and note type), at
    // their natural width; where that would leave the title less than `titleRoom`, they go under it.
    void setTrailing(QWidget *controls);
    bool trailingUnderTitle() const { return m_trailingUnder; }
    static constexpr int titleRoom = 240;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showDraft();
    void applySecondaryColours();
    void refreshDates();
    void refreshColour();
    void arrangeInfo();

    LibrarySession &m_library;
    WindowState &m_window;
    PageHeaderState m_state;
    QWidget *m_bar = nullptr;
    QBoxLayout *m_row = nullptr;
    QBoxLayout *m_column = nullptr;
    QWidget *m_trailing = nullptr;
    bool m_trailingUnder = false;
    TitleField *m_title = nullptr;
    QWidget *m_info = nullptr;
    QWidget *m_dates = nullptr;
    QLabel *m_created = nullptr;
    QLabel *m_edited = nullptr;
    QWidget *m_divider = nullptr;
    TagEditor *m_tags = nullptr;
    QTimer *m_clockTick = nullptr;
    bool m_narrow = false;
    bool m_arranged = false;
};
