#include "cw/custom_classic_footer.h"

#include "design/my_theme.h"
#include "generated/localization_scope.h"
#include "utils/intl_utils.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QFont footerFont() {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(CustomClassicFooter::kTextPixelSize);
    return font;
}

// Drawn on a 24-unit grid with a 2-unit stroke, like the app's other line icons.
void drawArrowUp(QPainter &p) {
    p.drawLine(QPointF(12, 19.5), QPointF(12, 4.5));
    p.drawPolyline(QPolygonF({QPointF(5.5, 11), QPointF(12, 4.5), QPointF(18.5, 11)}));
}

// Two arcs chasing each other round, each with an arrow head at its leading end.
void drawRenew(QPainter &p) {
    const QRectF ring(4.5, 4.5, 15, 15);
    const QPointF centre = ring.center();
    const qreal radius = ring.width() / 2;
    for (int start : {20, 200}) {
        const int sweep = 140;
        p.drawArc(ring, start * 16, sweep * 16);
        // Qt's angles run counter-clockwise from three o'clock, with y growing downwards.
        const double end = (start + sweep) * M_PI / 180.0;
        const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
        // Along the arc's direction at its end, and across it.
        const QPointF along(-std::sin(end), -std::cos(end));
        const QPointF across(std::cos(end), -std::sin(end));
        p.drawPolyline(QPolygonF({tip - along * 3.2 + across * 3.2, tip, tip - along * 3.2 - across * 3.2}));
    }
}
} // namespace

CustomClassicFooter::CustomClassicFooter(QWidget *parent) : LoadFooter(parent) {
    setObjectName(QStringLiteral("customClassicFooter"));
    setFixedHeight(kHeight);
    setFont(footerFont());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner = new CircularProgressIndicator(lightPrimary(), 2, this);
    _spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
    _spinner->hide();
    _refresh();
}

QColor CustomClassicFooter::textColor() {
    return QColor(0x9E, 0x9E, 0x9E);
}

QString CustomClassicFooter::textFor(LoadStatus status, bool chinese) {
    switch (status) {
    case LoadStatus::loading:
        return chinese ? QStringLiteral("加载中…") : QStringLiteral("Loading…");
    case LoadStatus::noMore:
        return chinese ? QStringLiteral("没有更多数据了") : QStringLiteral("No more data");
    case LoadStatus::failed:
        return chinese ? QStringLiteral("加载失败") : QStringLiteral("Load Failed");
    case LoadStatus::canLoad:
        return chinese ? QStringLiteral("松手开始加载数据") : QStringLiteral("Release to load more");
    case LoadStatus::idle:
        return chinese ? QStringLiteral("上拉加载") : QStringLiteral("Pull up Load more");
    }
    return {};
}

CustomClassicFooter::Icon CustomClassicFooter::iconFor(LoadStatus status) {
    switch (status) {
    case LoadStatus::loading:
        return Icon::spinner;
    case LoadStatus::noMore:
        return Icon::none;
    case LoadStatus::failed:
        return Icon::error;
    case LoadStatus::canLoad:
        return Icon::renew;
    case LoadStatus::idle:
        return Icon::arrowUp;
    }
    return Icon::none;
}

void CustomClassicFooter::setStatus(LoadStatus status) {
    if (_status == status)
        return;
    _status = status;
    _refresh();
}

QString CustomClassicFooter::text() const {
    return textFor(_status, _chinese());
}

CustomClassicFooter::Icon CustomClassicFooter::icon() const {
    return iconFor(_status);
}

// The texts follow the locale of the view tree the footer is shown in; before it is shown in one, the app's
// cached locale. Only Chinese has texts of its own: every other locale reads English.
bool CustomClassicFooter::_chinese() const {
    if (const LocalizationScope *scope = LocalizationScope::nearest(this))
        return scope->locale().languageCode() == QLatin1String("zh");
    const std::optional<AppLocale> locale = IntlUtils::locale();
    return locale && locale->languageCode() == QLatin1String("zh");
}

