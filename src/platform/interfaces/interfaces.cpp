// Out-of-line destructors give each interface one home for its vtable and type information,
// so lookups by interface work across the shared libraries.
#include "app_lifecycle.h"
#include "connectivity.h"
#include "package_info.h"
#include "preferences_store.h"
#include "secret_store.h"
#include "standard_directories.h"
#include "toast.h"

// Besides the destructors, turns connectivity results and lifecycle states into fixed lower-case
// names through two toString overloads, which share no state and can be called in any order.
IStandardDirectories::~IStandardDirectories() = default;
IPackageInfo::~IPackageInfo() = default;
IConnectivity::~IConnectivity() = default;
IPreferencesStore::~IPreferencesStore() = default;
ISecretStore::~ISecretStore() = default;
IToast::~IToast() = default;
IAppLifecycle::~IAppLifecycle() = default;

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// ConnectivityResult gains one.
QString toString(ConnectivityResult result) {
    switch (result) {
    case ConnectivityResult::none:
        return QStringLiteral("none");
    case ConnectivityResult::wifi:
        return QStringLiteral("wifi");
    case ConnectivityResult::ethernet:
        return QStringLiteral("ethernet");
    case ConnectivityResult::mobile:
        return QStringLiteral("mobile");
    case ConnectivityResult::vpn:
        return QStringLiteral("vpn");
    case ConnectivityResult::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectivityResult::other:
        return QStringLiteral("other");
    }
    // Reached only by a value that matches no case, such as an out-of-range integer cast to the
    // enum; the text is then the same as for ConnectivityResult::other, so a caller cannot tell
    // the two apart.
    return QStringLiteral("other");
}

QString toString(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("paused");
    case AppLifecycleState::detached:
        return QStringLiteral("detached");
    }
    // A state without a case reads as "inactive" rather than "resumed", so it is not mistaken for
    // the foreground state.
    return QStringLiteral("inactive");
}
