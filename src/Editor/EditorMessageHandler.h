#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class EditorController;

// The object the page reaches as "velt" over the web channel. It only forwards, and holds the controller
// weakly so the channel never keeps the controller alive.
class EditorMessageHandler : public QObject {
    Q_OBJECT
public:
    explicit EditorMessageHandler(EditorController *target, QObject *parent = nullptr);

    Q_INVOKABLE void post(const QVariantMap &message);

private:
    QPointer<EditorController> m_target;
};