// One line of icon, 15 px and text, centred both ways; where the width cannot hold it, the text wraps under the
// icon, each centred.
CustomClassicFooter::Placement CustomClassicFooter::_place() const {
    const QString label = text();
    const QFontMetrics metrics(font());
    const Icon shown = icon();
    const int iconSide = shown == Icon::none ? 0 : (shown == Icon::spinner ? kSpinnerSide : kIconSide);
    const int textWidth = metrics.horizontalAdvance(label);
    const int lineWidth = iconSide > 0 ? iconSide + kIconSpacing + textWidth : textWidth;
    Placement placement;
    if (lineWidth <= width()) {
        const int left = (width() - lineWidth) / 2;
        const int lineHeight = std::max(iconSide, metrics.height());
        const int top = (height() - lineHeight) / 2;
        if (iconSide > 0)
            placement.icon = QRect(left, top + (lineHeight - iconSide) / 2, iconSide, iconSide);
        const int textLeft = iconSide > 0 ? left + iconSide + kIconSpacing : left;
        placement.text = QRect(textLeft, top + (lineHeight - metrics.height()) / 2, textWidth, metrics.height());
        return placement;
    }
    const QRect wrapped =
        metrics.boundingRect(QRect(0, 0, std::max(1, width()), 10000), Qt::AlignHCenter | Qt::TextWordWrap, label);
    const int blockHeight = iconSide + wrapped.height();
    const int top = (height() - blockHeight) / 2;
    if (iconSide > 0)
        placement.icon = QRect((width() - iconSide) / 2, top, iconSide, iconSide);
    placement.text = QRect((width() - wrapped.width()) / 2, top + iconSide, wrapped.width(), wrapped.height());
    return placement;
}

QRect CustomClassicFooter::iconRect() const {
    return _place().icon;
}

QRect CustomClassicFooter::textRect() const {
    return _place().text;
}

QSize CustomClassicFooter::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kSpinnerSide + kIconSpacing + metrics.horizontalAdvance(textFor(LoadStatus::canLoad, false)), kHeight};
}

void CustomClassicFooter::_refresh() {
    const QString label = text();
    setAccessibleName(label);
    _spinner->setVisible(icon() == Icon::spinner);
    if (_spinner->isVisibleTo(this))
        _spinner->move(iconRect().topLeft());
    update();
}

bool CustomClassicFooter::event(QEvent *event) {
    // A new parent can put the footer under another locale; the app's locale changes reach it as a language
    // change.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange)
        _refresh();
    return LoadFooter::event(event);
}

void CustomClassicFooter::resizeEvent(QResizeEvent *event) {
    LoadFooter::resizeEvent(event);
    _refresh();
}

void CustomClassicFooter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Placement placement = _place();
    const Icon shown = icon();
    if (shown == Icon::error) {
        painter.drawPixmap(placement.icon, LineIcons::pixmap(LineIcons::Shape::errorCircle, kIconSide, textColor(),
                                                             devicePixelRatioF()));
    } else if (shown == Icon::renew || shown == Icon::arrowUp) {
        painter.save();
        painter.translate(placement.icon.topLeft());
        painter.scale(kIconSide / 24.0, kIconSide / 24.0);
        painter.setPen(QPen(textColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (shown == Icon::renew)
            drawRenew(painter);
        else
            drawArrowUp(painter);
        painter.restore();
    }
    painter.setPen(textColor());
    painter.setFont(font());
    // On one line the rectangle is exactly as wide as the text: wrapping there could drop its last word.
    const bool oneLine = placement.text.height() <= QFontMetrics(font()).height();
    painter.drawText(placement.text, Qt::AlignHCenter | Qt::AlignVCenter | (oneLine ? 0 : Qt::TextWordWrap), text());
}
