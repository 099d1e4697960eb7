/*
 * Uploads one local file through AppNet::postFile and reads the answer as a SourceResultBean, with
 * an optional loading box up meanwhile. An answer without a usable record and an HttpClientError
 * both end as a default-constructed bean, so callers must look into the bean to learn whether the
 * upload worked.
 */
#include "resource_repository.h"

#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/repository_support.h"

const QString ResourceRepository::uploadPath = QStringLiteral("/api/podcast-management/resource/create-app-resource");

namespace {
// Takes the path by value, so the coroutine frame owns it across the await.
QCoro::Task<SourceResultBean> upload(QString filePath) {
    const NetResult answer = co_await AppNet::instance().postFile(filePath);
    co_return RepositorySupport::readRecord<SourceResultBean>(answer).value_or(SourceResultBean{});
}
} // namespace

QCoro::Task<SourceResultBean> ResourceRepository::uploadFileToService(QWidget *context, QString filePath,
                                                                      bool showGlobalLoader) {
    // Pictures may go out over a slow uplink: the box stays for up to two minutes.
    LoaderGuard loader(context, showGlobalLoader, QStringLiteral("正在处理，请稍候..."), 120);
    co_return co_await RepositorySupport::orFailureValue<SourceResultBean>(
        QStringLiteral("ResourceRepository"), QStringLiteral("uploadFileToService"), upload(std::move(filePath)), {});
}
