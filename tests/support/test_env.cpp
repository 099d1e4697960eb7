/*
 * Builds the isolated surroundings of a test case and takes them down again. The constructor
 * points the environment variables into a temporary folder, then has reopenStores() drop the app's
 * singletons and fill a new plugin registry, and last redirects the log output. Captured lines and
 * the earlier message handler are shared by the whole process, so environments follow one another
 * and do not overlap. The destructor puts the handler and the variables back and withdraws the
 * global registry before the members go.
 */
#include "test_env.h"

#include "db/database_helper.h"
#include "db/user_data.h"
#include "fake_audio_player.h"
#include "fake_plugins.h"
#include "net/app_net.h"
#include "plugins/package_info/package_info_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "route/app_router.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/livestream_heartbeat_service.h"
#include "service/vexo_service_io.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {
// Outlives each environment, which is why the constructor clears it.
QStringList &capturedLines() {
    static QStringList lines;
    return lines;
}

QtMessageHandler &previousMessageHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The platform layer logs through Qt's categories; its lines are captured beside the app's.
void captureCategoryMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // A category may be null. Comparing three characters takes "qy.net" and leaves "qt.network"
    // out.
    if (context.category && qstrncmp(context.category, "qy.", 3) == 0)
        capturedLines() << message;
    // Each message goes on to the earlier handler, captured or not, so the usual output stays
    // complete.
    if (const QtMessageHandler previous = previousMessageHandler())
        previous(type, context, message);
}
} // namespace

