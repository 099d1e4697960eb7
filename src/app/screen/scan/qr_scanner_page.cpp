/*
 * Gets a code's text from the camera or a picked picture and makes the address in it the app's API
 * route. The first show starts the permission check, which leads to the scanner, to a permission
 * dialog, or to closing the page; until the scanner view is set up, a progress indicator shows.
 * Camera and album meet in _handleScanResult, which decodes the text, confirms the address with
 * the store, applies it and reports in a dialog. The page can be closed during any wait, so the
 * coroutines hold a QPointer to it and test that before touching the page again.
 */
#include "screen/scan/qr_scanner_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/permission_tips_dialog.h"
#include "generated/l10n.h"
#include "interfaces/camera_scanner.h"
#include "interfaces/image_picker.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "repository/setting_repository.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/scan/qr_image_reader.h"
#include "screen/scan/scan_app_bar.h"
#include "screen/scan/scan_result_dialog.h"
#include "screen/scan/scanner_overlay_painter.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"
#include "vm/scan/qr_scanner_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/text_label.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace {
// Shown when decoding yields no usable address and gives no message of its own.
const QString kFallbackMessage = QStringLiteral("解密失败、二维码内容无效，或密钥不匹配");

// A landscape picture in a frame, drawn at twice its size so it stays sharp.
QIcon photoAlbumIcon() {
    QPixmap pixmap(56, 56);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x42, 0x42, 0x42);
    painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(8, 10, 40, 36), 5, 5);
    painter.setBrush(ink);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(20, 22), 4, 4);
    painter.drawPolygon(
        QPolygonF({QPointF(12, 42), QPointF(24, 30), QPointF(31, 36), QPointF(37, 29), QPointF(44, 42)}));
    return QIcon(pixmap);
}

// Where the camera has no picture: black, the scanner frame still shows over it.
class DarkPreview : public QWidget {
public:
    explicit DarkPreview(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("cameraPreview"));
        // The attribute promises Qt that paintEvent covers every pixel, so Qt does not clear the
        // area first; the fill must go on covering the whole rect.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }
};

// The picture chooser's hand-over, bounded from the moment a file was chosen. A file refused as a picture hands
// over a null picture.
struct PickedPicture {
    // Tells a timeout from a refused file, as the picture is null in both cases.
    bool timedOut = false;
    QImage picture;
};
} // namespace

QRScannerPage::QRScannerPage(QWidget *parent) : QWidget(parent), _viewModel(new QRScannerViewModel(this)) {
    setObjectName(QStringLiteral("QRScannerPage"));
    setAutoFillBackground(true);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    _appBar = new ScanAppBar(texts->scanQrCode(), this);
    connect(_appBar, &ScanAppBar::backRequested, this, [] { NavigatorProxy::instance().back(); });

    auto *waiting = new QWidget(this);
    _progress = new CircularProgressIndicator(theme.color(ColorRole::primary), 4, waiting);
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(_progress, 0, Qt::AlignCenter);

    _scanView = new QWidget(this);
    _scanView->setObjectName(QStringLiteral("scanView"));
    _scanView->setAutoFillBackground(true);
    QPalette dark = _scanView->palette();
    dark.setColor(QPalette::Window, Qt::black);
    _scanView->setPalette(dark);
    // Created before the album control, so it lies below that control in the stacking order; the
    // two share one grid cell.
    _overlay = new ScannerOverlay(_scanView);

    // The album control: a round white button with a picture icon over the white label "相册".
    _albumBox = new QWidget(_scanView);
    _albumButton = new QToolButton(_albumBox);
    _albumButton->setObjectName(QStringLiteral("albumButton"));
    _albumButton->setIcon(photoAlbumIcon());
    _albumButton->setIconSize(QSize(28, 28));
    _albumButton->setFixedSize(56, 56);
    _albumButton->setCursor(Qt::PointingHandCursor);
    _albumButton->setToolTip(QStringLiteral("相册"));
    _albumButton->setAccessibleName(QStringLiteral("相册"));
    _albumButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 28px; background: white; }"
                                               "QToolButton:hover { background: #EEEEEE; }"
                                               "QToolButton:pressed { background: #DDDDDD; }"));
    auto *albumLabel = makePlainLabel(QStringLiteral("相册"), _albumBox);
    albumLabel->setAlignment(Qt::AlignCenter);
    albumLabel->setFont(theme.font(TextRole::bodyMedium));
    albumLabel->setStyleSheet(QStringLiteral("color: white;"));
    auto *albumLayout = new QVBoxLayout(_albumBox);
    albumLayout->setContentsMargins(0, 0, 0, 0);
    albumLayout->setSpacing(6);
    albumLayout->addWidget(_albumButton, 0, Qt::AlignHCenter);
    albumLayout->addWidget(albumLabel, 0, Qt::AlignHCenter);
    connect(_albumButton, &QToolButton::clicked, this, [this] { startDetached(_pickAndScanImage()); });

    auto *scanLayout = new QGridLayout(_scanView);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    // Overlay, album corner and later the preview all go into cell (0, 0) and so lie over each
    // other at full size. _initializeScanner relies on this being a QGridLayout.
    scanLayout->addWidget(_overlay, 0, 0);
    auto *corner = new QVBoxLayout();
    corner->setContentsMargins(0, 0, 24, 32);
    corner->addStretch(1);
    corner->addWidget(_albumBox, 0, Qt::AlignRight);
    scanLayout->addLayout(corner, 0, 0);

    auto *body = new QWidget(this);
    _body = new QStackedLayout(body);
    // A stacked layout shows the first widget added, so the page opens with the progress
    // indicator.
    _body->addWidget(waiting);
    _body->addWidget(_scanView);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_appBar);
    layout->addWidget(body, 1);
}

