/*
 * Lists attachments in a white sheet with rounded top corners, under a fixed header and inside a
 * scroll area. Each row paints itself, and its heightForWidth and paintEvent share the same fonts,
 * line breaking and paddings, so a change to one has to be made in the other. The sheet adds up
 * its rows' heights to report its own. A click on a row goes to the caller's callback, and the
 * close button pops the router found around the sheet.
 */
#include "widget/document_selection_sheet.h"

#include "design/my_theme.h"
#include "route/router.h"
#include "widget/text_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kDocumentSelectionRadius = 16;
constexpr int kDocumentSelectionHeaderHeight = 60;
constexpr int kTileSide = 40;
constexpr int kSheetPadding = 20;
const QColor kDocumentSelectionGrey(0x88, 0x88, 0x88);
const QColor kDivider(0xE0, 0xE0, 0xE0);

// Sized in pixels and used for both measuring and painting, so the height a row reserves fits the
// text drawn in it.
QFont nameFont() {
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    return font;
}

QFont descriptionFont() {
    QFont font = lightTheme().font(TextRole::bodySmall);
    font.setPixelSize(12);
    return font;
}

// The description's lines: at most two, the second cut with an ellipsis.
QStringList descriptionLines(const QString &text, double width) {
    // Breaks by character count, not at word boundaries. If the width holds 20 characters and the
    // text has 50, the first line takes 20 and the other 30 are elided into the second. Empty text
    // gives an empty list, which the callers still count as one line.
    const QFontMetricsF metrics(descriptionFont());
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < 2) {
        // The last permitted line takes all that is left and is cut to fit; a first line that
        // already fits passes through elidedText unchanged.
        if (lines.size() == 1 || metrics.horizontalAdvance(rest) <= width) {
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Starts at one so that each pass uses up at least a character, even when the width is too
        // small for any.
        int fit = 1;
        while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width)
            ++fit;
        lines << rest.left(fit);
        rest = rest.mid(fit);
    }
    return lines;
}

// A small outline drawing of the document kind, in a 24-unit box.
void drawDocumentIcon(QPainter &p, const QRectF &box, DocumentUtils::DocumentIcon icon, const QColor &color) {
    p.save();
    // Moves first and scales second, so the offset stays in the caller's units while everything
    // after it is in icon units. Pen widths and font sizes scale too: in a 22 px box the 1.8 pen
    // comes out at 1.65 px.
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    using Icon = DocumentUtils::DocumentIcon;
    // The globe is a circle, a narrower ellipse for the meridians and a line for the equator.
    // Every other kind starts from a page with a folded corner, and a kind matched by no branch
    // below stays a blank page.
    if (icon == Icon::webPage) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    } else {
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF{{14, 3}, {14, 8}, {19, 8}});
        if (icon == Icon::pdf) {
            QFont font = lightTheme().font(TextRole::labelSmall);
            font.setPixelSize(6);
            font.setWeight(QFont::Bold);
            p.setFont(font);
            p.drawText(QRectF(6, 11, 13, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        } else if (icon == Icon::textDocument) {
            for (double y : {12.0, 15.0, 18.0})
                p.drawLine(QPointF(9, y), QPointF(16, y));
        } else if (icon == Icon::textSnippet) {
            p.drawLine(QPointF(9, 13), QPointF(16, 13));
            p.drawLine(QPointF(9, 17), QPointF(13, 17));
        }
    }
    p.restore();
}

void drawFolder(QPainter &p, const QRectF &box, const QColor &color) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath folder;
    folder.moveTo(3, 6);
    folder.lineTo(9, 6);
    folder.lineTo(11, 8);
    folder.lineTo(21, 8);
    folder.lineTo(21, 19);
    folder.lineTo(3, 19);
    folder.closeSubpath();
    p.drawPath(folder);
    p.restore();
}

QIcon closeIcon() {
    // 48 device pixels at ratio 2 make a 24-unit canvas, so the coordinates below run from 0 to 24
    // and the cross stays sharp on dense screens.
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
    return QIcon(pixmap);
}
} // namespace

