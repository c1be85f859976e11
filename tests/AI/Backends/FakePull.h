#pragma once

#include "AI/Backends/OllamaUpgrade.h"

#include <QPromise>

#include <memory>
#include <stdexcept>
#include <thread>

// The pull endpoint as the upgrade sees it: every request is kept, and the test decides which lines come
// back, from which thread, and how the transfer ends.
class FakePull {
public:
    OllamaUpgrade::StreamLines streamer()
    {
        return [this](const HTTPRequest &request, OllamaUpgrade::LineHandler onLine) {
            requests << request;
            m_onLine = std::move(onLine);
            m_promise = std::make_shared<QPromise<int>>();
            m_promise->start();
            return m_promise->future();
        };
    }

    void lines(const QList<QByteArray> &lines)
    {
        for (const QByteArray &line : lines)
            m_onLine(line);
    }
    // Delivers the lines on a thread of their own, as a transport does.
    void linesFromAnotherThread(const QList<QByteArray> &lines)
    {
        std::thread([&] { this->lines(lines); }).join();
    }
    void end(int status)
    {
        m_promise->addResult(status);
        m_promise->finish();
    }
    void drop()
    {
        m_promise->setException(std::make_exception_ptr(std::runtime_error("connection reset")));
        m_promise->finish();
    }

    QList<HTTPRequest> requests;

private:
    OllamaUpgrade::LineHandler m_onLine;
    std::shared_ptr<QPromise<int>> m_promise;
};
