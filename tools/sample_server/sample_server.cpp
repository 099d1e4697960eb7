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

#include "fake_backend.h"
#include "json/json.h"

void installSampleServer(FakeBackend &backend, const std::function<void(const std::string &)> &console,
                         const SampleCdnOptions &cdn) {
    installSampleCatalogue(backend, cdn);
    // Favourites, subscriptions, history and comments belong to the account, whichever sign-in's token asks; a
    // request without a token an account holds is a guest's.
    const FakeTokenAccounts accounts = installSampleAccount(backend, console);
    installSampleContent(backend, accounts);
    // Play records (a share, a download) are accepted and shown on the console, so a download's report can be
    // seen while trying the app.
    backend.route("POST", "/api/podcast-management/play-record", [console](const FakeRequest &request) {
        const auto refuse = [](const std::string &message) {
            const qy::ordered_json error = {{"error", {{"code", nullptr}, {"message", message}, {"details", nullptr}}}};
            return FakeResponse{400, error.dump(), "application/json", {}};
        };
        qy::ordered_json body;
        try {
            body = qy::parseJson(request.body);
        } catch (const std::exception &) {
            return refuse("请求体不是JSON");
        }
        if (!body.is_object() || !body.contains("EpisodeId"))
            return refuse("缺少 EpisodeId");
        console("play record: " + body.dump());
        return FakeResponse{200, "", "application/json", {}};
    });
    installSampleHome(backend, accounts);
    installSampleChannels(backend);
    installSampleLivestreams(backend, accounts);
    installSampleProbeEndpoints(backend, console);
    installSampleSettings(backend);
    installSampleMessages(backend, sampleCommentThreads(), accounts);
    installSampleViewers(backend);
}
