/*
 * Loads the user's podcast subscriptions with a single GET and reads the answer as a paged list. A
 * failed answer becomes an exception, so callers get either a list or a throw, and failures are
 * logged on the way out.
 */
#include "subscription_repository.h"

#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/repository_errors.h"
#include "repository/repository_support.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <exception>

const QString SubscriptionRepository::mySubscriptionsPath = QStringLiteral("/api/subscription/flutter/mine");

QCoro::Task<QList<SubPodcastBean>> SubscriptionRepository::queryMySubscriptionList(qy::ordered_json query) {
    try {
        const NetResult answer = co_await AppNet::instance().get(mySubscriptionsPath, {}, query);
        if (answer.isFailure())
            throw RequestFailedError(answer.failure());
        co_return RepositorySupport::readPagedList<SubPodcastBean>(answer, query);
    } catch (const HttpClientError &error) {
        AppUtils::instance().printErrByRepository(QStringLiteral("SubscriptionRepository"),
                                                  QStringLiteral("queryMySubscriptionList"), error);
        // The bare throw passes on the same exception object, so callers can still distinguish
        // failures by type after logging.
        throw;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("SubscriptionRepository queryMySubscriptionList error: ") +
                   QString::fromUtf8(error.what()));
        throw;
    }
}
