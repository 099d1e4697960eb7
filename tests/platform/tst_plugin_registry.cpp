/*
 * Checks how PluginRegistry stores plugins under string keys and finds them again by key or by
 * interface, and how the global registry is set and cleared. The lookup cases fill a registry of
 * their own, which takes ownership of each plugin through a unique_ptr. The last case instead
 * looks at the registry TestEnv sets up, and at the folders its plugins report.
 */
#include "fake_plugins.h"
#include "test_env.h"

#include "interfaces/connectivity.h"
#include "interfaces/package_info.h"
#include "plugin_registry.h"

#include <QtTest>

class TestPluginRegistry : public QObject {
    Q_OBJECT
private slots:
    void keepsRegistrationOrder() {
        PluginRegistry registry;
        // The keys are out of alphabetical order on purpose: a registry that sorted them would
        // return AlphaPlugin first and fail.
        const QStringList keys{"ZetaPlugin", "AlphaPlugin", "MidPlugin"};
        for (const QString &key : keys)
            registry.registerPlugin(key, std::make_unique<QObject>());
        QCOMPARE(registry.keys(), keys);
    }

    void refusesDuplicateKey() {
        PluginRegistry registry;
        registry.registerPlugin("FakeConnectivity", std::make_unique<FakeConnectivity>());
        auto *first = registry.plugin("FakeConnectivity");
        QVERIFY_THROWS_EXCEPTION(PluginRegistryError,
                                 registry.registerPlugin("FakeConnectivity", std::make_unique<FakeConnectivity>()));
        QCOMPARE(registry.keys().size(), 1);
        // The same pointer as before shows that the refused call did not replace the plugin
        // already held.
        QCOMPARE(registry.plugin("FakeConnectivity"), first);
    }

    void findsPluginByInterface() {
        PluginRegistry registry;
        registry.registerPlugin("Other", std::make_unique<QObject>());
        auto connectivity = std::make_unique<FakeConnectivity>();
        // Taken before the move, which leaves the unique_ptr null.
        auto *expected = connectivity.get();
        registry.registerPlugin("FakeConnectivity", std::move(connectivity));
        // The cast gives the address of the interface part, which may differ from that of the
        // whole object. "Other" is registered first, so the lookup has to pass over a plugin
        // without the interface.
        QCOMPARE(&registry.get<IConnectivity>(), static_cast<IConnectivity *>(expected));
        QCOMPARE(registry.find<IPackageInfo>(), nullptr);
    }

    void missingPluginIsAClearError() {
        PluginRegistry registry;
        try {
            registry.get<IPackageInfo>();
            QFAIL("lookup of a missing plugin succeeded");
        } catch (const PluginRegistryError &error) {
            // The message has to name the interface that was asked for.
            QVERIFY2(QString::fromUtf8(error.what()).contains("IPackageInfo"), error.what());
        }
    }

    // The inner block destroys the registry while it is still the global one. Nothing resets the
    // global by hand, so the destruction itself must clear it.
    void globalRegistryFollowsItsOwner() {
        {
            PluginRegistry registry;
            PluginRegistry::setGlobal(&registry);
            QCOMPARE(&PluginRegistry::global(), &registry);
        }
        QVERIFY(!PluginRegistry::hasGlobal());
        QVERIFY_THROWS_EXCEPTION(PluginRegistryError, PluginRegistry::global());
    }

    void testEnvProvidesWorkingDirectories() {
        TestEnv env;
        auto &dirs = env.registry().get<IStandardDirectories>();
        const QString tmp = dirs.temporaryPath();
        QVERIFY(tmp.startsWith(env.home()));
        QVERIFY(QFileInfo(tmp).isDir());
        // None of the masked bits may be set: mode 0700 leaves nothing, while 0755 would leave
        // ReadOther and ReadGroup.
        QCOMPARE(QFileInfo(tmp).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                 QFile::Permissions());
        QVERIFY(dirs.applicationSupportPath().startsWith(env.home()));
        QVERIFY(dirs.documentsPath().startsWith(env.home()));
        QVERIFY(dirs.cachePath().startsWith(env.home()));
        QVERIFY(!env.registry().get<IPackageInfo>().packageInfo().version.isEmpty());
    }
};

QY_TEST_MAIN(TestPluginRegistry)
#include "tst_plugin_registry.moc"
