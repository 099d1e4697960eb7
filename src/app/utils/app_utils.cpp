#include "app_utils.h"

#include "interfaces/toast.h"
#include "net/http_client_error.h"
#include "plugin_registry.h"
#include "utils/log_utils.h"

AppUtils &AppUtils::instance() {
    static AppUtils utils;
    return utils;
}

void AppUtils::showToast(const QString &text) {
    if (!PluginRegistry::hasGlobal())
        return;
    if (auto *toast = PluginRegistry::global().find<IToast>())
        toast->showToast(text, ToastStyle{});
}

QString AppUtils::netErrMsg(const HttpClientError &error) {
    if (error.isConnectionError())
        return QStringLiteral("网络未连接，请检查 Wi-Fi 或移动数据");
    const auto &response = error.response();
    if (!response)
        return error.message().isEmpty() ? QString() : QStringLiteral("网络异常，稍后再试");
    if (!response->hasBody)
        return QStringLiteral("请求失败：未知错误");
    const auto &body = response->body;
    if (body.is_object()) {
        const auto errorEntry = body.find("error");
        if (errorEntry != body.end() && errorEntry->is_object()) {
            const auto message = errorEntry->find("message");
            if (message != errorEntry->end() && message->is_string())
                return QString::fromStdString(message->get<std::string>());
        }
    }
    return QStringLiteral("网络异常，稍后再试");
}

void AppUtils::showNetErrMsg(const HttpClientError &error) {
    showToast(netErrMsg(error));
}

void AppUtils::printErrByRepository(const QString &repository, const QString &method, const HttpClientError &error) {
    debugPrint(repository + QStringLiteral("  ->  ") + method + QLatin1Char(':') + error.message());
    showNetErrMsg(error);
}
