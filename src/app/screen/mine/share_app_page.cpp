/*
 * Shows a page with a QR code of the share link, a button that saves it, the link itself with copy
 * and browser actions, and tips. The constructor builds the widgets once; afterwards state flows
 * one way, from the view model's `changed` signal into `_rebuild`, which sets visibility, texts
 * and enabled states from the model's fields. Clicks go the other way, mostly as detached tasks on
 * the view model, which report back through that same signal. Saving needs a picture from the
 * page, so the view model gets a callback that captures the QR box. Orientation affects just the
 * column's width and spacing, handled apart in `_buildBody`.
 */
#include "screen/mine/share_app_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/orientation_utils.h"
#include "vm/mine/share_app_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/qr_code_box.h"
#include "widget/text_label.h"
#include "widget/text_lines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using LineIcons::Shape;

namespace {
constexpr int kPortraitMaxWidth = 480;
constexpr int kLandscapeMaxWidth = 600;
// Side of the square QR frame in pixels. The code and the error view share it, so swapping one for
// the other does not change the card's height.
constexpr int kQrArea = 220;
const QColor kShareBlue(0x41, 0x69, 0xE1);
const QColor kDisabledGrey(0xBD, 0xBD, 0xBD);
const QColor kShareGreyText(0x88, 0x88, 0x88);
const QColor kDarkText(0x22, 0x22, 0x22);
const QColor kSharePageGround(0xF5, 0xF6, 0xF8);
const QColor kGreenBox(0xEE, 0xF8, 0xF0);
const QColor kGreenAccent(0x2E, 0x9E, 0x5B);
const QColor kBlueBox(0xEE, 0xF3, 0xFD);
const QColor kPlaceholderGrey(0xEE, 0xEE, 0xEE);

// A rounded box filled with one colour, optionally lifted by a soft shadow.
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor &fill, int radius, bool shadow, QWidget *parent = nullptr)
        : QWidget(parent), _fill(fill), _radius(radius), _shadow(shadow) {}

protected:
    // The shadow is painted inside the widget's own rectangle, since a widget cannot draw beyond
    // it. That is why the filled box is smaller than the widget when a shadow is wanted.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QRectF box = rect();
        if (_shadow) {
            // These insets match the largest ring below: for i = 3 it grows the box by 3 at the
            // sides, 2 at the top and 4 at the bottom, landing exactly on the widget's edge.
            // Change both together or the shadow is cut off.
            box.adjust(3, 2, -3, -4);
            // Three faint rings overlap, so the shade is deepest next to the box, where all three
            // lie, and fades outwards to one. The extra pixel at the bottom makes the shadow fall
            // downwards.
            for (int i = 3; i >= 1; --i) {
                painter.setBrush(QColor(0, 0, 0, 7));
                painter.drawRoundedRect(box.adjusted(-i, -i + 1, i, i + 1), _radius + i, _radius + i);
            }
        }
        painter.setBrush(_fill);
        painter.drawRoundedRect(box, _radius, _radius);
    }

private:
    QColor _fill;
    int _radius;
    bool _shadow;
};

QLabel *shareIconLabel(Shape shape, int size, const QColor &color, QWidget *parent) {
    auto *label = makePlainLabel(parent);
    label->setPixmap(LineIcons::pixmap(shape, size, color));
    label->setFixedSize(size, size);
    // The icon only decorates text that stands beside or below it, so a screen reader should not
    // stop at it.
    hideFromAccessibility(label);
    return label;
}

