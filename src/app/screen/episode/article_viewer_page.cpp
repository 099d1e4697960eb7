/*
 * Shows one article in an embedded web view beneath a bar of hand-drawn buttons. The constructor
 * settles the address once, tries to create a web view controller for it, and ends with rebuild().
 * From then on the controller's signals change only the loading flag and the progress, and
 * rebuild() carries both into the widgets. Without a controller the empty text stays up and
 * reloading does nothing, while opening in the browser depends on the address alone.
 */
#include "screen/episode/article_viewer_page.h"

#include "design/my_theme.h"
#include "engine_application.h"
#include "interfaces/web_view.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/url_launcher_utils.h"
#include "widget/text_label.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kArticleAppBarHeight = 56;
constexpr int kProgressHeight = 4;

// A thin bar across the top of the web view: the track in light grey, the done part in the primary colour.
class ProgressLine : public QWidget {
public:
    // The parent must not be null: the line filters its events to follow its size. Mouse events
    // pass through, so the top few pixels of the article stay clickable.
    explicit ProgressLine(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("articleProgress"));
        parent->installEventFilter(this);
    }
    // The done part, from 0 to 1. Assigning it does not repaint; rebuild() calls update()
    // afterwards.
    double value = 0;

protected:
    // Pinned across the top of the body, whatever size the body gets.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The line sits in no layout, so the parent's resize is what keeps its width right.
        // Raising it keeps it above the web view, a sibling added later.
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(0, 0, parentWidget()->width(), kProgressHeight);
            raise();
        }
        // False lets the parent go on to handle its own resize.
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        const QColor primary = MyTheme::getInstance().themeOf(this).color(ColorRole::primary);
        // At a width of 800 and a value of 0.37 the done part is 296 pixels wide; values outside 0
        // to 1 are clamped so it never leaves the track.
        painter.fillRect(QRectF(0, 0, width() * std::clamp(value, 0.0, 1.0), height()), primary);
    }
};

// One line, centred over the whole bar while it fits there; a longer one moves towards the back button as far as
// it must, and only a title longer than all the room between the buttons is cut with an ellipsis.
class ElidedTitle : public QLabel {
public:
    // Plain text keeps a title that contains markup characters from being drawn as rich text.
    explicit ElidedTitle(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // The label's own text may be a shortened copy, so the full title is kept here for later
    // placements and given to the tooltip and to assistive technology.
    void setFullText(const QString &text) {
        _full = text;
        setAccessibleName(text);
        setToolTip(plainToolTip(text));
        place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        place();
    }
    // The left margin is worked out from x(), so a move without a resize also needs a new
    // placement.
    void moveEvent(QMoveEvent *event) override {
        QLabel::moveEvent(event);
        place();
    }

private:
    // Centres by a left margin measured from the label's own edge. In a bar 800 wide the label
    // starts at 52 and has 608 of room: a 200-pixel title gets 400 - 52 - 100 = 248, while a
    // 600-pixel one would want 48 but only 8 is free, so it shifts left.
    void place() {
        const int room = std::max(0, width());
        const int full = fontMetrics().horizontalAdvance(_full);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Returning here also guarantees full < room below, which std::clamp needs for its upper
        // bound to stay above 0.
        if (full >= room || !parentWidget()) {
            setContentsMargins(0, 0, 0, 0);
            setText(fontMetrics().elidedText(_full, Qt::ElideRight, room));
            return;
        }
        const int centred = parentWidget()->width() / 2 - x() - full / 2;
        setContentsMargins(std::clamp(centred, 0, room - full), 0, 0, 0);
        setText(_full);
    }
    QString _full;
};

using Glyph = void (*)(QPainter &, double);

// The pixmap has twice the pixels and a device pixel ratio of 2, so the draw function works in
// logical units (0 to 24 by default) and the icon stays sharp on dense screens.
QIcon glyphIcon(const QColor &color, Glyph draw, int side = 24) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(painter, side);
    return QIcon(pixmap);
}

void drawBack(QPainter &p, double s) {
    p.drawLine(QPointF(s * 0.2, s / 2), QPointF(s * 0.8, s / 2));
    p.drawPolyline(QPolygonF{{s * 0.45, s * 0.25}, {s * 0.2, s / 2}, {s * 0.45, s * 0.75}});
}

void drawRefresh(QPainter &p, double s) {
    const QRectF ring(s * 0.22, s * 0.22, s * 0.56, s * 0.56);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The ring
    // starts at 60° and spans 280°, leaving an 80° gap with the arrowhead at its 60° end.
    p.drawArc(ring, 60 * 16, 280 * 16);
    p.drawPolyline(QPolygonF{{s * 0.62, s * 0.14}, {s * 0.66, s * 0.27}, {s * 0.53, s * 0.31}});
}

