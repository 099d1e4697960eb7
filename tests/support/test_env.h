#pragma once

#include "engine_application.h"
#include "plugin_registry.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

class FakeConnectivity;
class IPreferencesStore;
class ISecretStore;
class RecordingToast;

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
    RecordingToast &toasts() { return *_toasts; }
    QString home() const { return _home.path(); }

    // A fresh registry with new plugin instances over the same home, as after a restart;
    // the preferences are opened anew by the next UserData::getInstance().
    void reopenStores();

    // Stores that this and later reopenStores() register in place of the standard ones (the
    // file-backed preferences, the secret store on its owner-only file); null restores those.
    using PreferencesFactory = std::function<std::unique_ptr<IPreferencesStore>()>;
    using SecretsFactory = std::function<std::unique_ptr<ISecretStore>()>;
    void setStoreFactories(PreferencesFactory preferences, SecretsFactory secrets);

    // The preferences file of the registered store, and a way to lay it down by hand (as an
    // older run, a crash or another program would have left it). Returns false when it cannot.
    QString preferencesFilePath() const;
    bool writePreferencesFile(const QByteArray &content) const;

    // Lines printed through the debug-print function, and lines the platform layer logged
    // through Qt's "qy.*" categories, since the last clear.
    QStringList logLines() const;
    QStringList logLinesStartingWith(const QString &prefix) const;
    QStringList logLinesContaining(const QString &text) const;
    void clearLog();

private:
    QTemporaryDir _home;
    std::unique_ptr<PluginRegistry> _registry;
    FakeConnectivity *_connectivity = nullptr;
    RecordingToast *_toasts = nullptr;
    // The variables this environment overrides, as they were, for the destructor to put back.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> _savedVariables;
    PreferencesFactory _preferencesFactory;
    SecretsFactory _secretsFactory;
};

// The files that a damaged stored file at path was moved aside to ("<name>.corrupt-<time>").
QStringList movedAsideFiles(const QString &path);

// A text of the fake backend's (UTF-8) as Qt text.
inline QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// Runs the event loop until the task completes and returns its result, rethrowing its exception.
// A task that does not complete within the bound fails loudly instead of hanging the suite.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    bool done = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result = true;
            } else {
                result = co_await std::move(inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner(std::move(task));
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done) {
        if (elapsed.elapsed() > timeoutMs)
            throw std::runtime_error("task did not complete in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs one test class as a whole program would: the engine's application object, whose notify()
// routes exceptions out of event handlers to the guarded context, then every test function.
#define QY_RUN_TEST_CLASS(TestObject, argc, argv)                                                                      \
    [&] {                                                                                                              \
        EngineApplication app(argc, argv);                                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }()

// A test's entry point, like QTEST_MAIN but with the engine's application object. In a program that holds
// many test files, each file's class registers under the file's name instead, and the program runs the one
// named on its command line (tests/support/test_group_main.cpp).
#ifdef QY_TEST_GROUP
using QyTestRunner = int (*)(int argc, char *argv[]);
bool qyRegisterTest(const char *sourceFile, QyTestRunner run);
#define QY_TEST_MAIN(TestObject)                                                                                       \
    [[maybe_unused]] static const bool qyRegistered##TestObject =                                                      \
        qyRegisterTest(__FILE__, [](int argc, char *argv[]) { return QY_RUN_TEST_CLASS(TestObject, argc, argv); });
#else
#define QY_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char *argv[]) {                                                                                 \
        return QY_RUN_TEST_CLASS(TestObject, argc, argv);                                                              \
    }
#endif
