/*
 * Hands a web address to the external browser and then closes itself, showing a short notice
 * meanwhile. The constructor reads its arguments, builds the bar and the notice, and ends by
 * starting the launch as a detached coroutine; that one waits briefly and removes the page's own
 * route, whether or not the launch worked. Sharing and the font size picker run as separate
 * detached coroutines started from the bar. Coroutines that need the page after a suspension hold
 * it through a QPointer, since it may be gone by then.
 */
#include "screen/support/web_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/font_size_picker_dialog.h"
#include "interfaces/url_launcher.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "widget/line_icons.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
constexpr auto kCloseDelay = 100ms;
constexpr int kWebAppBarHeight = 56;
const QColor kWebGrey(0x9E, 0x9E, 0x9E);

// Reads one argument strictly. A missing key or an invalid variant gives the fallback, but a value
// of another type throws instead of being converted: an int 1 passed for a bool is refused.
template <typename T> T argument(const QVariantMap &arguments, const QString &key, T fallback) {
    const auto found = arguments.constFind(key);
    if (found == arguments.cend() || !found->isValid())
        return fallback;
    if (found->metaType() != QMetaType::fromType<T>())
        throw std::invalid_argument(QStringLiteral("the web page's %1 must be a %2, not %3")
                                        .arg(key, QString::fromLatin1(QMetaType::fromType<T>().name()),
                                             QString::fromLatin1(found->metaType().name()))
                                        .toStdString());
    return found->value<T>();
}

// The bar: back at the start, the title centred on the whole width (as far as the controls leave room), the
// actions at the end.
class AppBar : public QWidget {
public:
    // Reparents the three parts to itself, so they are deleted with the bar. They are placed by
    // resizeEvent, not by a layout, because the title is centred on the bar and not on the space
    // between its neighbours.
    AppBar(QWidget *leading, QLabel *title, QWidget *actions, QWidget *parent)
        : QWidget(parent), _leading(leading), _title(title), _actions(actions) {
        for (QWidget *part : {leading, static_cast<QWidget *>(title), actions})
            part->setParent(this);
        setFixedHeight(kWebAppBarHeight);
    }
    QSize sizeHint() const override { return {320, kWebAppBarHeight}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const int h = height();
        // In a bar 56 high the 48 square button gets 4 above and below, matching its 4 at the
        // left.
        _leading->setGeometry(4, (h - 48) / 2, 48, 48);
        const QSize actions = _actions->sizeHint();
        _actions->setGeometry(width() - actions.width(), (h - actions.height()) / 2, actions.width(), actions.height());
        // Centred on the bar, but never under the controls.
        const int side = qMax(4 + 48, actions.width()) + 16;
        // The wider side is reserved on both sides, which keeps the title centred. With actions
        // 104 wide, side is 104 + 16 = 120, so a bar of 400 leaves 160 for the title; a bar
        // narrower than 240 leaves 0.
        const int room = qMax(0, width() - 2 * side);
        // Elided from the full title each time, not from the label's current text, so a bar that
        // grows again gets the lost characters back.
        _title->setText(_title->fontMetrics().elidedText(_fullTitle(), Qt::ElideRight, room));
        _title->setGeometry(side, 0, room, h);
    }

private:
    QString _fullTitle() const { return _title->property("fullText").toString(); }

    QWidget *_leading;
    QLabel *_title;
    QWidget *_actions;
};
} // namespace

// An argument of the wrong type throws out of the constructor, before any child widget is made or
// the launch has begun.
WebPage::WebPage(QVariantMap arguments, QWidget *parent) : QWidget(parent), _arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("WebPage"));
    _title = argument<QString>(_arguments, QStringLiteral("webTitle"), QString());
    _url = argument<QString>(_arguments, QStringLiteral("webUrl"), QString());
    _enableFontSizeControl = argument<bool>(_arguments, QStringLiteral("enableFontSizeControl"), false);
    // Falls back to step 1 when nothing is stored. The picker opens on this value.
    _fontSizeStep = int(UserData::instance().getIntValue(PrefKeys::transcriptFontSizeStep, 1));

    // The window colour of a child widget is painted only with auto-fill on; without it the white
    // set below would not show.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    const QColor textColor = AppUtils::textColor(this);
    QToolButton *back = RoundInkButton::createBack(this);
    connect(back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    _backButton = back;

    auto *title = makePlainLabel(this);
    title->setObjectName(QStringLiteral("webTitle"));
    // AppBar reads this property on each resize, so the name must match the one in _fullTitle(),
    // and a later change of title would have to update it too.
    title->setProperty("fullText", _title);
    title->setText(_title);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = lightTheme().font(TextRole::bodyLarge);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    // Assistive tools get the whole title even while the label shows a shortened one.
    title->setAccessibleName(_title);

    auto *actions = new QWidget(this);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 8, 0);
    actionRow->setSpacing(0);
    // Without the flag no button is made and _fontSizeButton is left as it was initialised.
    if (_enableFontSizeControl) {
        QToolButton *fontSize =
            RoundInkButton::create(QStringLiteral("调整字号"), QStringLiteral("fontSizeButton"), actions);
        fontSize->setText(QStringLiteral("Aa"));
        QFont bold = lightTheme().font(TextRole::bodyLarge);
        bold.setWeight(QFont::Bold);
        fontSize->setFont(bold);
        fontSize->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QPalette palette = fontSize->palette();
        palette.setColor(QPalette::ButtonText, textColor);
        fontSize->setPalette(palette);
        connect(fontSize, &QToolButton::clicked, this, [this] { startDetached(_showFontSizePicker()); });
        actionRow->addWidget(fontSize);
        _fontSizeButton = fontSize;
    }
    QToolButton *share = RoundInkButton::create(QStringLiteral("分享"), QStringLiteral("shareButton"), actions);
    share->setIcon(LineIcons::icon(LineIcons::Shape::share, 24, textColor));
    connect(share, &QToolButton::clicked, this, [this] { startDetached(_shareWebLink()); });
    actionRow->addWidget(share);
    _shareButton = share;

    auto *bar = new AppBar(back, title, actions, this);

    auto *icon = makePlainLabel(this);
    icon->setObjectName(QStringLiteral("openInNewIcon"));
    icon->setPixmap(LineIcons::pixmap(LineIcons::Shape::openInNew, 64, kWebGrey));
    icon->setAlignment(Qt::AlignCenter);
    auto *opening = makePlainLabel(QStringLiteral("正在打开浏览器..."), this);
    opening->setObjectName(QStringLiteral("openingNotice"));
    auto *external = makePlainLabel(QStringLiteral("此页面将在外部浏览器中打开"), this);
    external->setObjectName(QStringLiteral("externalNotice"));
    // Both notices share colour, alignment and wrapping and differ only in pixel size: 18 for the
    // main line, 14 for the explanation.
    for (auto [label, size] : {std::pair{opening, 18}, std::pair{external, 14}}) {
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setPixelSize(size);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kWebGrey);
        label->setPalette(palette);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addStretch();
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(opening);
    column->addSpacing(8);
    column->addWidget(external);
    column->addStretch();
    // The bar's height, again below the notice: the notice sits in the middle of the window, not of the body.
    column->addSpacing(kWebAppBarHeight);

    // Comes last because a QCoro task starts running at once: everything up to its first
    // suspension happens inside this constructor, so the fields it reads must be set by now.
    startDetached(_launchUrlInNewTab());
}