void drawOpenInBrowser(QPainter &p, double s) {
    p.drawPolyline(QPolygonF{
        {s * 0.45, s * 0.2}, {s * 0.2, s * 0.2}, {s * 0.2, s * 0.8}, {s * 0.8, s * 0.8}, {s * 0.8, s * 0.55}});
    p.drawLine(QPointF(s * 0.48, s * 0.52), QPointF(s * 0.8, s * 0.2));
    p.drawPolyline(QPolygonF{{s * 0.6, s * 0.2}, {s * 0.8, s * 0.2}, {s * 0.8, s * 0.4}});
}

void drawShare(QPainter &p, double s) {
    const QPointF a(s * 0.72, s * 0.24), b(s * 0.28, s * 0.5), c(s * 0.72, s * 0.76);
    p.drawLine(a, b);
    p.drawLine(b, c);
    for (const QPointF &point : {a, b, c}) {
        QPainterPath dot;
        dot.addEllipse(point, s * 0.09, s * 0.09);
        // The painter has only a pen set and no brush, so the dots borrow the pen's colour to
        // match the lines.
        p.fillPath(dot, p.pen().color());
    }
}

// The button shows only an icon, so the tooltip text doubles as its accessible name. The radius of
// 20 is half the fixed 40-pixel side, which makes the hover background a circle.
QToolButton *barButton(QWidget *parent, const QString &tooltip, const QIcon &icon) {
    auto *button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(0,0,0,0.06); }"));
    return button;
}

// A case-sensitive prefix test that says nothing about the host; _initializeWebView() checks that
// separately through QUrl.
bool isWebAddress(const QString &text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}
} // namespace

