/*
 * Picks the probe targets from the sample catalogue when the routes are installed, then serves
 * them as configuration and turns incoming reports and funnel steps into console lines. The target
 * paths stay fixed from then on, while the base in front of them is read for each request. Both
 * POST handlers print through one shared, locked function and answer 200 whatever they were sent.
 * The configuration handler holds a reference to the backend, which must therefore outlive it.
 */
#include "sample_probe.h"

#include "fake_backend.h"
#include "sample_catalogue.h"

#include "json/json.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
using Json = qy::ordered_json;

// Paths (under the server root) of catalogue files in the given CDN folder, in catalogue order.
std::vector<std::string> cataloguePaths(const std::string &folder) {
    const std::string marker = "/cdn/" + folder + "/";
    std::vector<std::string> paths;
    for (const Json *list : {&sampleCatalogue().episodes, &sampleCatalogue().podcasts}) {
        for (const Json &record : *list) {
            // A record without a string here is skipped; get_ref below would throw on another
            // type.
            const auto url = record.find("fullUrl");
            if (url == record.end() || !url->is_string())
                continue;
            const std::string &text = url->get_ref<const std::string &>();
            if (const auto at = text.find(marker); at != std::string::npos)
                paths.push_back(text.substr(at));
        }
    }
    return paths;
}

Json target(const std::string &key, const std::string &url, int role, long long expectedBytes) {
    return {{"key", key}, {"url", url}, {"apex", "sample.local"}, {"role", role}, {"expectedBytes", expectedBytes}};
}
} // namespace

void installSampleProbeEndpoints(FakeBackend &backend, const std::function<void(const std::string &)> &console) {
    // Handlers run on several server threads; one line at a time reaches the console.
    auto show = [console, printing = std::make_shared<std::mutex>()](const std::string &line) {
        // Each handler has its own copy of this lambda, so the mutex sits behind a shared pointer
        // for the copies to lock the same one.
        const std::lock_guard<std::mutex> lock(*printing);
        console(line);
    };
    const std::vector<std::string> audio = cataloguePaths("podcast");
    // The control and two subjects; each fetches a slice, as a real probe of a media host would.
    const std::string control = audio.empty() ? "/health" : audio.front();
    // A short catalogue repeats the control: with one file all three targets share its path, and
    // with none they all point at "/health".
    const std::string subjectA = audio.size() > 1 ? audio[1] : control;
    const std::string subjectB = audio.size() > 2 ? audio[2] : control;

    // Built per request: the port is known only once the server listens.
    backend.route("GET", "/api/podcast-management/cdn-probe/config",
                  [&backend, control, subjectA, subjectB](const FakeRequest &) {
                      const std::string base = backend.baseUrl();
                      const Json config = {
                          {"enabled", true},
                          {"configVersion", "sample-probe-1"},
                          {"sampleRate", 1.0},
                          {"dailyCap", 20},
                          {"targets",
                           {target("self", base + control, 2, 65536), target("subject-a", base + subjectA, 1, 65536),
                            target("subject-b", base + subjectB, 1, 0)}}};
                      return FakeResponse{200, config.dump(), "application/json", {}};
                  });

    backend.route("POST", "/api/podcast-management/cdn-probe/report", [show](const FakeRequest &request) {
        std::string batchId = "?";
        std::size_t samples = 0;
        // A body that fails to parse is shown as "<unreadable>" with 0 samples; one that parses
        // but lacks a field keeps "?" or 0 for it.
        try {
            const Json batch = qy::parseJson(request.body);
            if (batch.is_object()) {
                if (const auto id = batch.find("batchId"); id != batch.end() && id->is_string())
                    batchId = id->get<std::string>();
                if (const auto list = batch.find("samples"); list != batch.end() && list->is_array())
                    samples = list->size();
            }
        } catch (const std::exception &) {
            batchId = "<unreadable>";
        }
        show("probe report: batch " + batchId + ", " + std::to_string(samples) + " samples");
        return FakeResponse{200, "{}", "application/json", {}};
    });

    backend.route("POST", "/api/podcast-management/cdn-probe/funnel", [show](const FakeRequest &request) {
        show("install funnel: " + request.queryParam("step"));
        return FakeResponse{200, "{}", "application/json", {}};
    });
}