// The icon is chosen from the display name, and members are initialised in the order of their
// declaration, so _displayName has to stay declared before _icon.
DocumentSelectionItem::DocumentSelectionItem(const AttachmentsBean &attachment, int index, QWidget *parent)
    : QAbstractButton(parent), _attachment(attachment), _index(index),
      _displayName(DocumentUtils::displayNameOf(attachment, index)),
      _icon(DocumentUtils::_getDocumentIcon(_displayName)) {
    setObjectName(QStringLiteral("documentItem"));
    setAccessibleName(_displayName);
    if (_attachment.description)
        setAccessibleDescription(*_attachment.description);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int DocumentSelectionItem::heightForWidth(int width) const {
    // Takes off both side paddings, the tile, the 12 px gap after it and 24 px for the chevron: a
    // 360 px row leaves 244 px for text. paintEvent gets the same figure from right - left (316 -
    // 72); if the two differed, the description could wrap into another number of lines than was
    // reserved.
    const double textWidth = width - 2 * kSheetPadding - kTileSide - 12 - 24;
    double height = std::ceil(QFontMetricsF(nameFont()).lineSpacing());
    if (_attachment.description) {
        // A description that is present but empty still reserves one line, as paintEvent does when
        // it centres the text.
        const int lines = std::max<int>(1, int(descriptionLines(*_attachment.description, textWidth).size()));
        height += 4 + lines * std::ceil(QFontMetricsF(descriptionFont()).lineSpacing());
    }
    // The tile sets the least content height and 24 px of padding is added, so no row is lower
    // than 64 px.
    return int(std::max<double>(kTileSide, height)) + 24;
}

void DocumentSelectionItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse())
        p.fillRect(rect(), QColor(0, 0, 0, isDown() ? 20 : 8));
    const QColor primary = lightTheme().color(ColorRole::primary);
    const QRectF tile(kSheetPadding, (height() - kTileSide) / 2.0, kTileSide, kTileSide);
    QColor tint = primary;
    tint.setAlpha(26);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(tile, 8, 8);
    drawDocumentIcon(p, tile.adjusted(9, 9, -9, -9), _icon, primary);

    const double left = tile.right() + 12;
    const double right = width() - kSheetPadding - 24;
    const QFont name = nameFont();
    const double nameLine = std::ceil(QFontMetricsF(name).lineSpacing());
    const double descriptionLine = std::ceil(QFontMetricsF(descriptionFont()).lineSpacing());
    const QStringList description =
        _attachment.description ? descriptionLines(*_attachment.description, right - left) : QStringList();
    // Name and description are centred as one block. With a 20 px name line and two 16 px
    // description lines it is 20 + 4 + 32 = 56 px high; the row is then 80 px, and the text starts
    // at 12.
    const double block =
        nameLine + (_attachment.description ? 4 + std::max<qsizetype>(1, description.size()) * descriptionLine : 0);
    double y = (height() - block) / 2.0;
    p.setFont(name);
    p.setPen(QColor(0x22, 0x22, 0x22));
    // Elided in the middle so that the end of a long name, where a file extension would be, stays
    // readable.
    p.drawText(QRectF(left, y, right - left, nameLine), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(name).elidedText(_displayName, Qt::ElideMiddle, right - left));
    y += nameLine + 4;
    p.setFont(descriptionFont());
    p.setPen(kDocumentSelectionGrey);
    for (const QString &line : description) {
        p.drawText(QRectF(left, y, right - left, descriptionLine), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += descriptionLine;
    }

    // The chevron.
    p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The chevron spans from 31 to 25 px before the right edge, clear of the text, which ends 44
    // px before it.
    const double cx = width() - kSheetPadding - 8;
    const double cy = height() / 2.0;
    p.drawPolyline(QPolygonF{{cx - 3, cy - 6}, {cx + 3, cy}, {cx - 3, cy + 6}});
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
    }
}

