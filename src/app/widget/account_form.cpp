/*
 * Builds the parts of the account forms as ordinary Qt widgets and draws the cover picture behind
 * them. A caller makes a field first and then hands it to a row function, which moves it and any
 * trailing control into a new row beside or under a caption. The fonts come from lightTheme(), and
 * the parent given owns what is made. paintCover() gets its picture from coverImage() and shares
 * it through the application's pixmap cache.
 */
#include "widget/account_form.h"

#include "design/my_theme.h"
#include "widget/asset_image.h"
#include "widget/line_icons.h"
#include "widget/password_field.h"
#include "widget/send_code_button.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace AccountForm {

QWidget *rule(QWidget *parent, const QColor &colour) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints its Window colour only with this on; without it the line would not
    // show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

void styleField(QLineEdit *field) {
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: black; "
                                        "padding: 2px 0; lineedit-password-character: 8226; }"));
    // The style sheet names no font, so the font set here stays in force.
    field->setFont(lightTheme().font(TextRole::bodyLarge));
    field->setMinimumHeight(30);
}

QLineEdit *lineEdit(const QString &objectName, const QString &hint, const QString &accessibleName, QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setAccessibleName(accessibleName);
    styleField(field);
    return field;
}

QLineEdit *codeField(const QString &hint, const QString &accessibleName, QWidget *parent) {
    QLineEdit *field = lineEdit(QStringLiteral("codeField"), hint, accessibleName, parent);
    // Codes are typed as they stand: no automatic capitals, and the input method is asked not to
    // store them.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    return field;
}

SendCodeButton *sendCodeButton(QWidget *parent) {
    auto *button = new SendCodeButton(lightTheme().color(ColorRole::primary), parent);
    button->setObjectName(QStringLiteral("sendCodeButton"));
    return button;
}

PasswordField *passwordField(const QString &name, const QString &hint, const QString &accessibleName, QWidget *parent) {
    auto *field = new PasswordField(parent);
    // Two names let the whole control and its input be found apart: "password" gives
    // "passwordField" and "passwordInput".
    field->setObjectName(name + QStringLiteral("Field"));
    field->lineEdit()->setObjectName(name + QStringLiteral("Input"));
    field->lineEdit()->setPlaceholderText(hint);
    field->lineEdit()->setAccessibleName(accessibleName);
    styleField(field->lineEdit());
    return field;
}

QWidget *fieldRow(const QString &icon, const QString &caption, QWidget *field, QWidget *trailing, QSize iconSize) {
    // The row takes the field's parent, so this must be read before the field is moved into the
    // row below. A field without a parent gives a row without one, which the caller then has to
    // place.
    auto *row = new QWidget(field->parentWidget());
    auto *label = makePlainLabel(caption, row);
    label->setFont(lightTheme().font(TextRole::bodySmall));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kCaptionGrey.name()));
    // The field itself carries the name for assistive technology.
    label->setAccessibleName(QString());
    field->setParent(row);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(label);
    texts->addWidget(field);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(12);
    // With no icon nothing is added, so the caption and field start at the row's left edge without
    // a gap.
    if (!icon.isEmpty())
        line->addWidget(new AssetImage(icon, iconSize, row), 0, Qt::AlignBottom);
    // The stretch gives the texts all the width that the icon and the trailing control leave.
    line->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(row);
        line->addWidget(trailing, 0, Qt::AlignBottom);
    }
    return row;
}

// The fixed caption width lines up the fields of stacked rows: with the default 80 and the spacing
// of 8, each field starts 88 pixels from the left. As in fieldRow(), the field's old parent is
// read before the field moves.
QWidget *inlineRow(const QString &caption, QWidget *field, QWidget *trailing, int captionWidth) {
    auto *row = new QWidget(field->parentWidget());
    auto *label = makePlainLabel(caption, row);
    label->setFont(lightTheme().font(TextRole::bodyLarge));
    label->setFixedWidth(captionWidth);
    // The field itself carries the name for assistive technology.
    label->setAccessibleName(QString());
    field->setParent(row);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(8);
    line->addWidget(label);
    line->addWidget(field, 1);
    if (trailing) {
        trailing->setParent(row);
        line->addWidget(trailing);
    }
    return row;
}

QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent, int height) {
    const ThemeData &theme = lightTheme();
    const QColor primary = theme.color(ColorRole::primary);
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    // Inside a dialog, Return would otherwise press this button by itself.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(height);
    QFont font = theme.font(TextRole::labelLarge);
    // Size and weight replace those of the theme's font; its family and other traits stay.
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    button->setFont(font);
    // The first arg() call fills %1 to %3 in one pass, and the second fills the remaining %4. The
    // radius is half the height, so 48 gives 24 and fully round ends.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %4px; background: %1; "
                                         "color: white; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(primary.name(), primary.lighter(112).name(), primary.darker(112).name())
                              .arg(height / 2));
    return button;
}

QToolButton *closeButton(QWidget *parent) {
    auto *close = new QToolButton(parent);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    // The 24 pixel radius in the style sheet is half this side, which makes the hover and pressed
    // grounds circles; the two must change together.
    close->setFixedSize(48, 48);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIconSize(QSize(24, 24));
    close->setIcon(LineIcons::icon(LineIcons::Shape::close, 24, Qt::black));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                                        "QToolButton:hover { background: rgba(0, 0, 0, 20); }"
                                        "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    return close;
}

QWidget *closeBar(QWidget *parent, int height, QToolButton *&close) {
    auto *bar = new QWidget(parent);
    bar->setFixedHeight(height);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    // The button belongs to the bar; close is only a way for the caller to connect to it.
    close = closeButton(bar);
    row->addWidget(close);
    row->addStretch();
    return bar;
}

QScrollArea *transparentScroll(const QString &objectName, QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so its layout wraps to fit while the horizontal bar
    // stays off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The scroll area owns the content from here on.
    scroll->setWidget(content);
    // setWidget() makes the content fill its background.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QImage coverImage(const QString &path, QSize size) {
    QImageReader reader(path);
    // Taken from the picture's header before decoding; a file that cannot be read gives an invalid
    // size, which counts as empty.
    const QSize natural = reader.size();
    if (natural.isEmpty() || size.isEmpty())
        return {};
    // Scales until both sides are covered. A 1000 by 2000 picture for a 400 by 600 area becomes
    // 400 by 800, and the clip below starts at (0, 200), so 200 pixels go from the top and none
    // from the bottom.
    const QSize scaled = natural.scaled(size, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(scaled);
    reader.setScaledClipRect(QRect(QPoint((scaled.width() - size.width()) / 2, scaled.height() - size.height()), size));
    return reader.read();
}

void paintCover(QPainter &painter, const QString &path, const QRect &rect) {
    // The size is part of the key because the crop depends on it; a resized page gets a drawing of
    // its own.
    const QString key = QStringLiteral("cover:%1:%2x%3").arg(path).arg(rect.width()).arg(rect.height());
    QPixmap cover;
    if (!QPixmapCache::find(key, &cover)) {
        const QImage image = coverImage(path, rect.size());
        // Only a picture that could be read is cached, so a failed one is tried again at the next
        // paint.
        if (!image.isNull()) {
            cover = QPixmap::fromImage(image);
            QPixmapCache::insert(key, cover);
        }
    }
    if (cover.isNull())
        painter.fillRect(rect, Qt::white);
    else
        painter.drawPixmap(rect.topLeft(), cover);
}

} // namespace AccountForm