ArticleViewerPage::ArticleViewerPage(std::optional<AudioBean> episode, QWidget *parent)
    : QWidget(parent), _episode(std::move(episode)) {
    setObjectName(QStringLiteral("ArticleViewerPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // The page background is always white, so the icon colour and title font come from the light
    // theme instead of the one in force.
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    const QColor onSurface = theme.color(ColorRole::onSurface);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("articleAppBar"));
    appBar->setFixedHeight(kArticleAppBarHeight);
    auto *row = new QHBoxLayout(appBar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    _backButton = barButton(appBar, QStringLiteral("返回"), glyphIcon(onSurface, drawBack));
    _titleLabel = new ElidedTitle(appBar);
    _titleLabel->setObjectName(QStringLiteral("articleTitle"));
    _titleLabel->setFont(theme.font(TextRole::titleLarge));
    // Ignoring the size hint keeps the text from influencing the label's width. Otherwise each
    // text set by place() could change the layout that place() measures.
    _titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _refreshButton = barButton(appBar, QStringLiteral("刷新"), glyphIcon(onSurface, drawRefresh));
    _browserButton = barButton(appBar, QStringLiteral("在浏览器中打开"), glyphIcon(onSurface, drawOpenInBrowser));
    _shareButton = barButton(appBar, QStringLiteral("分享"), glyphIcon(onSurface, drawShare));
    row->addWidget(_backButton);
    // All the room between the buttons; the title centres itself over the whole bar where it fits.
    row->addWidget(_titleLabel, 1);
    row->addWidget(_refreshButton);
    row->addWidget(_browserButton);
    row->addWidget(_shareButton);
    column->addWidget(appBar);

    auto *bodyHost = new QWidget(this);
    // Shows one child at a time. The empty label goes in first and is therefore current until a
    // web view replaces it.
    _body = new QStackedLayout(bodyHost);
    _body->setStackingMode(QStackedLayout::StackOne);
    auto *empty = makePlainLabel(QStringLiteral("暂无文章内容"), bodyHost);
    empty->setObjectName(QStringLiteral("articleEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    QFont emptyFont = empty->font();
    emptyFont.setPixelSize(16);
    empty->setFont(emptyFont);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    _empty = empty;
    _body->addWidget(_empty);
    column->addWidget(bodyHost, 1);

    // A child of the body but not a page of the stack, so it can lie over the web view instead of
    // taking turns with it.
    _bar = new ProgressLine(bodyHost);
    _bar->setGeometry(0, 0, bodyHost->width(), kProgressHeight);
    _bar->hide();

    connect(_backButton, &QToolButton::clicked, this, [] { NavigatorProxy::instance().pop(); });
    connect(_refreshButton, &QToolButton::clicked, this, &ArticleViewerPage::reload);
    // Runs the coroutine without waiting for it, as a click handler has nothing to await with.
    connect(_browserButton, &QToolButton::clicked, this, [this] { startDetached(_openInBrowser()); });
    connect(_shareButton, &QToolButton::clicked, this, &ArticleViewerPage::_shareArticle);

    // The order matters: the web view needs the address and the stack built above, and rebuild()
    // then draws whichever outcome resulted.
    _initializeArticleUrl();
    _initializeWebView();
    rebuild();
}

// Defined here because the header only forward-declares the controller, and std::unique_ptr needs
// the complete type to delete it.
ArticleViewerPage::~ArticleViewerPage() = default;

bool ArticleViewerPage::allowsNavigation(const QUrl &target) {
    return isWebAddress(target.toString());
}

// The fallback is for a missing episode or name; a name that is set but empty is returned as it
// is.
QString ArticleViewerPage::title() const {
    if (_episode && _episode->name)
        return *_episode->name;
    return QStringLiteral("文章详情");
}

QWidget *ArticleViewerPage::emptyView() const {
    return _empty;
}

// _isLoading starts out true, so the controller check is what keeps the bar hidden on a page that
// has nothing to load.
bool ArticleViewerPage::isProgressBarShown() const {
    return _controller && _isLoading;
}

// Takes the first address available: the resolved full URL, then url, then externalUrl. With no
// episode the address stays unset, and its users treat unset and empty alike.
void ArticleViewerPage::_initializeArticleUrl() {
    if (!_episode)
        return;
    if (std::optional<QString> resolved = CdnBaseUrlResolver::instance().resolve(_episode->fullUrl))
        _articleUrl = resolved;
    else if (_episode->url)
        _articleUrl = _episode->url;
    else
        _articleUrl = _episode->externalUrl;
}

void ArticleViewerPage::_initializeWebView() {
    if (!_articleUrl || _articleUrl->isEmpty())
        return;
    // Only an absolute web address can load: anything else (a relative path, another scheme) shows the empty
    // text instead of a bar that never ends.
    const QUrl url(*_articleUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !isWebAddress(*_articleUrl)) {
        debugPrint(QStringLiteral("ArticleViewerPage: 无法加载的文章地址 ") + *_articleUrl);
        return;
    }
    // If no web view can be created, the page stays usable: the reason is shown in a toast and the
    // controller remains null.
    try {
        _controller = PluginRegistry::global().get<IWebView>().createController();
    } catch (...) {
        const QString error = EngineApplication::describeCurrentException();
        debugPrint(QStringLiteral("ArticleViewerPage: ") + error);
        AppUtils::instance().showToast(QStringLiteral("加载失败: ") + error);
        return;
    }
    // Settings and signal connections all come before loadRequest(), so they hold for the first
    // page and its earliest signals are not missed.
    _controller->setJavaScriptEnabled(true);
    _controller->setBackgroundColor(Qt::white);
    _controller->setNavigationDelegate(&ArticleViewerPage::allowsNavigation);
    QPointer<ArticleViewerPage> self(this);
    connect(_controller.get(), &IWebViewController::pageStarted, this, [this] {
        _isLoading = true;
        rebuild();
    });
    connect(_controller.get(), &IWebViewController::pageFinished, this, [this] {
        _isLoading = false;
        rebuild();
    });
    // Progress alone can end or resume loading: 100 hides the bar even before pageFinished
    // arrives, and 40 shows it again at 0.4.
    connect(_controller.get(), &IWebViewController::progressChanged, this, [this](int percent) {
        _progress = std::clamp(percent, 0, 100);
        _isLoading = _progress < 100;
        rebuild();
    });
    // The web view stays in place after an error, so the refresh button can try again.
    connect(_controller.get(), &IWebViewController::resourceError, this, [this](const QString &description) {
        _isLoading = false;
        rebuild();
        AppUtils::instance().showToast(QStringLiteral("加载失败: ") + description);
    });
    QWidget *view = _controller->view();
    _body->addWidget(view);
    // Adding a widget to a stack that already has a current one does not switch to it, so the
    // empty label would otherwise stay on top.
    _body->setCurrentWidget(view);
    _controller->loadRequest(url);
}

void ArticleViewerPage::reload() {
    if (_controller)
        _controller->reload();
}

// Redraws everything that depends on state and can be called at any time after construction. The
// casts rely on the constructor having created exactly these two types.
void ArticleViewerPage::rebuild() {
    static_cast<ElidedTitle *>(_titleLabel)->setFullText(title());
    if (!_controller)
        _body->setCurrentWidget(_empty);
    static_cast<ProgressLine *>(_bar)->value = progressBarValue();
    _bar->setVisible(isProgressBarShown());
    // isVisible() is also false while the page itself is not on screen; raising the bar is then
    // left to its resize handling.
    if (_bar->isVisible()) {
        _bar->raise();
        _bar->update();
    }
    emit changed();
}

QCoro::Task<> ArticleViewerPage::_openInBrowser() {
    if (!_articleUrl || _articleUrl->isEmpty())
        co_return;
    co_await _openUrl(*_articleUrl);
}

// The URL is taken by value so that the coroutine owns it across the suspension. No member is used
// after the await.
QCoro::Task<> ArticleViewerPage::_openUrl(QString url) {
    const bool opened = co_await UrlLauncherUtils::tryLaunchUrl(url);
    if (!opened)
        AppUtils::instance().showToast(QStringLiteral("无法打开链接"));
}

void ArticleViewerPage::_shareArticle() {
    if (!_articleUrl || _articleUrl->isEmpty())
        return;
    const QString text =
        (_episode && _episode->name ? *_episode->name : QString()) + QStringLiteral("\n") + *_articleUrl;
    AppUtils::instance().showToast(QStringLiteral("分享功能待实现"));
    debugPrint(QStringLiteral("分享内容: ") + text);
}
