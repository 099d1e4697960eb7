/*
 * Registers a guest device with a single POST and hands back a bean built from the answer's "id"
 * alone. registerDevice does the request and the reading; the public method wraps it in
 * orFailureValue, with the same empty bean for errors as for unusable answers, so callers have one
 * failure form to test.
 */
#include "me_repository.h"

#include "bean/json_reader.h"
#include "net/app_net.h"
#include "repository/repository_support.h"

using qy::ordered_json;

const QString MeRepository::devicePath = QStringLiteral("/api/podcast-management/device");

namespace {
QCoro::Task<DefUserBean> registerDevice(ordered_json body) {
    const NetResult answer = co_await AppNet::instance().post(MeRepository::devicePath, std::move(body));
    if (answer.isFailure() || !answer.body().is_object())
        co_return DefUserBean{};
    const JsonReader r(answer.body(), "DefUserBean");
    co_return DefUserBean{r.text("id")};
}
} // namespace

QCoro::Task<DefUserBean> MeRepository::createDefUserIdByNoLogin(ordered_json body) {
    co_return co_await RepositorySupport::orFailureValue<DefUserBean>(QStringLiteral("MeRepository"),
                                                                      QStringLiteral("createDefUserIdByNoLogin"),
                                                                      registerDevice(std::move(body)), DefUserBean{});
}
