#pragma once

#include <QObject>
#include <QString>

#include <functional>

class IMpvBackend;

// The library that holds the players on libmpv, beside the program. libmpv brings most of the shared libraries
// that a process of ours loads, and loading and relocating them took about a third of every start: so the library
// is loaded on first use, or ahead of it on a pool thread once the first screen is up. It stays loaded for the
// life of the process.
class MpvModule {
public:
    static constexpr const char *kLibraryName = "libqy_mpv_players.so";
    static QString defaultPath();
    static QString path();
    // Another file in its place, for tests; only before the library is first used.
    static void setPath(const QString &path);

    // Loads the library and everything it needs on a pool thread, relocations included, so that backend() finds
    // them in place; then runs done on the main thread, unless the context is gone by then. done runs whether the
    // loading worked or not (backend() tells); once the library is in, at once.
    static void preload(QObject *context, std::function<void()> done);
    // The players, loading the library now when it is not loaded (after a preload under way, if one is).
    // Throws std::runtime_error when it cannot be loaded.
    static IMpvBackend &backend();
    // Whether backend() has succeeded in this process.
    static bool isLoaded();
};
