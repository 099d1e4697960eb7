#include "sample_server.h"

#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_channels.h"
#include "sample_comment_threads.h"
#include "sample_content.h"
#include "sample_home.h"
#include "sample_livestreams.h"
#include "sample_messages.h"
#include "sample_probe.h"
#include "sample_settings.h"
#include "sample_viewers.h"

void installSampleServer(FakeBackend &backend, const std::function<void(const std::string &)> &console,
                         const SampleCdnOptions &cdn) {
    installSampleCatalogue(backend, cdn);
    installSampleContent(backend);
    installSampleHome(backend);
    installSampleChannels(backend);
    installSampleLivestreams(backend);
    installSampleProbeEndpoints(backend);
    installSampleSettings(backend);
    installSampleMessages(backend, sampleCommentThreads());
    installSampleAccount(backend, console);
    installSampleViewers(backend);
}
