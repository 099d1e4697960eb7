#pragma once

#include "engine_application.h"
#include "plugin_registry.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class FakeConnectivity;

// What every test stands on: a temporary home (standard paths in test mode, HOME, XDG folders
// and TMPDIR inside a fresh folder), a fresh plugin registry with real plugins where they run
// here and fakes where they cannot, the guarded context installed, the app clock and random
// source reset, and the debug output captured.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;

    PluginRegistry &registry() { return *_registry; }
    FakeConnectivity &connectivity() { return *_connectivity; }
    QString home() const { return _home.path(); }

    // Lines printed through the debug-print function since the last clear.
    QStringList logLines() const;
    QStringList logLinesStartingWith(const QString &prefix) const;
    void clearLog();

private:
    QTemporaryDir _home;
    std::unique_ptr<PluginRegistry> _registry;
    FakeConnectivity *_connectivity = nullptr;
};

// Like QTEST_MAIN, but with the engine's application object, whose notify() routes exceptions
// out of event handlers to the guarded context.
#define QY_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char *argv[]) {                                                                                 \
        EngineApplication app(argc, argv);                                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
