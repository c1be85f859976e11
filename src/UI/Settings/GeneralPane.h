#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class GeneralSettingsModel;
class QCheckBox;
class QLabel;
class QSlider;

// The General tab: the library folder with "Open Folder" and "Change…", the editor's text size, the tour, the
// meeting offer and the crash-report choice, each applied the moment it changes.
// Thread: main thread only. Failure: a refused folder shows its sentence under the folder's row.
class GeneralPane : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder; nothing when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

    explicit GeneralPane(std::unique_ptr<GeneralSettingsModel> model, QWidget *parent = nullptr);
    ~GeneralPane() override;

    GeneralSettingsModel &model() const { return *m_model; }
    // Tests answer for the dialog.
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // A directories-only chooser that can make new folders, its accept button "Use This Folder".
    static std::optional<QString> chooseFolderWithDialog(QWidget *parent);

private:
    std::unique_ptr<GeneralSettingsModel> m_model;
    FolderChooser m_chooseFolder = &GeneralPane::chooseFolderWithDialog;
    QLabel *m_problem;
    QLabel *m_scaleValue;
    QSlider *m_scale;
    QCheckBox *m_meetings;
};