// A title row: an icon and a bold title.
QWidget *titleRow(Shape shape, const QColor &color, const QString &title, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(shareIconLabel(shape, 18, color, row));
    QLabel *label = makeTextLabel(title, 15, kDarkText, true, row);
    markAsHeading(label);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

// A text cut to at most two lines with an ellipsis at whatever width it gets.
class TwoLineLabel : public QLabel {
public:
    explicit TwoLineLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // The full text goes into the tooltip and the accessible name, because the visible text may
    // have lost its end. Set the font first: the cutting measures with the font in force at that
    // moment.
    void setFullText(const QString &text) {
        _full = text;
        setToolTip(plainToolTip(text));
        setAccessibleName(text);
        elide();
    }
    // QLabel would ask for the width of the text it shows now, which was cut for the current
    // width, and so keep a layout from narrowing it. A minimum width of 1 lets it shrink and be
    // cut again.
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // Cuts again from `_full` and not from the shown text, so widening the label brings back
        // words dropped earlier.
        elide();
    }

private:
    void elide() {
        // Before the first layout the width can be tiny or zero; the floor of 20 pixels gives the
        // line breaking something to work with. The result is at most two lines, joined by a line
        // break for QLabel.
        const QString shown = TextLines::elidedLines(_full, font(), qMax(20, width()), 2).join(QLatin1Char('\n'));
        // Setting a text asks the layout for new geometry, which can lead to another resize and
        // back here. Skipping an equal text ends that circle.
        if (shown != text())
            setText(shown);
    }
    // The uncut text, from which each cut starts; `text()` holds just the visible part.
    QString _full;
};

// The install guide's text link: its text and " ›", read as a button named by the text alone.
class TextLinkButton : public QAbstractButton {
public:
    explicit TextLinkButton(const QString &text, QWidget *parent = nullptr) : QAbstractButton(parent) {
        makeAccessibleLeafButton(this);
        setText(text);
        // The accessible name leaves out the arrow that `shown()` appends for painting and
        // measuring.
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        QFont font = this->font();
        font.setPixelSize(13);
        setFont(font);
    }
    QSize sizeHint() const override {
        // Measures `shown()`, arrow included, as that is what gets painted. The height has a floor
        // of 28 for an easier target: a font 17 pixels high gives 25 and is raised to 28.
        return {fontMetrics().horizontalAdvance(shown()) + 4, qMax(28, fontMetrics().height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(isDown() ? kShareBlue.darker(130) : kShareBlue);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
    }

private:
    QString shown() const { return text() + QStringLiteral(" ›"); }
};
} // namespace

// ---- ShareActionButton ----

ShareActionButton::ShareActionButton(int height, const QColor &fill, bool raised, QWidget *parent)
    : QAbstractButton(parent), _height(height), _fill(fill), _raised(raised) {
    makeAccessibleLeafButton(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = this->font();
    // A height of 44 is the line between the main and the small style, here and in `paintEvent`.
    // The download button at 50 gets a bold 16 pixel font, the link buttons at 36 a regular 14
    // pixel one.
    font.setPixelSize(height >= 44 ? 16 : 14);
    font.setBold(height >= 44);
    setFont(font);
}

// The shape travels as a plain int and is cast back to `Shape` when painting, so callers must pass
// a value of that enum.
void ShareActionButton::setContent(int shape, const QString &text) {
    _shape = shape;
    setText(text);
    setAccessibleName(text);
    // The shape may change while the text stays the same, and `setText` does not repaint for an
    // equal text, so the repaint is asked for here.
    update();
}

QSize ShareActionButton::sizeHint() const {
    // The 56 covers icon, gap and side room. In the tall style icon and gap take 20 + 6, leaving
    // 15 pixels at each side; the minimum below uses 40 and leaves 7.
    return {fontMetrics().horizontalAdvance(text()) + 56, _height};
}

QSize ShareActionButton::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 40, _height};
}

void ShareActionButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QRectF face = rect();
    const double radius = _height >= 44 ? 12 : 8;
    // The glow needs room inside the widget, so the face shrinks by 2 at the sides and 3 at the
    // bottom; the widest ring then just reaches those edges. A disabled button has no glow and its
    // face fills the whole widget.
    if (_raised && enabled) {
        face.adjust(2, 0, -2, -3);
        painter.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            painter.setBrush(QColor(_fill.red(), _fill.green(), _fill.blue(), 18));
            painter.drawRoundedRect(face.adjusted(-i + 1, i - 1, i - 1, i), radius + i, radius + i);
        }
    }
    QColor fill = enabled ? _fill : kDisabledGrey;
    if (enabled && isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(face, radius, radius);
    // The button paints itself without the style, so it must draw its own focus mark. The white
    // line runs 3 pixels inside the face, where it stands out against the fill.
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(face.adjusted(3, 3, -3, -3), radius - 2, radius - 2);
    }
    const int icon = _height >= 44 ? 20 : 16;
    const int gap = 6;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Icon, gap and text are centred as one group. In a raised button 200 wide and 50 high with a
    // text of 64, the group is 20 + 6 + 64 = 90 wide; the face's centre is 100, so the icon starts
    // at 55 and the text at 81.
    const double left = face.center().x() - (icon + gap + textWidth) / 2.0;
    painter.drawPixmap(QPointF(left, face.center().y() - icon / 2.0),
                       LineIcons::pixmap(Shape(_shape), icon, Qt::white));
    painter.setFont(font());
    painter.setPen(Qt::white);
    // Two pixels more than the measured width leave room for the last glyph, as text is clipped to
    // this rectangle.
    painter.drawText(QRectF(left + icon + gap, face.top(), textWidth + 2, face.height()), Qt::AlignVCenter, text());
}

