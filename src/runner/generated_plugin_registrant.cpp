/*
 * Fills the registry with one default-constructed object of each listed plugin and hands over its
 * ownership. The key is the class name from Qt's meta-object, and the main window finds the
 * connectivity plugin by that same name, so both sides follow a renamed class.
 */
#include "generated_plugin_registrant.h"

#include "plugin_registry.h"
#include "plugins/app_lifecycle/app_lifecycle_plugin.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_session/audio_session_plugin.h"
#include "plugins/camera_scanner/camera_scanner_plugin.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/image_picker/image_picker_plugin.h"
#include "plugins/media_session/media_session_plugin.h"
#include "plugins/package_info/package_info_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/photo_gallery/photo_gallery_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/share_sheet/share_sheet_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/toast/toast_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/video_player/video_player_plugin.h"
#include "plugins/web_view/web_view_plugin.h"

#include <memory>

namespace {
// Plugin needs its own Q_OBJECT: without it staticMetaObject is the base class's, and the plugin
// would be registered under the base's name. It must also be constructible without arguments.
template <class Plugin> void add(PluginRegistry &registry) {
    registry.registerPlugin(QString::fromLatin1(Plugin::staticMetaObject.className()), std::make_unique<Plugin>());
}
} // namespace

// The constructors all run here, while the main window is being set up and before it is shown.
// Slow work in one of them delays the first screen, so it belongs in a later call.
void RegisterGeneratedPlugins(PluginRegistry &registry) {
    add<MediaSessionPlugin>(registry);
    add<AudioSessionPlugin>(registry);
    add<ConnectivityPlugin>(registry);
    add<ImagePickerPlugin>(registry);
    add<AudioPlayerPlugin>(registry);
    add<CameraScannerPlugin>(registry);
    add<PackageInfoPlugin>(registry);
    add<PathProviderPlugin>(registry);
    add<ShareSheetPlugin>(registry);
    add<SharedPreferencesPlugin>(registry);
    add<UrlLauncherPlugin>(registry);
    add<VideoPlayerPlugin>(registry);
    // Its engine library loads only when the first view is made.
    add<WebViewPlugin>(registry);
    add<SecureStoragePlugin>(registry);
    add<ToastPlugin>(registry);
    add<ClipboardPlugin>(registry);
    add<AppLifecyclePlugin>(registry);
    add<PhotoGalleryPlugin>(registry);
}