TestEnv::TestEnv() {
    if (!_home.isValid())
        qFatal("cannot create a temporary home");
    const QDir home(_home.path());
    // Recorded before the first qputenv below. An unset variable is kept as nullopt, apart from
    // one set to an empty value, so that the destructor can tell whether to unset or to restore.
    for (const char *name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        _savedVariables.emplace_back(name,
                                     qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    for (const char *sub : {"home", "tmp", "xdg-config", "xdg-data", "xdg-cache", "xdg-runtime"})
        home.mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("xdg-data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("xdg-cache")).toUtf8());
    // The XDG rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(home.filePath(QStringLiteral("xdg-runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("xdg-runtime")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    // Application data paths contain this name, so it is settled before the stores are opened; a
    // name the program already has is kept.
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));

    reopenStores();

    AppClock::instance().reset();
    // A fixed seed gives each case the same sequence on every run.
    AppRandom::instance().seed(12345);
    // Each case may build the root view anew.
    AppRouter::resetForTests();
    LivestreamHeartbeatService::instance().resetForTests();
    GuardedContext::install();
    clearLog();
    // The handler returned here is both the one that messages are forwarded to and the one the
    // destructor reinstalls.
    previousMessageHandler() = qInstallMessageHandler(captureCategoryMessages);
    debugPrintFunction() = [](const QString &message, std::optional<int>) {
        capturedLines() << message;
        // Still shown, so a failing test's output tells what happened.
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    };
}

// Singletons are reset first, while the plugins they may have used still exist, because assigning
// _registry destroys the old registry. References taken earlier from registry(), connectivity() or
// toasts() are no longer valid afterwards. The temporary home is left alone, so files written
// before can be read again.
void TestEnv::reopenStores() {
    UserData::resetForTests();
    DatabaseHelper::instance().close();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();
    VexoService::resetForTests();
    AudioPlayerService::resetForTests();
    _registry = std::make_unique<PluginRegistry>();
    auto connectivity = std::make_unique<FakeConnectivity>();
    // The plain pointer is taken before the move hands the plugin to the registry; it serves
    // connectivity() until the next reopen.
    _connectivity = connectivity.get();
    _registry->registerPlugin(QStringLiteral("FakeConnectivity"), std::move(connectivity));
    _registry->registerPlugin(QStringLiteral("PackageInfoPlugin"), std::make_unique<PackageInfoPlugin>());
    _registry->registerPlugin(QStringLiteral("PathProviderPlugin"), std::make_unique<PathProviderPlugin>());
    // The factory runs at each reopen, so whatever a substitute store should remember across one
    // has to live outside the store.
    if (_preferencesFactory)
        _registry->registerPlugin(QStringLiteral("SharedPreferencesPlugin"), _preferencesFactory());
    else
        _registry->registerPlugin(QStringLiteral("SharedPreferencesPlugin"),
                                  std::make_unique<SharedPreferencesPlugin>());
    auto toasts = std::make_unique<RecordingToast>();
    _toasts = toasts.get();
    _registry->registerPlugin(QStringLiteral("RecordingToast"), std::move(toasts));
    // Start-up creates the playback engine; tests that play register a player of their own choice.
    _registry->registerPlugin(QStringLiteral("FakeAudioPlayerFactory"), std::make_unique<FakeAudioPlayerFactory>());
    // No secret service runs under test: the owner-only file is the store.
    if (_secretsFactory)
        _registry->registerPlugin(QStringLiteral("SecureStoragePlugin"), _secretsFactory());
    else
        _registry->registerPlugin(QStringLiteral("SecureStoragePlugin"),
                                  std::make_unique<SecureStoragePlugin>(SecureStoragePlugin::Backend::fileOnly));
    // Comes last, so that lookups through the global registry find the full set of plugins.
    PluginRegistry::setGlobal(_registry.get());
}

// Reopens at once, so the change also replaces the stores in use. Either factory may be null by
// itself, which brings back the standard store for that one only.
void TestEnv::setStoreFactories(PreferencesFactory preferences, SecretsFactory secrets) {
    _preferencesFactory = std::move(preferences);
    _secretsFactory = std::move(secrets);
    reopenStores();
}

// The global pointer is cleared here, before the registry is destroyed with the members. _home is
// declared first and so goes last, which keeps the folder in place while the plugins are
// destroyed.
TestEnv::~TestEnv() {
    qInstallMessageHandler(previousMessageHandler());
    UserData::resetForTests();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();
    VexoService::resetForTests();
    AudioPlayerService::resetForTests();
    debugPrintFunction() = nullptr;
    PluginRegistry::setGlobal(nullptr);
    AppClock::instance().reset();
    // The next environment's home must not be made inside this one's, which is about to go.
    for (const auto &[name, value] : _savedVariables) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QStringList TestEnv::logLines() const {
    return capturedLines();
}

QStringList TestEnv::logLinesStartingWith(const QString &prefix) const {
    QStringList result;
    for (const QString &line : capturedLines()) {
        if (line.startsWith(prefix))
            result << line;
    }
    return result;
}

QStringList TestEnv::logLinesContaining(const QString &text) const {
    QStringList result;
    for (const QString &line : capturedLines()) {
        if (line.contains(text))
            result << line;
    }
    return result;
}

// The file name becomes part of a wildcard pattern: "a.json" finds "a.json.corrupt-17" but not
// "a.json" itself. Characters such as * or [ in the name would act as wildcards too. Without a
// match the list is empty.
QStringList movedAsideFiles(const QString &path) {
    const QFileInfo info(path);
    QStringList result;
    for (const QString &name : info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files))
        result << info.dir().filePath(name);
    return result;
}

void TestEnv::clearLog() {
    capturedLines().clear();
}

// A store from a factory is registered under the same name, so the cast decides: one of another
// class gives an empty path.
QString TestEnv::preferencesFilePath() const {
    const auto *store =
        qobject_cast<SharedPreferencesPlugin *>(_registry->plugin(QStringLiteral("SharedPreferencesPlugin")));
    return store ? store->filePath() : QString();
}

// Replaces the whole content. With an empty path the open fails and the result is false. A store
// that has already read its file may not notice the change, so reopenStores() afterwards is the
// way to have it read anew.
bool TestEnv::writePreferencesFile(const QByteArray &content) const {
    const QString path = preferencesFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