// The controller itself is destroyed right after this body, before the base class deletes the
// child widgets, the preview among them.
QRScannerPage::~QRScannerPage() {
    // The camera is released with the page.
    if (_scanner)
        _scanner->stop();
}

bool QRScannerPage::isWaitingForCamera() const {
    return _body->currentWidget() != _scanView;
}

// Qt sends a show event each time the page is shown again, so _started lets the permission check
// run once only.
void QRScannerPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    // In a later turn: the check may show a dialog, which must not be pushed while the stack is still
    // laying out this page.
    QTimer::singleShot(0, this, [this] { startDetached(_checkCameraPermission()); });
}

QCoro::Task<> QRScannerPage::_checkCameraPermission() {
    QPointer<QRScannerPage> self(this);
    // With no camera plugin the status stays granted. _initializeScanner then runs, finds no
    // plugin either and falls back to the dark preview, which leaves the album usable.
    CameraPermissionStatus status = CameraPermissionStatus::granted;
    if (auto *camera = PluginRegistry::global().find<ICameraScanner>())
        status = co_await camera->permissionStatus();
    if (!self)
        co_return;
    // Only an outright denial leads to the dialog; every other status goes straight to the
    // scanner.
    if (status == CameraPermissionStatus::denied)
        co_await _showPermissionDialog();
    else
        _initializeScanner();
}

QCoro::Task<> QRScannerPage::_showPermissionDialog() {
    QPointer<QRScannerPage> self(this);
    const QVariant result = co_await PermissionTipsDialog::show(this);
    // Dismissed without a result: the page keeps waiting, with no camera.
    if (!self || !result.isValid())
        co_return;
    // Any valid result counts as consent here; its value is not looked at.
    co_await _requestCameraPermission();
}

QCoro::Task<> QRScannerPage::_requestCameraPermission() {
    QPointer<QRScannerPage> self(this);
    auto *camera = PluginRegistry::global().find<ICameraScanner>();
    const CameraPermissionStatus status =
        camera ? co_await camera->requestPermission() : CameraPermissionStatus::granted;
    if (!self)
        co_return;
    // Stricter than the first check: after an explicit request anything but granted closes the
    // page.
    if (status == CameraPermissionStatus::granted)
        _initializeScanner();
    else
        NavigatorProxy::instance().popRouteOf(this);
}