// True only while the page's parent is a PageStack that still holds it. A page can exist as an
// object after leaving the stack, so a QPointer check alone does not tell this.
bool WebPage::_isMounted() const {
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    return stack && stack->holds(this);
}

QCoro::Task<> WebPage::_launchUrlInNewTab() {
    QPointer<WebPage> self(this);
    // A local copy, so the launch can carry on after the page has been destroyed.
    const QString address = _url;
    if (!address.isEmpty()) {
        std::exception_ptr error;
        try {
            // Strict mode rejects malformed addresses instead of repairing them, so a bad one ends
            // as a reported error and not as a launch of something else.
            const QUrl uri(address, QUrl::StrictMode);
            if (!uri.isValid())
                throw std::invalid_argument(("invalid URI: " + uri.errorString()).toStdString());
            IUrlLauncher &launcher = PluginRegistry::global().get<IUrlLauncher>();
            QCoro::Task<bool> asking = launcher.canLaunch(uri);
            const bool launchable = co_await std::move(asking);
            // Only exceptions are reported. When the launcher answers that it cannot open the
            // address, the code goes straight on to the delay.
            if (launchable) {
                QCoro::Task<bool> launching = launcher.launch(uri, LaunchMode::externalApplication);
                co_await std::move(launching);
            }
        } catch (...) {
            error = std::current_exception();
        }
        // The page closes itself after a failed attempt too, so the listener is never left on the notice.
        if (error)
            GuardedContext::report(LogUtils::errorText(error));
    }
    // Reached on each path, also with an empty address, where the page closes after 100 ms without
    // having asked the launcher.
    QCoro::Task<> waiting = AppClock::instance().delay(kCloseDelay);
    co_await std::move(waiting);
    // Its own route, wherever it lies by now: whatever was opened over it stays.
    if (self)
        NavigatorProxy::instance().popRouteOf(self);
}

QCoro::Task<> WebPage::_shareWebLink() {
    // Measured before the await, while the page and its button are still there.
    const std::optional<QRect> anchor = ShareService::getShareButtonRect(_shareButton);
    QCoro::Task<> sharing = ShareService::instance().shareWebLink(anchor, _title, _url);
    co_await std::move(sharing);
}

// Accepts only a map whose "data" entry is an int or a qint64. A result of {"data": 3} makes 3 the
// current step and stores it; {"data": "3"}, or a result that is no map, changes nothing.
QCoro::Task<> WebPage::_showFontSizePicker() {
    QPointer<WebPage> self(this);
    Router *router = Router::of(this);
    if (!router)
        co_return;
    QCoro::Task<QVariant> sheet = router->showBottomSheet(new FontSizePickerDialog(_fontSizeStep));
    const QVariant result = co_await std::move(sheet);
    // The order matters: self is tested before it is used, and a page that has left its stack in
    // the meantime ignores the choice.
    if (!self || !self->_isMounted() || result.metaType() != QMetaType::fromType<QVariantMap>())
        co_return;
    const QVariant step = result.toMap().value(QStringLiteral("data"));
    const QMetaType type = step.metaType();
    if (type != QMetaType::fromType<int>() && type != QMetaType::fromType<qint64>())
        co_return;
    // Updated before the await on the storage, so the next picker opens on the new step at once
    // and no member is touched after the page may have gone.
    self->_fontSizeStep = int(step.toLongLong());
    QCoro::Task<> storing = UserData::instance().setIntValue(PrefKeys::transcriptFontSizeStep, step.toLongLong());
    co_await std::move(storing);
}

QAbstractButton *WebPage::shareButton() const {
    // qobject_cast turns a null pointer into null, so callers must be ready for a missing button.
    return qobject_cast<QAbstractButton *>(_shareButton.data());
}
