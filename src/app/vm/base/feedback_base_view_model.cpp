#include "feedback_base_view_model.h"

#include "bean/source_result_bean.h"
#include "dialog/global_loader.h"
#include "navigate/navigate_utils.h"
#include "repository/resource_repository.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"
#include "utils/login_check_utils.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {
const QString kSubmittingMessage = QStringLiteral("正在提交反馈...");
// Pictures may go out over a slow uplink: the box stays for up to two minutes per step.
constexpr int kOverlaySeconds = 120;

// A plain error whose text is "Exception: " followed by its message.
class PlainException : public std::runtime_error {
public:
    explicit PlainException(const QString &message)
        : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()) {}
};

// Hides the overlay once, on whichever path the submission leaves by.
class OverlayScope {
public:
    OverlayScope(QWidget *context, const QString &message) { show(context, message); }
    ~OverlayScope() { hide(); }
    OverlayScope(const OverlayScope &) = delete;
    OverlayScope &operator=(const OverlayScope &) = delete;

    void show(QWidget *context, const QString &message) {
        GlobalLoader::instance().show(context, message, kOverlaySeconds);
        _shown = true;
    }
    void hide() {
        if (std::exchange(_shown, false))
            GlobalLoader::instance().hide();
    }

private:
    bool _shown = false;
};
} // namespace

void FeedbackBaseViewModel::addPicPathToList(const QString &path) {
    // Without the add slot the form already holds all the pictures it may.
    if (path.isEmpty() || _picPathList.isEmpty() || !_picPathList.last().isEmpty())
        return;
    _picPathList.prepend(path);
    if (_picPathList.size() > kMaxPictures && _picPathList.last().isEmpty())
        _picPathList.removeLast();
    emit changed();
}

void FeedbackBaseViewModel::deletePic(const QString &path) {
    _picPathList.removeOne(path);
    if (_picPathList.size() <= kMaxPictures && (_picPathList.isEmpty() || !_picPathList.last().isEmpty()))
        _picPathList.append(QString());
    emit changed();
}

bool FeedbackBaseViewModel::hasUnsavedContent() const {
    return !description.isEmpty() ||
           std::any_of(_picPathList.cbegin(), _picPathList.cend(), [](const QString &path) { return !path.isEmpty(); });
}

void FeedbackBaseViewModel::_setSubmitting(bool submitting) {
    if (_submitting == submitting)
        return;
    _submitting = submitting;
    emit changed();
}

QCoro::Task<> FeedbackBaseViewModel::commitFeedback(QWidget *context) {
    // A second press while the first submission runs would send the same feedback twice.
    if (_submitting)
        co_return;
    if (description.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("未输入问题描述"));
        co_return;
    }
    if (!LoginCheckUtils::instance().isUserLoggedIn()) {
        AppUtils::instance().showToast(QStringLiteral("请先登录后再提交反馈"));
        co_return;
    }

    // The page, and this view model with it, may close while a request runs: nothing of it is touched after an
    // await without checking.
    const QPointer<FeedbackBaseViewModel> self(this);
    const QPointer<QWidget> view(context);
    _setSubmitting(true);
    struct SubmittingScope {
        QPointer<FeedbackBaseViewModel> model;
        ~SubmittingScope() {
            if (model)
                model->_setSubmitting(false);
        }
    } submittingScope{self};

    OverlayScope overlay(context, kSubmittingMessage);
    std::optional<QString> answerId;
    std::exception_ptr failure;
    try {
        _uploadedIds.clear();
        QStringList pictures;
        for (const QString &path : std::as_const(_picPathList)) {
            if (!path.isEmpty())
                pictures << path;
        }
        const qsizetype count = pictures.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (count > 1) {
                overlay.hide();
                overlay.show(view, QStringLiteral("上传图片 %1/%2...").arg(i + 1).arg(count));
            }
            const SourceResultBean uploaded =
                co_await ResourceRepository().uploadFileToService(view, pictures[i], false);
            if (!self)
                co_return;
            if (!uploaded.id || uploaded.id->isEmpty())
                throw PlainException(QStringLiteral("图片上传失败"));
            _uploadedIds << *uploaded.id;
        }

        qy::ordered_json body = buildSubmitParams();
        qy::ordered_json resourceIds = qy::ordered_json::array();
        for (const QString &id : std::as_const(_uploadedIds))
            resourceIds.push_back(id.toStdString());
        body["resourceIds"] = std::move(resourceIds);
        body["platformType"] = 0;
        const QString version = co_await AppUtils::instance().platformAppVersion();
        if (!self)
            co_return;
        body["appVersion"] = version.toStdString();
        answerId = co_await submitFeedback(view, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    overlay.hide();

    if (failure) {
        AppUtils::instance().showToast(QStringLiteral("提交失败: ") + LogUtils::errorText(failure));
        co_return;
    }
    if (!answerId || answerId->isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("反馈失败"));
        co_return;
    }
    AppUtils::instance().showToast(QStringLiteral("反馈成功"));
    // The form's own route, wherever it lies by now: a dialog opened over it meanwhile stays, and a form that
    // was closed already closes nothing else.
    NavigatorProxy::instance().popRouteOf(view, true);
}