// Ends with the scan view showing whether or not a camera could be set up. The preview is either
// the controller's own or a DarkPreview, and _scanner is null when setup threw.
void QRScannerPage::_initializeScanner() {
    QWidget *preview = nullptr;
    try {
        auto *camera = PluginRegistry::global().find<ICameraScanner>();
        if (!camera)
            throw std::runtime_error("no camera scanner is registered");
        _scanner = camera->createController();
        preview = _scanner->createPreview(_scanView);
        connect(_scanner.get(), &ICodeScannerController::detected, this, &QRScannerPage::_onDetect);
        // A missing camera is not an error: the controller and its preview are kept, and only a
        // debug line is written.
        if (!_scanner->hasCamera())
            debugPrint(QStringLiteral("QRScannerPage: no camera; a picture can still be scanned"));
    } catch (const std::exception &e) {
        // Without a scanner the page still offers the album, over an empty preview.
        debugPrint(QStringLiteral("QRScannerPage: camera scanner unavailable: ") + QString::fromUtf8(e.what()));
        _scanner.reset();
        // If the failure came after createPreview, the widget exists but is in no layout yet, so
        // it is deleted here; deleting a null pointer does nothing.
        delete preview;
        preview = nullptr;
    }
    if (!preview)
        preview = new DarkPreview(_scanView);
    _preview = preview;
    auto *grid = static_cast<QGridLayout *>(_scanView->layout());
    grid->addWidget(preview, 0, 0);
    // Added last, the preview would cover the overlay and the album button, so it is moved to the
    // bottom.
    preview->lower();
    // This switch is also what makes isWaitingForCamera return false.
    _body->setCurrentWidget(_scanView);
}

void QRScannerPage::_onDetect(const QList<DetectedBarcode> &barcodes) {
    debugPrint(QStringLiteral("onDetect called"));
    // The first barcode with a value wins and the rest are dropped: of (no value, "A", "B") only
    // "A" is handled.
    for (const DetectedBarcode &barcode : barcodes) {
        if (barcode.rawValue) {
            startDetached(_handleScanResult(*barcode.rawValue));
            return;
        }
    }
}

// The text is taken by value, so the coroutine owns its copy for as long as it runs; a reference
// could outlive the caller's string.
QCoro::Task<> QRScannerPage::_handleScanResult(QString text) {
    QPointer<QRScannerPage> self(this);
    // The camera is stopped before anything is decoded or awaited. A picture can be scanned
    // without a controller, hence the check.
    if (_scanner)
        _scanner->stop();
    const DecodeResult result = _viewModel->decodeQrResult(text);
    // Success alone is not enough: a missing or empty address is treated as a failure too. The
    // dialog then leaves the page open, so another picture can be tried.
    if (!result.isSuccess || !result.baseUrl || result.baseUrl->isEmpty()) {
        _showResultDialog(result.errorMessage.value_or(kFallbackMessage), false);
        co_return;
    }
    const QString url = *result.baseUrl;
    // The confirmation needs the settings store. While that is not open, the step is skipped and
    // the address is applied directly.
    if (UserData::instance().isOpen()) {
        const bool ok = co_await SettingRepository::confirmScannedApiOverride(*UserData::store(), url);
        if (!ok) {
            if (self) {
                AppUtils::instance().showToast(QStringLiteral("无法保存预发线路，请重新扫码"));
                _closePage();
            }
            co_return;
        }
    }
    // Closed during the confirmation, the page applies nothing further.
    if (!self)
        co_return;
    _viewModel->setApiBaseUrl(url);
    // The running app gets the address before the preference is written, so requests need not wait
    // for storage.
    AppNet::instance().setBaseUrl(url);
    co_await UserData::instance().setStringValue(PrefKeys::apiBaseUrl, url);
    debugPrint(QStringLiteral("Scanned QR result (decoded): ") + url);
    // The address is in force by now even if the page has gone; only the report is left out.
    if (self)
        self->_showResultDialog(QStringLiteral("配置成功"), true);
}

void QRScannerPage::_showResultDialog(const QString &message, bool closePageAfter) {
    QPointer<QRScannerPage> self(this);
    // After the next frame, as the page may still be rebuilding.
    QTimer::singleShot(0, this, [self, message, closePageAfter] {
        if (!self)
            return;
        // The lambda captures nothing and gets everything as parameters by value. A coroutine's
        // parameters are copied into its frame, but captures live in the lambda object, which is
        // gone once the timer callback returns while the dialog is still open.
        auto showing = [](QPointer<QRScannerPage> page, QString text, bool closeAfter) -> QCoro::Task<> {
            const QString title = IntlUtils::localizations()->scanResult();
            QWidget *context = page;
            co_await ScanResultDialog::show(context, title, text);
            // The page may have been closed while the dialog was up, so the guarded pointer is
            // tested again.
            if (closeAfter && page)
                page->_closePage();
        };
        startDetached(showing(self, message, closePageAfter));
    });
}

