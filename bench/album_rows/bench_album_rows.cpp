// Album rows and tiles as the lists show them, drawn offscreen with the sample catalogue's albums and covers
// (served by a fake backend in this process), for looking at them.
//
//   bench_album_rows --gallery DIR   writes, for windows 1280 and 420 px wide:
//                                    DIR/album-rows-<width>.png   the row layout (AlbumItemStyle.list)
//                                    DIR/album-tiles-<width>.png  responsive grid tiles, then grid tiles
//                                    DIR/album-gallery.png        all of them side by side
#include "album_gallery.h"
#include "bench_support.h"
#include "fake_backend.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    runInEventLoop(UserData::getInstance(), 10000);
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--gallery") == 0)
            return AlbumGallery::drawAlbumGallery(QString::fromLocal8Bit(argv[i + 1]), catalogue);
    }
    std::fprintf(stderr, "usage: %s --gallery DIR\n", argv[0]);
    return 2;
}
