#include "dialog/carme_gallery_dialog.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "interfaces/image_picker.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/screen_metrics.h"
#include "widget/snack_bar.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <chrono>
#include <stdexcept>

namespace {
const QColor kGalleryBandGrey(0xF2, 0xF2, 0xF2);
const QColor kGalleryCancelGrey(0x99, 0x99, 0x99);
const QColor kGalleryPressed(0, 0, 0, 14);
constexpr int kGalleryTextSize = 16;

// The platform's name as the pick's log lines give it.
QString galleryPlatformName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString galleryPlatformTitle() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString galleryBool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A full-width row of the panel: its text centred in the top kRowHeight pixels, a light ink while pressed or
// hovered, a ring while it has the keyboard focus.
class GallerySheetRow : public QAbstractButton {
public:
    GallerySheetRow(const QString &text, const QColor &color, QWidget *parent)
        : QAbstractButton(parent), _color(color) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            painter.fillRect(rect(), isDown() ? kGalleryPressed : QColor(0, 0, 0, 6));
        const QRect textArea(0, 0, width(), CarmeGalleryDialog::kRowHeight);
        QFont font = lightTheme().font(TextRole::bodyLarge);
        font.setPixelSize(kGalleryTextSize);
        painter.setFont(font);
        painter.setPen(_color);
        painter.drawText(textArea, Qt::AlignCenter, text());
        if (hasFocus() && _keyboardFocus) {
            painter.setPen(QPen(lightTheme().color(ColorRole::primary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(textArea).adjusted(4, 4, -4, -4), 6, 6);
        }
    }

    void focusInEvent(QFocusEvent *event) override {
        // The ring marks where the keyboard is; the focus the sheet starts with is not shown until it moves.
        _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

private:
    QColor _color;
    bool _keyboardFocus = false;
};
} // namespace

// The sheet's state: the picker of its one pick and the two source flags. On the desktop the person's pictures
// are the only source, so the camera flag stays false.
class CarmeGalleryDialogState {
public:
    explicit CarmeGalleryDialogState(CarmeGalleryDialog *sheet)
        : _sheet(sheet),
          imagePicker(PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IImagePicker>() : nullptr) {}

    // "选择图片": the person's pictures as the source. The desktop asks no permission of its own; the system asks
    // for access itself where it guards the pictures.
    void chooseGallery() {
        if (_picking)
            return;
        isCamera = false;
        isGallery = true;
        requestCameraPermission();
    }

    void requestCameraPermission() {
        debugPrint(galleryPlatformTitle() + QStringLiteral("平台，直接进行图片选择，系统会自动弹出权限请求"));
        _picking = true;
        startDetached(takeOrSelectorPhoto(QPointer<CarmeGalleryDialog>(_sheet), imagePicker, isCamera, isGallery));
    }

    // Runs without the state: the sheet, and this state with it, may be gone when the picker answers.
    static QCoro::Task<> takeOrSelectorPhoto(QPointer<CarmeGalleryDialog> sheet, QPointer<IImagePicker> picker,
                                             bool camera, bool gallery) {
        // The window the sheet lies in, for the snack bar over the page below once the sheet is gone.
        const QPointer<QWidget> window = sheet ? sheet->window() : nullptr;
        try {
            debugPrint(QStringLiteral("开始选择图片 - isCamera: ") + galleryBool(camera) +
                       QStringLiteral(", isGallery: ") + galleryBool(gallery) + QStringLiteral(", Platform: ") +
                       galleryPlatformName());
            std::optional<QString> path;
            if (gallery) {
                debugPrint(QStringLiteral("选择相册图片"));
                if (!picker)
                    throw std::runtime_error("没有可用的图片选择器");
                const ImagePickLimits limits{CarmeGalleryDialog::kMaxPictureSide, CarmeGalleryDialog::kMaxPictureSide,
                                             CarmeGalleryDialog::kPictureQuality};
                QCoro::Task<std::optional<QString>> picking = picker->pickImage(sheet, limits);
                path = co_await std::move(picking);
            }
            debugPrint(QStringLiteral("图片选择结果: ") + (path ? *path : QStringLiteral("null")));
            if (!path) {
                debugPrint(QStringLiteral("用户取消了图片选择"));
                if (sheet)
                    sheet->closeWith(QVariant());
                co_return;
            }
            debugPrint(QStringLiteral("图片选择成功，路径: ") + *path);
            if (sheet)
                sheet->closeWith(QVariantMap{{CarmeGalleryDialog::kResultKey, *path}});
        } catch (...) {
            const QString text = LogUtils::errorText(std::current_exception());
            debugPrint(QStringLiteral("图片选择错误: ") + text);
            debugPrint(QStringLiteral("错误堆栈: ") + text);
            // Told only while the sheet is still up: a sheet the person already closed has nobody waiting.
            if (sheet && sheet->closeWith(QVariant()) && window)
                SnackBar::show(window, QStringLiteral("图片选择失败: ") + text, SnackBar::kDefaultBackground,
                               std::chrono::milliseconds(CarmeGalleryDialog::kErrorSnackMs));
        }
    }

