#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class SearchSettingsModel;

// The Search tab: the two on-device extras, what the index holds, the last attachment pass and the two
// maintenance actions. The counts refresh when the index answers and after every pass.
// Thread: main thread only. Failure: none of its own (no index shows 0 and its buttons do nothing).
class SearchPane : public QWidget {
    Q_OBJECT
public:
    explicit SearchPane(std::unique_ptr<SearchSettingsModel> model, QWidget *parent = nullptr);
    ~SearchPane() override;

private:
    void showCounts();

    std::unique_ptr<SearchSettingsModel> m_model;
    QLabel *m_pages;
    QLabel *m_vectors;
    QLabel *m_lastPass;
};
