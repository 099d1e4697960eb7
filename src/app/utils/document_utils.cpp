/*
 * Finds out where an episode's attachment opens and opens it, through the launcher in an external
 * browser or on the app's "/web" route. One attachment opens directly; several go through a sheet
 * whose callback comes back into openChosen, which sends videos through _openDocument and the rest
 * straight to the browser. The same address and name rules serve each of these paths, so a change
 * in addressOf or displayNameOf shifts what the sheet's choices do as well. Launches, pushes and
 * the sheet run as detached coroutines, so callers get no result: failures end in the log or in a
 * red snack bar.
 */
#include "utils/document_utils.h"

#include "bean/attachments_bean.h"
#include "bean/audio_bean.h"
#include "navigate/navigate_utils.h"
#include "route/router.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/url_launcher_utils.h"
#include "widget/document_selection_sheet.h"
#include "widget/snack_bar.h"

#include <QPointer>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;

const QString DocumentUtils::errorText = QStringLiteral("文档地址无效");

namespace {
const QColor kErrorBackground(0xF4, 0x43, 0x36);

// Takes its strings by value: the caller does not wait, so references to its locals could dangle
// once the coroutine resumes. The name serves only the log line.
QCoro::Task<> launchAndLog(QString address, QString name) {
    QCoro::Task<bool> launching = UrlLauncherUtils::tryLaunchUrl(address);
    const bool opened = co_await std::move(launching);
    if (opened)
        LogUtils::log(QStringLiteral("DocumentUtils: 成功使用外部浏览器打开文档 - ") + name);
    else
        LogUtils::log(QStringLiteral("DocumentUtils: 无法打开文档 - ") + name);
}

QCoro::Task<> pushWebPage(QString title, QString address) {
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(
        QStringLiteral("/web"), QVariantMap{{QStringLiteral("webTitle"), title}, {QStringLiteral("webUrl"), address}});
    co_await std::move(pushing);
}

// Owns the sheet until a router takes it over. The context is a QPointer, so a widget that has
// been destroyed reads as null here instead of being used.
QCoro::Task<> showSheet(QPointer<QWidget> context, QWidget *sheet) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router) {
        // No router will adopt the sheet on this path, so it must be deleted here or it would
        // leak.
        delete sheet;
        LogUtils::log(QStringLiteral("DocumentUtils: 没有可显示文档列表的页面"));
        co_return;
    }
    QCoro::Task<QVariant> showing = router->showBottomSheet(sheet);
    co_await std::move(showing);
}
} // namespace

DocumentUtils &DocumentUtils::instance() {
    static DocumentUtils utils;
    return utils;
}

std::optional<QString> DocumentUtils::addressOf(const AttachmentsBean &attachment) {
    if (attachment.fullUrl) {
        // An empty full URL is chosen all the same, and gives no address.
        if (attachment.fullUrl->isEmpty())
            return std::nullopt;
        // When the resolver has no answer, the full URL is used as it stands.
        return CdnBaseUrlResolver::instance().resolve(attachment.fullUrl).value_or(*attachment.fullUrl);
    }
    // The choice goes by presence, not by content: an external URL that is present but empty still
    // wins over url, and the next test then returns no address.
    const std::optional<QString> chosen = attachment.externalUrl ? attachment.externalUrl : attachment.url;
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

QString DocumentUtils::displayNameOf(const AttachmentsBean &attachment, int index) {
    QString name = attachment.name.value_or(QString());
    if (name.isEmpty()) {
        if (const std::optional<QString> address = addressOf(attachment)) {
            const QUrl url(*address);
            if (!url.isValid()) {
                LogUtils::log(QStringLiteral("DocumentUtils: 无法从 URL 提取文件名 - ") + url.errorString());
            } else {
                // The last path segment becomes the name: "/files/guide.pdf" gives "guide.pdf",
                // while a path ending in "/" gives an empty name and falls through to the numbered
                // label below.
                name = url.path().section(QLatin1Char('/'), -1);
                // path() already leaves the query out, but it decodes percent escapes, so
                // "a%3Fb.pdf" arrives as "a?b.pdf" and is cut to "a".
                const qsizetype question = name.indexOf(QLatin1Char('?'));
                if (question >= 0)
                    name = name.left(question);
            }
        }
    }
    // A stored name of "-" counts as no name. Being non-empty, it skips the URL step above and
    // goes straight to the label: a document at index 2 is listed as "文档 3".
    if (name.isEmpty() || name == QLatin1String("-")) {
        const QString kind = attachment.resourceType == AttachmentsBean::kVideoFile   ? QStringLiteral("视频")
                             : attachment.resourceType == AttachmentsBean::kAudioFile ? QStringLiteral("音频")
                                                                                      : QStringLiteral("文档");
        name = kind + QLatin1Char(' ') + QString::number(index + 1);
    }
    return name;
}

DocumentUtils::DocumentIcon DocumentUtils::_getDocumentIcon(const QString &name) {
    // Lowercased once so that "Guide.PDF" and "guide.pdf" get the same icon; a name with none of
    // these endings, video names included, gets the generic one.
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".pdf")))
        return DocumentIcon::pdf;
    if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
        return DocumentIcon::webPage;
    if (lower.endsWith(QLatin1String(".doc")) || lower.endsWith(QLatin1String(".docx")))
        return DocumentIcon::textDocument;
    if (lower.endsWith(QLatin1String(".txt")))
        return DocumentIcon::textSnippet;
    return DocumentIcon::genericFile;
}