void QRScannerPage::_closePage() {
    // Its own route, wherever it lies by now: whatever was opened over it stays.
    NavigatorProxy::instance().popRouteOf(this);
}

// Runs in three stages: choose a file, read it within kPickTimeoutSeconds, then look for a code in
// it. Errors of the first two are kept in pickError and reported after the try; the last stage has
// its own handling.
QCoro::Task<> QRScannerPage::_pickAndScanImage() {
    QPointer<QRScannerPage> self(this);
    auto *picker = PluginRegistry::global().find<IImagePicker>();
    PickedPicture picked;
    std::exception_ptr pickError;
    try {
        if (!picker)
            throw std::runtime_error("no image picker is registered");
        const std::optional<QString> path = co_await picker->chooseImage(this);
        // Cancelling the chooser is no error, so the method ends without a toast.
        if (!path || !self)
            co_return;
        // The bound runs from the choice: browsing the folders takes as long as the person likes.
        SharedResult<PickedPicture> handOver;
        // This timer and the reading below share one result. A value with the flag set to true
        // tells the code after the wait that time ran out.
        AppClock::instance().singleShot(std::chrono::seconds(kPickTimeoutSeconds), handOver.lifetime(), [handOver] {
            handOver.setValue(PickedPicture{true, {}});
        });
        // Without captures for the same reason as in _showResultDialog: the coroutine can outlive
        // this lambda, for example when the timer ends the wait first.
        auto reading = [](IImagePicker *source, QString file, SharedResult<PickedPicture> slot) -> QCoro::Task<> {
            try {
                QImage picture = co_await source->readImage(file);
                slot.setValue(PickedPicture{false, std::move(picture)});
            } catch (const UnreadablePicture &) {
                // Not a regular file, too large, or no picture within the bounds: the page cannot read it.
                slot.setValue(PickedPicture{false, {}});
            } catch (...) {
                // Nobody awaits this detached coroutine, so other errors are handed to the shared
                // result rather than thrown from here.
                slot.setError(std::current_exception());
            }
        };
        startDetached(reading(picker, *path, handOver));
        picked = co_await handOver.result();
    } catch (...) {
        pickError = std::current_exception();
    }
    if (pickError) {
        const QString error = LogUtils::errorText(pickError);
        debugPrint(QStringLiteral("Image picker error: ") + error);
        AppUtils::instance().showToast(QStringLiteral("选择图片失败: ") + error);
        co_return;
    }
    if (!self)
        co_return;
    // Must come before the null check: a timed-out hand-over has a null picture as well and would
    // otherwise be reported as unreadable.
    if (picked.timedOut) {
        AppUtils::instance().showToast(QStringLiteral("选择图片超时，请重试"));
        co_return;
    }

    const QImage picture = std::move(picked.picture);
    if (picture.isNull()) {
        AppUtils::instance().showToast(QStringLiteral("无法解析图片"));
        co_return;
    }
    std::optional<QString> text;
    try {
        const QImage prepared = QrImageReader::prepare(picture);
        // Each order has its own try, so an error in one does not stop the next. If RGBA throws
        // and BGRA finds nothing, ARGB is still tried; the first text found ends the loop.
        for (ChannelOrder order : {ChannelOrder::rgba, ChannelOrder::bgra, ChannelOrder::argb}) {
            try {
                text = QrImageReader::read(prepared, order);
            } catch (const std::exception &e) {
                debugPrint(
                    QStringLiteral("QR read in %1 order failed: %2").arg(toString(order), QString::fromUtf8(e.what())));
            }
            // Tests whether a text is present, not whether it has content: an empty text also ends
            // the search and is left to the decoder to refuse.
            if (text)
                break;
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("QR image scan failed: ") + QString::fromUtf8(e.what()));
        // The outer catch covers prepare. The person then sees the same toast as for a picture
        // without a code, and the cause goes to the debug output.
        text.reset();
    }
    if (!text) {
        AppUtils::instance().showToast(QStringLiteral("未识别到二维码"));
        co_return;
    }
    const QString found = *text;
    // Nothing was awaited since the last check of self, so the page still exists here. From this
    // point a picture takes the same path as a camera scan.
    co_await _handleScanResult(found);
}
