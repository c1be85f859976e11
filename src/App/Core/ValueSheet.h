#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SheetHost;

// A sheet that stands for a value a controller holds (an event being edited, a draft): the sheet is requested
// while the value is set, a value of another identity (its page and key, its draft id) replaces the sheet
// with a new one, and the sheet going away by any means (closed, or displaced by another of the
// application's sheets) clears the value, so the same value never comes back by itself.
// Thread: main thread only. Failure: none.
class ValueSheet : public QObject {
    Q_OBJECT
public:
    struct Value {
        // The identity of the value now set, or none while there is none.
        std::function<std::optional<QString>()> identity;
        // Forgets the value.
        std::function<void()> clear;
    };

    ValueSheet(SheetHost &sheets, QString sheetID, Value value, QObject *parent = nullptr);

    // The owner calls this after every change of the value.
    void follow();

private:
    void requestChanged(const QString &sheetID);

    SheetHost &m_sheets;
    QString m_sheetID;
    Value m_value;
    std::optional<QString> m_shownIdentity;
    bool m_replacing = false;
};