// ---- ShareAppPage ----

ShareAppPage::ShareAppPage(ShareAppViewModel *viewModel, QWidget *parent) : QWidget(parent), _viewModel(viewModel) {
    setObjectName(QStringLiteral("ShareAppPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kSharePageGround);
    setPalette(page);
    // Without a model from the caller the page creates one as its own child, so Qt deletes it
    // together with the page.
    if (!_viewModel) {
        _viewModel = new ShareAppViewModel(this);
        _ownsViewModel = true;
    }

    _bar = new PageTitleBar(QStringLiteral("分享应用"), nullptr, this);
    _bar->setObjectName(QStringLiteral("shareAppBar"));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shareAppScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    holder->setAutoFillBackground(true);
    holder->setPalette(page);
    _column = new QWidget(holder);
    _column->setObjectName(QStringLiteral("shareAppColumn"));
    // The column takes the width first; once it reaches its maximum, the two stretches share the
    // rest and centre it. With a maximum of 480 and a holder 800 wide, 768 remain inside the
    // margins and 144 go to each side.
    auto *centred = new QHBoxLayout(holder);
    centred->setContentsMargins(16, 0, 16, 0);
    centred->addStretch(0);
    centred->addWidget(_column, 1);
    centred->addStretch(0);
    _columnLayout = new QVBoxLayout(_column);
    // These builders fill the widget pointers that `_rebuild` uses without checking, so they must
    // all run before the first `_rebuild`. Their order is the order on the page.
    _columnLayout->addWidget(_buildHeaderText());
    _columnLayout->addWidget(_buildQrCodeCard());
    _columnLayout->addWidget(_buildDownloadButton());
    _columnLayout->addWidget(_buildShareUrlSection());
    _columnLayout->addWidget(_buildShareTips());
    _columnLayout->addStretch(1);
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(scroll, 1);

    // Connected before the query below, so that no change it announces is missed, and after the
    // builders, since a signal may lead straight into `_rebuild`.
    connect(_viewModel, &ShareAppViewModel::changed, this, &ShareAppPage::_rebuild);
    _buildBody();
    // The stored values show in the first frame; the refresh follows in the background.
    _viewModel->queryShareUrl();
    // Needed even if the query has signalled nothing: the download and copy buttons get their icon
    // and text nowhere else, and the choice between card and placeholder is made there too.
    _rebuild();
}

// A model passed in by the caller is disposed as well. One created by the page is still alive
// here, because child objects are deleted after this body has run.
ShareAppPage::~ShareAppPage() {
    // A refresh that answers after the page closed must change nothing.
    if (_viewModel)
        _viewModel->dispose();
}

QWidget *ShareAppPage::_buildHeaderText() {
    auto *header = new QWidget(_column);
    header->setObjectName(QStringLiteral("shareHeader"));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = makeTextLabel(QStringLiteral("邀请好友一起使用"), 20, kDarkText, true, header);
    title->setAlignment(Qt::AlignHCenter);
    QLabel *subtitle =
        makeTextLabel(QStringLiteral("分享应用给朋友，共同享受精彩内容"), 14, kShareGreyText, false, header);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return header;
}

// Card and placeholder sit in one wrapper, and `_rebuild` shows exactly one of them. Inside the
// card a stacked layout switches in the same way between the code and the error view.
QWidget *ShareAppPage::_buildQrCodeCard() {
    auto *wrapper = new QWidget(_column);
    auto *wrapperLayout = new QVBoxLayout(wrapper);
    wrapperLayout->setContentsMargins(0, 0, 0, 0);
    wrapperLayout->setSpacing(0);

    // The card: a framed 220 × 220 area holding the code or the error.
    _qrCard = new RoundedBox(Qt::white, 16, true, wrapper);
    _qrCard->setObjectName(QStringLiteral("qrCodeCard"));
    auto *cardLayout = new QHBoxLayout(_qrCard);
    // The bottom margin is 4 larger because the shadow takes up 4 pixels there, which leaves 24
    // pixels of white below the frame.
    cardLayout->setContentsMargins(24, 24, 24, 28);
    _qrFrame = new QWidget(_qrCard);
    _qrFrame->setObjectName(QStringLiteral("qrCodeFrame"));
    _qrFrame->setFixedSize(kQrArea, kQrArea);
    auto *stack = new QStackedLayout(_qrFrame);
    stack->setContentsMargins(0, 0, 0, 0);
    _qrBox = new QrCodeBox(_qrFrame);
    stack->addWidget(_qrBox);
    _errorView = new QWidget(_qrFrame);
    _errorView->setObjectName(QStringLiteral("qrErrorView"));
    auto *errorLayout = new QVBoxLayout(_errorView);
    errorLayout->setContentsMargins(8, 8, 8, 8);
    errorLayout->setSpacing(8);
    errorLayout->addStretch(1);
    QLabel *errorIcon = shareIconLabel(Shape::errorCircle, 44, QColor(0xE5, 0x39, 0x35), _errorView);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    _errorLabel = makeTextLabel(QString(), 14, kShareGreyText, false, _errorView);
    _errorLabel->setObjectName(QStringLiteral("qrErrorText"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    errorLayout->addWidget(_errorLabel);
    auto *retry = new TextLinkButton(QStringLiteral("重试"), _errorView);
    retry->setObjectName(QStringLiteral("qrRetryButton"));
    _retry = retry;
    connect(_retry, &QAbstractButton::clicked, this, [this] {
        if (_viewModel)
            _viewModel->refreshQrCode();
    });
    errorLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    stack->addWidget(_errorView);
    cardLayout->addStretch(1);
    cardLayout->addWidget(_qrFrame);
    cardLayout->addStretch(1);
    wrapperLayout->addWidget(_qrCard);

    // A QR address is stored while no link exists: nothing to draw, the link section may follow later.
    _placeholder = new RoundedBox(kPlaceholderGrey, 16, false, wrapper);
    _placeholder->setObjectName(QStringLiteral("qrPlaceholderCard"));
    auto *placeholderLayout = new QVBoxLayout(_placeholder);
    placeholderLayout->setContentsMargins(24, 32, 24, 32);
    placeholderLayout->setSpacing(8);
    placeholderLayout->addWidget(shareIconLabel(Shape::qrCode, 48, kShareGreyText, _placeholder), 0, Qt::AlignHCenter);
    QLabel *notSet = makeTextLabel(QStringLiteral("二维码暂未配置"), 15, kShareGreyText, true, _placeholder);
    notSet->setAlignment(Qt::AlignHCenter);
    placeholderLayout->addWidget(notSet);
    QLabel *useLink =
        makeTextLabel(QStringLiteral("您可以使用下方的分享链接"), 13, kShareGreyText, false, _placeholder);
    useLink->setAlignment(Qt::AlignHCenter);
    placeholderLayout->addWidget(useLink);
    wrapperLayout->addWidget(_placeholder);
    return wrapper;
}

QWidget *ShareAppPage::_buildDownloadButton() {
    _download = new ShareActionButton(50, kShareBlue, true, _column);
    _download->setObjectName(QStringLiteral("downloadQrButton"));
    connect(_download, &QAbstractButton::clicked, this, [this] {
        if (!_viewModel)
            return;
        // The view model may call back after the page has been closed, so the callback holds a
        // weak pointer. A closed page then answers with no picture, just as a hidden QR box does.
        const QPointer<ShareAppPage> self(this);
        startDetached(_viewModel->downloadQrCodeToLocal([self]() -> QCoro::Task<std::optional<QByteArray>> {
            if (!self)
                co_return std::nullopt;
            co_return co_await self->_captureQrCodeAsImage();
        }));
    });
    return _download;
}

QWidget *ShareAppPage::_buildShareUrlSection() {
    _urlSection = new RoundedBox(kGreenBox, 12, false, _column);
    _urlSection->setObjectName(QStringLiteral("shareUrlSection"));
    auto *layout = new QVBoxLayout(_urlSection);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(titleRow(Shape::link, kGreenAccent, QStringLiteral("分享链接"), _urlSection));
    auto *field = new RoundedBox(Qt::white, 8, false, _urlSection);
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(12, 10, 12, 10);
    auto *urlLabel = new TwoLineLabel(field);
    QFont urlFont = urlLabel->font();
    urlFont.setPixelSize(12);
    // The font is set before any text arrives, so the first cut in `setFullText` already measures
    // with 12 pixels.
    urlLabel->setFont(urlFont);
    QPalette urlPalette = urlLabel->palette();
    urlPalette.setColor(QPalette::WindowText, kShareGreyText);
    urlLabel->setPalette(urlPalette);
    // Kept under its base type; `_rebuild` casts it back to `TwoLineLabel`, so no other kind of
    // label may be stored here.
    _urlLabel = urlLabel;
    _urlLabel->setObjectName(QStringLiteral("shareUrlText"));
    // A link has few places to break and would otherwise widen the column. With its width hint
    // ignored, the label takes the width the field offers and cuts the text to fit.
    _urlLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fieldLayout->addWidget(_urlLabel);
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _copy = new ShareActionButton(36, kGreenAccent, false, _urlSection);
    _copy->setObjectName(QStringLiteral("copyLinkButton"));
    connect(_copy, &QAbstractButton::clicked, this, [this] {
        if (_viewModel)
            startDetached(_viewModel->copyShareUrl());
    });
    _browser = new ShareActionButton(36, kShareBlue, false, _urlSection);
    _browser->setObjectName(QStringLiteral("openBrowserButton"));
    // Set once, as this button has no busy state; the copy button's content follows the model in
    // `_rebuild`.
    _browser->setContent(int(Shape::openInNew), QStringLiteral("浏览器打开"));
    connect(_browser, &QAbstractButton::clicked, this, [this] {
        if (_viewModel)
            startDetached(_viewModel->openUrlInBrowser());
    });
    buttons->addWidget(_copy);
    buttons->addWidget(_browser);
    layout->addLayout(buttons);
    return _urlSection;
}

QWidget *ShareAppPage::_buildShareTips() {
    _tips = new RoundedBox(kBlueBox, 12, false, _column);
    _tips->setObjectName(QStringLiteral("shareTipsBox"));
    auto *layout = new QVBoxLayout(_tips);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(titleRow(Shape::info, kShareBlue, QStringLiteral("分享小贴士"), _tips));
    _tipsText = makeTextLabel(QStringLiteral("• 保存二维码图片后可通过微信、QQ等社交平台分享\n"
                                             "• 复制分享链接可直接发送给朋友\n"
                                             "• 朋友扫码或点击链接即可快速下载并体验应用\n"
                                             "• 让更多朋友加入，一起享受精彩内容"),
                              13, QColor(0x55, 0x5E, 0x6E), false, _tips);
    _tipsText->setObjectName(QStringLiteral("shareTipsText"));
    _tipsText->setWordWrap(true);
    layout->addWidget(_tipsText);
    _installGuide = new TextLinkButton(IntlUtils::localizations()->mineInstallGuideStr(), _tips);
    _installGuide->setObjectName(QStringLiteral("installGuideEntry"));
    connect(_installGuide, &QAbstractButton::clicked, this, &ShareAppPage::_onInstallGuideTap);
    // Always part of the layout, but `_buildInstallGuideEntry` hides it while no address is
    // stored, and a hidden widget takes up no room.
    layout->addWidget(_installGuide, 0, Qt::AlignLeft);
    return _tips;
}

void ShareAppPage::_buildInstallGuideEntry() {
    // Read on every rebuild: the refresh may have stored or changed the address meanwhile.
    _installGuide->setVisible(!UserData::instance().getStringValue(PrefKeys::installGuideUrl).isEmpty());
}

QAbstractButton *ShareAppPage::installGuideEntry() const {
    // Asks `isHidden`, not `isVisible`: the latter is also false while the page itself is not on
    // screen, and the entry would seem missing although it belongs there.
    return _installGuide->isHidden() ? nullptr : _installGuide;
}

void ShareAppPage::_onInstallGuideTap() {
    // Read again at the tap, so the address opened is the one stored now, not the one from the
    // last rebuild. If it has been emptied since, the tap does nothing.
    const QString address = UserData::instance().getStringValue(PrefKeys::installGuideUrl);
    if (address.isEmpty())
        return;
    startDetached(NavigatorProxy::instance().pushNamed(
        QStringLiteral("/web"),
        QVariantMap{{QStringLiteral("webTitle"), IntlUtils::localizations()->mineInstallGuideStr()},
                    {QStringLiteral("webUrl"), address}}));
}

// Sets only sizes and spacing on widgets that already exist, so it can run as often as needed and
// loses no state. It needs `_column` and `_columnLayout` to be there.
void ShareAppPage::_buildBody() {
    // Landscape keeps the same column, wider and a little tighter.
    _landscape = OrientationUtils::isLandscape(this);
    _column->setMaximumWidth(_landscape ? kLandscapeMaxWidth : kPortraitMaxWidth);
    _columnLayout->setContentsMargins(0, _landscape ? 16 : 24, 0, 24);
    _columnLayout->setSpacing(_landscape ? 16 : 20);
}

void ShareAppPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Acts only when the orientation flips; an ordinary resize is left to the layouts.
    if (OrientationUtils::isLandscape(this) != _landscape)
        _buildBody();
}

// Derives everything from the model's current fields, so it can be called at any time and in any
// number. An error outranks a link: with both, the card shows the error and the link section stays
// usable, while the download button is visible but disabled.
void ShareAppPage::_rebuild() {
    if (!_viewModel)
        return;
    const ShareAppViewModel &model = *_viewModel;
    const bool hasLink = !model.shareUrl.isEmpty();
    const bool hasError = model.errorMessage.has_value();
    _qrCard->setVisible(hasLink || hasError);
    _placeholder->setVisible(!hasLink && !hasError);
    // The cast relies on `_buildQrCodeCard` having given the frame a stacked layout.
    auto *stack = static_cast<QStackedLayout *>(_qrFrame->layout());
    if (hasError) {
        _errorLabel->setText(*model.errorMessage);
        stack->setCurrentWidget(_errorView);
    } else {
        // Drawn anew only for a new link.
        _qrBox->setLink(model.shareUrl);
        stack->setCurrentWidget(_qrBox);
    }
    _download->setVisible(hasLink);
    _download->setContent(int(model.isSaving ? Shape::hourglass : Shape::download),
                          model.isSaving ? QStringLiteral("下载中...") : QStringLiteral("下载二维码"));
    // Disabled while saving, so a second click cannot start another download, and during an error,
    // because the QR box is then hidden and the capture would return nothing.
    _download->setEnabled(!model.isSaving && !hasError);
    _urlSection->setVisible(hasLink);
    static_cast<TwoLineLabel *>(_urlLabel)->setFullText(model.shareUrl);
    _copy->setContent(int(model.isCopying ? Shape::hourglass : Shape::copy),
                      model.isCopying ? QStringLiteral("复制中...") : QStringLiteral("复制链接"));
    _copy->setEnabled(!model.isCopying);
    _buildInstallGuideEntry();
}

// Waits for nothing, so it finishes within the call; it is a task because the download callback
// awaits it. `isVisible` is also false when the page itself is hidden, so a capture from behind
// another page gives nothing either.
QCoro::Task<std::optional<QByteArray>> ShareAppPage::_captureQrCodeAsImage() {
    // The box is found by its own pointer; hidden (an error or the placeholder showing) gives none.
    if (!_qrBox || !_qrBox->isVisible())
        co_return std::nullopt;
    co_return _qrBox->capturePng();
}
