/*
 * Shows one picture over a dark, partly transparent backdrop and saves it on request. The
 * constructor builds the view and buttons, then starts a detached load that ends in either an
 * image or the view's failed state. A save first hands the address to the gallery and falls back
 * to downloading the bytes into a temporary file for the gallery to import. Loads and saves are
 * coroutines that may outlast the page, so they touch its members after a suspension only through
 * a QPointer check, and the download steps are static and work on their own copy of the address.
 */
#include "screen/support/image_preview_page.h"

#include "engine_application.h"
#include "interfaces/photo_gallery.h"
#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "route/router.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"
#include "widget/circular_progress_indicator.h"
#include "widget/zoomable_image_view.h"

#include <QCoroSignal>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryFile>
#include <QToolButton>

#include <stdexcept>

namespace {
constexpr int kImagePreviewFetchTimeoutMs = 30000;
// Pictures are shown sharp up to this size; larger ones are decoded down to it.
constexpr QSize kPreviewBounds{4096, 4096};

std::runtime_error failure(const QString &message) {
    return std::runtime_error(message.toStdString());
}

IPhotoGallery &gallery() {
    return PluginRegistry::global().get<IPhotoGallery>();
}

// The fallback's plain client: no API headers, no interceptors. Kept for the process, as a reply must never
// outlive its manager.
QNetworkAccessManager &plainClient() {
    static QNetworkAccessManager *client = new QNetworkAccessManager;
    return *client;
}

// Draws at twice the logical size, so the icon stays sharp on high-density screens. With side 28
// the pixmap is 56 pixels wide, yet the device pixel ratio of 2 lets draw work in coordinates from
// 0 to 28, with a pen about 2.3 wide.
QIcon whiteIcon(int side, void (*draw)(QPainter &, double)) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, side / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    draw(painter, side);
    return QIcon(pixmap);
}

void drawDownload(QPainter &p, double s) {
    p.drawLine(QPointF(s / 2, s * 0.18), QPointF(s / 2, s * 0.62));
    p.drawPolyline(QPolygonF{{s * 0.3, s * 0.44}, {s / 2, s * 0.64}, {s * 0.7, s * 0.44}});
    p.drawLine(QPointF(s * 0.22, s * 0.8), QPointF(s * 0.78, s * 0.8));
}

void drawClose(QPainter &p, double s) {
    p.drawLine(QPointF(s * 0.27, s * 0.27), QPointF(s * 0.73, s * 0.73));
    p.drawLine(QPointF(s * 0.73, s * 0.27), QPointF(s * 0.27, s * 0.73));
}

// The button is 16 larger than its icon and the style's radius is half of that, which makes it a
// circle: an icon of 28 gives a 44 button with radius 22, one of 32 gives 48 with radius 24.
QToolButton *iconButton(QWidget *parent, const QString &tooltip, const QIcon &icon, int side) {
    auto *button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side + 16, side + 16);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    // A faint dark disc keeps the white icons legible over light pictures.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: %1px; background: rgba(0,0,0,0.28); }"
                       "QToolButton:hover { background: rgba(0,0,0,0.45); }")
            .arg((side + 16) / 2));
    return button;
}
} // namespace

ImagePreviewPage::ImagePreviewPage(const QVariantMap &arguments, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ImagePreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    const QString text = arguments.value(QStringLiteral("text")).toString();
    _tag = arguments.value(QStringLiteral("id")).toString();
    // An address the resolver gives no answer for is kept as it came. An empty text leaves
    // _imageUrl empty, which the load and the save both treat as having no picture.
    if (!text.isEmpty())
        _imageUrl = CdnBaseUrlResolver::instance().resolve(text).value_or(text);

    _view = new ZoomableImageView(this);
    // The drag itself is a pointer gesture only; assistive tools get the buttons.
    _view->setAccessibleName(QString());
    // The sign of the velocity is dropped, so a fling up closes as well as one down. A release at
    // exactly kCloseVelocity keeps the page open.
    connect(_view, &ZoomableImageView::verticalDragEnded, this, [this](double velocity) {
        if (std::abs(velocity) > kCloseVelocity)
            close();
    });

    _buttons = new QWidget(this);
    auto *row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _saveButton = iconButton(_buttons, QStringLiteral("保存图片"), whiteIcon(28, drawDownload), 28);
    _closeButton = iconButton(_buttons, QStringLiteral("关闭"), whiteIcon(32, drawClose), 32);
    row->addWidget(_saveButton, 0, Qt::AlignVCenter);
    row->addWidget(_closeButton, 0, Qt::AlignVCenter);
    _buttons->adjustSize();
    connect(_saveButton, &QToolButton::clicked, this, [this] {
        if (!_isSaving)
            startDetached(_downloadImage());
    });
    connect(_closeButton, &QToolButton::clicked, this, &ImagePreviewPage::close);

    if (_imageUrl.isEmpty())
        _view->setFailed();
    else
        startDetached(loadImage());
}

// The page can be destroyed while the picture is being fetched, so self is taken before the await
// and tested before _view is used.
QCoro::Task<> ImagePreviewPage::loadImage() {
    QPointer<ImagePreviewPage> self(this);
    std::optional<QImage> image = co_await ImageUtils::getInstance().picture(_imageUrl, kPreviewBounds);
    if (!self)
        co_return;
    if (image)
        _view->setImage(*image);
    else
        _view->setFailed();
}

void ImagePreviewPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.87)));
}

// The view fills the whole page, and the buttons float over it rather than sharing a layout with
// it.
void ImagePreviewPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _view->setGeometry(rect());
    placeButtons();
}

void ImagePreviewPage::placeButtons() {
    // 16 below the top edge (the desktop has no safe-area inset) and 16 from the right.
    _buttons->adjustSize();
    // With buttons of 44 and 48 and a gap of 8 the row is 100 wide, so on a page 1000 wide it
    // starts at 1000 - 16 - 100 = 884.
    _buttons->move(width() - 16 - _buttons->width(), 16);
    // The view covers the same area, so the row must stay above it in the stacking order to be
    // seen and clicked.
    _buttons->raise();
}

void ImagePreviewPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hides QWidget::close: leaving goes through the router, and without one the call does nothing.
void ImagePreviewPage::close() {
    if (Router *router = Router::of(this))
        router->pop();
}

// Swaps the download icon for a spinner and back. The spinner is a child of the button, centred by
// hand: (44 - 24) / 2 = 10 from each edge. Calls must alternate between true and false, as each
// true creates a new spinner and only the last one is remembered.
void ImagePreviewPage::setSaving(bool saving) {
    _isSaving = saving;
    _saveButton->setEnabled(!saving);
    if (saving) {
        _saveButton->setIcon(QIcon());
        _savingIndicator = new CircularProgressIndicator(Qt::white, 2, _saveButton);
        _savingIndicator->setFixedSize(24, 24);
        _savingIndicator->move((_saveButton->width() - 24) / 2, (_saveButton->height() - 24) / 2);
        _savingIndicator->show();
    } else {
        delete _savingIndicator;
        _saveButton->setIcon(whiteIcon(28, drawDownload));
    }
}

QCoro::Task<> ImagePreviewPage::_downloadImage() {
    if (_imageUrl.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("图片地址为空"));
        co_return;
    }
    if (_isSaving)
        co_return;
    QPointer<ImagePreviewPage> self(this);
    // Set before the first suspension, so a second click during the save finds _isSaving true and
    // returns.
    setSaving(true);
    try {
        // Runs on its own copy of the address: the page may be gone before the save ends.
        co_await _downloadForMobile(_imageUrl);
    } catch (...) {
        debugPrint(QStringLiteral("下载图片失败: ") + EngineApplication::describeCurrentException());
        AppUtils::instance().showToast(QStringLiteral("图片保存失败"));
    }
    // A save outlives a closed page; only a page still shown is redrawn.
    if (self) {
        setSaving(false);
        emit saveFinished();
    }
}

// The fallback runs at most twice. If the gallery answers false, it runs once and, should that
// throw, once more; if the gallery itself throws, it runs only once. An exception from the last
// run passes to _downloadImage, which shows the failure toast.
QCoro::Task<> ImagePreviewPage::_downloadForMobile(QString address) {
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // retry waits until after it.
    bool fallbackAgain = false;
    try {
        const bool saved = co_await gallery().saveImage(address, QString::fromUtf8(kAlbumName));
        if (saved) {
            AppUtils::instance().showToast(QStringLiteral("图片已保存到相册"));
            co_return;
        }
        co_await _manualDownloadForMobile(address);
    } catch (...) {
        // The direct save raised, or its fallback failed: one more fallback, whose outcome is the save's.
        fallbackAgain = true;
    }
    if (fallbackAgain)
        co_await _manualDownloadForMobile(address);
}

QCoro::Task<> ImagePreviewPage::_manualDownloadForMobile(QString address) {
    try {
        // Web addresses only: the network manager would also read file: addresses.
        if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
            throw failure(QStringLiteral("不支持的图片地址 ") + address);
        QNetworkRequest request{QUrl(address)};
        request.setTransferTimeout(kImagePreviewFetchTimeoutMs);
        QPointer<QNetworkReply> reply = plainClient().get(request);
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would never end.
        if (!reply->isFinished())
            co_await qCoro(reply.get(), &QNetworkReply::finished);
        // Deletion is deferred to the event loop, so the reply stays readable below as long as
        // nothing suspends before readAll.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            throw failure(reply->errorString());
        if (status < 200 || status >= 300)
            throw failure(QStringLiteral("HTTP %1").arg(status));
        const QByteArray bytes = reply->readAll();

        // Removed with the object on every path, also when the gallery call throws.
        QTemporaryFile file(
            QDir(PluginRegistry::global().get<IStandardDirectories>().temporaryPath()).filePath("image_XXXXXX.jpg"));
        if (!file.open())
            throw failure(QStringLiteral("无法创建临时文件: ") + file.errorString());
        // Writes are buffered, so a full disk may show up only at the flush; both results are
        // checked before the gallery gets the file.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw failure(QStringLiteral("无法写入临时文件: ") + file.errorString());
        // Closing keeps the file on disk under its name. The object lives in the coroutine frame
        // across the await, so the gallery can read the file until remove().
        file.close();
        const bool saved = co_await gallery().saveImage(file.fileName(), QString::fromUtf8(kAlbumName));
        file.remove();
        if (!saved)
            throw failure(QStringLiteral("保存到相册失败"));
        AppUtils::instance().showToast(QStringLiteral("图片已保存到相册"));
    } catch (...) {
        throw failure(QStringLiteral("手动下载失败: ") + EngineApplication::describeCurrentException());
    }
}
