#pragma once

#include "Editor/EditorController.h"

#include <QApplication>
#include <QtTest>

// The entry point of a test that makes a real web view: as root the web engine's sandbox can't start,
// without a GPU it draws in software, and the "velt" scheme must exist before the application does.
#define VELT_WEBENGINE_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                                  \
    {                                                                                                                \
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))                                              \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                             \
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))                                               \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");                                     \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                          \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                 \
        EditorController::registerScheme();                                                                          \
        QApplication app(argc, argv);                                                                                \
        TestClass test;                                                                                              \
        return QTest::qExec(&test, argc, argv);                                                                      \
    }
