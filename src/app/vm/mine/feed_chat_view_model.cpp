#include "vm/mine/feed_chat_view_model.h"

#include "bean/source_result_bean.h"
#include "repository/comment_repository.h"
#include "repository/resource_repository.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QFile>
#include <QPointer>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace {
// The page is still one of its stack's entries: a send from a page that was closed meanwhile is dropped.
bool feedChatPageMounted(const QWidget *page) {
    const Router *router = page ? Router::of(page) : nullptr;
    return router && router->navigator() && router->navigator()->holds(page);
}

bool hasVisibleText(const CommentBean &record) {
    return record.text && !record.text->trimmed().isEmpty();
}
} // namespace

FeedChatViewModel::FeedChatViewModel(QObject *parent) : QObject(parent) {}

FeedChatViewModel::~FeedChatViewModel() {
    clearPendingPicture();
}

void FeedChatViewModel::clearPendingPicture() {
    if (!pendingPicturePath.isEmpty())
        QFile::remove(pendingPicturePath);
    pendingPicturePath.clear();
}

bool FeedChatViewModel::isMine(const CommentBean &message) const {
    return !myUserId.isEmpty() && message.commenter && message.commenter->id == myUserId;
}

CommentBean FeedChatViewModel::pictureMessage(const AttachmentsBean &attachment, const CommentBean &carrier) {
    CommentBean message;
    message.text = attachment.fullUrl;
    message.commenter = carrier.commenter;
    message.creationTime = carrier.creationTime;
    message.isImageMessage = true;
    return message;
}

QList<CommentBean> FeedChatViewModel::recordMessages(const CommentBean &record, bool picturesReversed, qsizetype room) {
    QList<CommentBean> shown;
    if (room <= 0)
        return shown;
    if (record.attachments.isEmpty()) {
        // A record without pictures shows as it came, an empty text as an empty bubble.
        shown << record;
        return shown;
    }
    const qsizetype pictures = record.attachments.size();
    const qsizetype total = pictures + (hasVisibleText(record) ? 1 : 0);
    const qsizetype first = std::max<qsizetype>(0, total - room);
    shown.reserve(total - first);
    for (qsizetype i = first; i < total; ++i) {
        if (i == pictures)
            shown << record;
        else
            shown << pictureMessage(record.attachments.at(picturesReversed ? pictures - 1 - i : i), record);
    }
    return shown;
}

QCoro::Task<> FeedChatViewModel::queryCommentInfoList(QWidget *context) {
    const QPointer<FeedChatViewModel> self(this);
    const QPointer<QWidget> page(context);
    QCoro::Task<CommentBean> asking = CommentRepository().queryCommentFeedbackDetails(rootCommentId);
    const CommentBean root = co_await std::move(asking);
    if (!self || !page)
        co_return;
    // The root's pictures run newest first; it shows together with the replies, so no notification here.
    messages << recordMessages(root, true, kMaxThreadMessages);
    startDetached(queryCommentHistoryList(page));
}

QCoro::Task<> FeedChatViewModel::queryCommentHistoryList(QWidget *context) {
    const QPointer<FeedChatViewModel> self(this);
    const QPointer<QWidget> page(context);
    qy::ordered_json query = qy::ordered_json::object();
    query["RepliedCommentId"] = rootCommentId.toStdString();
    // Every reply shows as one message at least, so the newest kMaxThreadMessages replies are all the thread can
    // show; the rest of the answer is not even read.
    QCoro::Task<QList<CommentBean>> asking =
        CommentRepository().queryReplyByReplyCommentList(context, query, true, false, kMaxThreadMessages);
    const QList<CommentBean> replies = co_await std::move(asking);
    if (!self || !page)
        co_return;
    // The server lists the newest reply first and the thread shows it last: the messages are gathered from the
    // newest back while there is room, then appended oldest first, each reply's own pictures in their order.
    QList<QList<CommentBean>> newestFirst;
    qsizetype room = kMaxThreadMessages;
    for (auto it = replies.cbegin(); it != replies.cend() && room > 0; ++it) {
        newestFirst << recordMessages(*it, false, room);
        room -= newestFirst.constLast().size();
    }
    // What the thread held before (the root) is older than every reply: its newest messages keep what room is left.
    if (messages.size() > room)
        messages.remove(0, messages.size() - room);
    messages.reserve(messages.size() + kMaxThreadMessages - room);
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        messages << *it;
    _threadLoaded = true;
    emit changed();
}