    CarmeGalleryDialog *_sheet;
    QPointer<IImagePicker> imagePicker;
    bool isCamera = false;
    bool isGallery = false;
    bool _picking = false;
};

CarmeGalleryDialog::CarmeGalleryDialog(QWidget *parent)
    : QWidget(parent), _state(std::make_unique<CarmeGalleryDialogState>(this)) {
    setObjectName(QStringLiteral("carmeGalleryDialog"));
    setAccessibleName(QStringLiteral("选择图片"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // The page stack gives it the whole window; it places its panel itself.
    setProperty("fullWindowSheet", true);

    auto *pick = new GallerySheetRow(QStringLiteral("选择图片"), lightTheme().color(ColorRole::onSurface), this);
    pick->setObjectName(QStringLiteral("galleryPickButton"));
    _pick = pick;
    auto *cancel = new GallerySheetRow(IntlUtils::localizations()->cancel(), kGalleryCancelGrey, this);
    cancel->setObjectName(QStringLiteral("galleryCancelButton"));
    _cancel = cancel;
    // The page stack focuses its top entry: here that is the pick.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(_pick);
    connect(_pick, &QAbstractButton::clicked, this, [this] { _state->chooseGallery(); });
    connect(_cancel, &QAbstractButton::clicked, this, [this] { closeWith(QVariant()); });
}

CarmeGalleryDialog::~CarmeGalleryDialog() = default;

bool CarmeGalleryDialog::isCamera() const {
    return _state->isCamera;
}

bool CarmeGalleryDialog::isGallery() const {
    return _state->isGallery;
}

QSize CarmeGalleryDialog::sizeHint() const {
    return parentWidget() ? parentWidget()->size() : QSize(360, kPanelHeight);
}

QRect CarmeGalleryDialog::panelRect() const {
    return {0, height() - kPanelHeight, width(), kPanelHeight};
}

void CarmeGalleryDialog::placeRows() {
    const QRect panel = panelRect();
    _pick->setGeometry(panel.left(), panel.top(), panel.width(), kRowHeight);
    const int cancelHeight = kRowHeight + int(ScreenStatics::bottomInsetHeight()) + 20;
    _cancel->setGeometry(panel.left(), panel.top() + kRowHeight + kBandHeight, panel.width(), cancelHeight);
}

void CarmeGalleryDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void CarmeGalleryDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(panelRect());
    // Rounded at the top only: the panel meets the window's bottom edge square.
    QPainterPath shape;
    shape.addRoundedRect(panel, kPanelRadius, kPanelRadius);
    shape.addRect(panel.adjusted(0, kPanelRadius, 0, 0));
    shape.setFillRule(Qt::WindingFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(shape.simplified());
    painter.fillRect(QRectF(panel.left(), panel.top() + kRowHeight, panel.width(), kBandHeight), kGalleryBandGrey);
}

void CarmeGalleryDialog::mousePressEvent(QMouseEvent *event) {
    // The rows take their own presses; anything else on the layer closes the sheet.
    event->accept();
    closeWith(QVariant());
}

void CarmeGalleryDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        closeWith(QVariant());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CarmeGalleryDialog::closeWith(const QVariant &result) {
    return NavigatorProxy::instance().popRouteOf(this, result);
}

QCoro::Task<QVariant> CarmeGalleryDialog::open(QWidget *context) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    if (!router || !router->navigator())
        co_return QVariant();
    QCoro::Task<QVariant> shown = router->showBottomSheet(new CarmeGalleryDialog);
    const QVariant result = co_await std::move(shown);
    co_return result;
}

std::optional<QString> CarmeGalleryDialog::pickedPath(const QVariant &result) {
    if (result.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariant path = result.toMap().value(kResultKey);
    if (path.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return path.toString();
}