DocumentSelectionSheet::DocumentSelectionSheet(const QList<AttachmentsBean> &attachments, Chosen onChosen,
                                               QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DocumentSelectionSheet"));
    setAccessibleName(QStringLiteral("选择文档"));
    // Leaves the area outside the shape drawn by paintEvent see-through, which the rounded corners
    // depend on.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(kDocumentSelectionHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSheetPadding, 0, 8, 0);
    headerRow->setSpacing(10);
    auto *folder = makePlainLabel(header);
    QPixmap folderPicture(48, 48);
    folderPicture.setDevicePixelRatio(2);
    folderPicture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the label takes the picture.
        QPainter p(&folderPicture);
        p.setRenderHint(QPainter::Antialiasing);
        drawFolder(p, QRectF(0, 0, 24, 24), lightTheme().color(ColorRole::primary));
    }
    folder->setPixmap(folderPicture);
    auto *title = makePlainLabel(QStringLiteral("选择文档"), header);
    title->setObjectName(QStringLiteral("sheetTitle"));
    QFont titleFont = lightTheme().font(TextRole::titleMedium);
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setIcon(closeIcon());
    close->setIconSize(QSize(24, 24));
    close->setFixedSize(44, 44);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                                        "QToolButton:hover { background: rgba(0, 0, 0, 20); }"));
    connect(close, &QToolButton::clicked, this, [this] {
        // The router is looked up at the click, not at construction, when the sheet may not yet
        // sit under one. With none found, the click does nothing.
        if (Router *router = Router::of(this))
            router->pop();
    });
    _closeButton = close;
    headerRow->addWidget(folder);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(close);
    column->addWidget(header);
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(kDivider.name()));
    column->addWidget(line);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the viewport's width, so that rows wrap to the visible space and only
    // vertical scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _list = new QWidget(scroll);
    _list->setAutoFillBackground(false);
    auto *items = new QVBoxLayout(_list);
    items->setContentsMargins(0, 0, 0, 12);
    items->setSpacing(0);
    for (int i = 0; i < attachments.size(); ++i) {
        // Dividers go between rows, not above the first, and their 72 px indent (20 + 40 + 12)
        // lines them up with the text.
        if (i > 0) {
            auto *divider = new QFrame(_list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #EEEEEE; border: none; margin-left: %1px;")
                                       .arg(kSheetPadding + kTileSide + 12));
            items->addWidget(divider);
        }
        auto *item = new DocumentSelectionItem(attachments[i], i, _list);
        // The callback, the attachment and the index are captured by value, so a click does not
        // depend on the caller's list still existing. onChosen is called without a check and has
        // to hold a function.
        connect(item, &QAbstractButton::clicked, this,
                [onChosen, attachment = attachments[i], i] { onChosen(attachment, i); });
        items->addWidget(item);
        _items << item;
    }
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);
}

int DocumentSelectionSheet::heightForWidth(int width) const {
    // Header, header line and the list's bottom margin make 73 px before any row. Two rows of 64
    // px, each with one pixel added, bring it to 203. Rows are asked for the full width because no
    // layout here has side margins around them.
    int height = kDocumentSelectionHeaderHeight + 1 + 12;
    for (DocumentSelectionItem *item : _items)
        height += item->heightForWidth(width) + 1;
    return height;
}

void DocumentSelectionSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF r = rect();
    shape.moveTo(r.left(), r.bottom() + 1);
    shape.lineTo(r.left(), r.top() + kDocumentSelectionRadius);
    // Only the top corners are rounded: the curve runs from 16 px down the side to 16 px along the
    // top, with the corner itself as its control point. The bottom stays square.
    shape.quadTo(r.left(), r.top(), r.left() + kDocumentSelectionRadius, r.top());
    shape.lineTo(r.right() + 1 - kDocumentSelectionRadius, r.top());
    shape.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + kDocumentSelectionRadius);
    shape.lineTo(r.right() + 1, r.bottom() + 1);
    shape.closeSubpath();
    p.fillPath(shape, Qt::white);
}