bool DocumentUtils::isVideo(const AttachmentsBean &attachment, const QString &displayName) {
    if (attachment.resourceType == AttachmentsBean::kVideoFile)
        return true;
    // The ending decides only when the resource type does not say video, so a differently typed
    // attachment shown as "Clip.MP4" still counts as one.
    const QString lower = displayName.toLower();
    return lower.endsWith(QLatin1String(".mp4")) || lower.endsWith(QLatin1String(".mov")) ||
           lower.endsWith(QLatin1String(".avi"));
}

void DocumentUtils::openEpisodeDocuments(QWidget *context, const AudioBean &episode) {
    if (episode.attachments.isEmpty()) {
        LogUtils::log(QStringLiteral("DocumentUtils: Episode ") + episode.id.value_or(QString()) +
                      QStringLiteral(" 没有文档附件"));
        return;
    }
    if (episode.attachments.size() > 1) {
        _showDocumentSelectionBottomSheet(context, episode.attachments,
                                          episode.name.value_or(QStringLiteral("Episode")));
        return;
    }
    // A single attachment skips the video and web-page checks of openChosen and goes to the
    // browser whatever its kind. The name worked out below is only for the log.
    const AttachmentsBean &only = episode.attachments.first();
    if (const std::optional<QString> address = addressOf(only)) {
        QString name = only.name.value_or(QString());
        if (name.isEmpty())
            name = episode.name.value_or(QStringLiteral("文档"));
        _openInExternalBrowser(*address, name);
    } else {
        _showErrorSnackBar(context);
    }
}

void DocumentUtils::_showDocumentSelectionBottomSheet(QWidget *context, const QList<AttachmentsBean> &attachments,
                                                      const QString &fallbackName) {
    // The user may choose long after this call returns, when the page could be gone; the guarded
    // pointer then hands openChosen a null context, which the snack bar code accepts.
    QPointer<QWidget> anchor(context);
    auto *sheet =
        new DocumentSelectionSheet(attachments, [anchor, fallbackName](const AttachmentsBean &attachment, int index) {
            // The sheet is popped before anything opens, because openChosen may push "/web":
            // popping afterwards would act on the new page instead of the sheet.
            NavigatorProxy::instance().pop();
            DocumentUtils::instance().openChosen(anchor, attachment, index, fallbackName);
        });
    startDetached(showSheet(anchor, sheet));
}

void DocumentUtils::openChosen(QWidget *context, const AttachmentsBean &attachment, int index,
                               const QString &fallbackName) {
    const QString displayName = displayNameOf(attachment, index);
    // The displayed name takes part in the decision, so an unnamed attachment whose URL ends in
    // ".mp4" is treated as a video too.
    if (isVideo(attachment, displayName)) {
        _openDocument(context, attachment, fallbackName);
        return;
    }
    if (const std::optional<QString> address = addressOf(attachment))
        _openInExternalBrowser(*address, displayName);
    else
        _showErrorSnackBar(context);
}

void DocumentUtils::_openDocument(QWidget *context, const AttachmentsBean &attachment, const QString &fallbackName) {
    const std::optional<QString> address = addressOf(attachment);
    if (!address) {
        LogUtils::log(QStringLiteral("DocumentUtils: 文档 URL 为空"));
        _showErrorSnackBar(context);
        return;
    }
    // The name, not the address, decides between the web page and the browser: a video resource
    // named "lesson.html" opens in "/web", one named "lesson.mp4" in the browser. The fallback
    // stands in only when the attachment has no name at all.
    const QString name = attachment.name.value_or(fallbackName);
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))) {
        startDetached(pushWebPage(name, *address));
        return;
    }
    _openInExternalBrowser(*address, name);
}

void DocumentUtils::_showErrorSnackBar(QWidget *context) {
    // A null context is expected here, since the page may have closed while the sheet was open;
    // the error then goes to the log alone.
    if (!context) {
        LogUtils::log(QStringLiteral("DocumentUtils: ") + errorText);
        return;
    }
    SnackBar::show(context, errorText, kErrorBackground, 2s);
}

void DocumentUtils::_openInExternalBrowser(const QString &address, const QString &name) {
    // The address goes to the launcher as one URL, never through a shell.
    startDetached(launchAndLog(address, name));
}
