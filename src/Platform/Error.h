#pragma once

#include <QString>

#include <exception>

// Base of every error a throwing operation raises: it carries one complete sentence for the user.
// Library code throws; the model's operations catch and hand the sentence to the user.
class VeltError : public std::exception {
public:
    explicit VeltError(QString sentence) : m_sentence(std::move(sentence)), m_utf8(m_sentence.toUtf8()) {}
    const QString &sentence() const noexcept { return m_sentence; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_sentence;
    QByteArray m_utf8;
};