QCoro::Task<> FeedChatViewModel::replyPlatformFeedback(QWidget *context, bool isImageOnly) {
    if (inputText.isEmpty() && pendingPicturePath.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("不能发送空消息"));
        co_return;
    }
    const QPointer<FeedChatViewModel> self(this);
    const QPointer<QWidget> page(context);
    qy::ordered_json body = qy::ordered_json::object();

    if (!pendingPicturePath.isEmpty()) {
        const QString picture = pendingPicturePath;
        SourceResultBean uploaded;
        QString uploadError;
        try {
            QCoro::Task<SourceResultBean> uploading = ResourceRepository().uploadFileToService(context, picture);
            uploaded = co_await std::move(uploading);
        } catch (...) {
            uploadError = LogUtils::errorText(std::current_exception());
        }
        // Whatever the upload's outcome, the picture is no longer pending and its compressed copy goes (a chat
        // closed meanwhile has deleted it already); the typed text stays in the box.
        QFile::remove(picture);
        if (!self)
            co_return;
        pendingPicturePath.clear();
        if (!uploadError.isNull()) {
            AppUtils::instance().showToast(QStringLiteral("图片上传失败：") + uploadError);
            co_return;
        }
        if (!uploaded.id || uploaded.id->isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("图片上传失败，请重试"));
            co_return;
        }
        body["resourceIds"] = qy::ordered_json::array({uploaded.id->toStdString()});
    }

    body["repliedCommentId"] = rootCommentId.toStdString();
    QString sentText;
    if (!isImageOnly && !inputText.trimmed().isEmpty()) {
        sentText = inputText;
        body["text"] = sentText.toStdString();
        // The box is emptied before the request, as a chat does; a failed send puts the text back.
        replaceInputText(QString());
    } else if (isImageOnly && body.contains("resourceIds")) {
        body["text"] = "";
    }
    if (!body.contains("text") && !body.contains("resourceIds")) {
        AppUtils::instance().showToast(QStringLiteral("发送失败，请重试"));
        co_return;
    }
    if (!feedChatPageMounted(page))
        co_return;

    CommentBean created;
    bool thrown = false;
    try {
        QCoro::Task<CommentBean> sending = CommentRepository().createPlatformFeedback(context, std::move(body));
        created = co_await std::move(sending);
    } catch (const std::exception &e) {
        LogUtils::error(QStringLiteral("FeedChatViewModel: sending the reply failed: ") + LogUtils::errorText(e));
        thrown = true;
    }
    if (!self)
        co_return;
    if (thrown)
        AppUtils::instance().showToast(QStringLiteral("发送失败"));

    const qsizetype before = messages.size();
    if (!thrown && (!created.attachments.isEmpty() || hasVisibleText(created)))
        messages << recordMessages(created, false, kMaxThreadMessages);
    // Nothing of the reply reached the thread: the sent text goes back into the box, unless something new was
    // typed there meanwhile.
    if (messages.size() == before && !sentText.isEmpty() && inputText.isEmpty())
        replaceInputText(sentText);
    emit changed();
}

void FeedChatViewModel::replaceInputText(const QString &text) {
    if (inputText == text)
        return;
    inputText = text;
    emit inputTextReplaced(text);
}

QFont FeedChatViewModel::inputFont() {
    QFont font;
    font.setPixelSize(kInputFontPixels);
    return font;
}

double FeedChatViewModel::laidOutInputHeight(const QString &text, double width) {
    static const QFont font = inputFont();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    double height = 0;
    // Every line break starts a paragraph; an empty paragraph (an empty text, a trailing break) is one line.
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

void FeedChatViewModel::calculateTextHeight(QWidget *context, const QString &text) {
    const int windowWidth = context && context->window() ? context->window()->width() : 0;
    const double width = std::max(1, windowWidth - kInputWidthInset);
    inputHeight = std::min(laidOutInputHeight(text, width) + kInputPadding, maxInputHeight);
    emit changed();
}
