#include "dialog/font_size_picker_dialog.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/line_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kHeaderHeight = 52;
constexpr int kRowHeight = 56;
constexpr qreal kCornerRadius = 16;
const QColor kHeaderGrey(0xF5, 0xF5, 0xF5);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kBlue(0x21, 0x96, 0xF3);

const ThemeData &theme() {
    return MyTheme::getInstance().lightTheme;
}

QPushButton *headerButton(const QString &text, const QColor &color, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(16);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 16px; background: transparent;"
                                         " color: %1; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 12); border-radius: 8px; }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 24); border-radius: 8px; }")
                              .arg(color.name()));
    return button;
}

// One step: its label, and a check mark at its end while it is the selected one. Announced as a plain button
// with the label; the check mark is drawn, so assistive technology never sees it.
class StepRow : public QAbstractButton {
public:
    StepRow(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setSelectedStep(bool selected) {
        _selected = selected;
        update();
    }
    bool isSelectedStep() const { return _selected; }
    QSize sizeHint() const override { return {200, kRowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = theme().color(ColorRole::primary);
        if (_selected) {
            QColor tint = primary;
            tint.setAlpha(20);
            painter.fillRect(rect(), tint);
        }
        if (isDown() || underMouse() || hasFocus())
            painter.fillRect(rect(), QColor(0, 0, 0, isDown() ? 24 : 10));
        painter.setFont(theme().font(TextRole::bodyLarge));
        painter.setPen(_selected ? primary : theme().color(ColorRole::onSurface));
        painter.drawText(rect().adjusted(16, 0, -56, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (_selected) {
            const QRect mark(width() - 16 - 24, (height() - 24) / 2, 24, 24);
            painter.drawPixmap(mark, LineIcons::pixmap(LineIcons::Shape::check, 24, primary, devicePixelRatioF()));
        }
    }
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    bool _selected = false;
};
} // namespace

FontSizePickerDialog::FontSizePickerDialog(int initialIndex, QWidget *parent)
    : QWidget(parent), _selected(initialIndex) {
    setObjectName(QStringLiteral("FontSizePickerDialog"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("fontSizePickerHeader"));
    header->setFixedHeight(kHeaderHeight);
    QPushButton *cancel = headerButton(QStringLiteral("取消"), kGrey, QStringLiteral("cancelButton"), header);
    QPushButton *confirm = headerButton(QStringLiteral("确认"), kBlue, QStringLiteral("confirmButton"), header);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->addWidget(cancel);
    headerRow->addStretch();
    headerRow->addWidget(confirm);
    connect(cancel, &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(); });
    connect(confirm, &QPushButton::clicked, this, [this] {
        NavigatorProxy::instance().pop(QVariantMap{{QStringLiteral("data"), _selected}});
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    const QStringList labels{QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")};
    for (int step = 0; step < labels.size(); ++step) {
        auto *row = new StepRow(labels[step], this);
        row->setObjectName(QStringLiteral("fontSizeStep%1").arg(step));
        row->setSelectedStep(step == _selected);
        connect(row, &QAbstractButton::clicked, this, [this, step] { select(step); });
        column->addWidget(row);
        _rows << row;
    }
    column->addStretch();
}

void FontSizePickerDialog::select(int step) {
    _selected = step;
    for (int i = 0; i < _rows.size(); ++i)
        static_cast<StepRow *>(_rows[i])->setSelectedStep(i == step);
}

void FontSizePickerDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded at the top, square where the sheet meets the window's bottom edge.
    QPainterPath shape;
    const QRectF area(rect());
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    shape.addRect(area.adjusted(0, kCornerRadius, 0, 0));
    shape.setFillRule(Qt::WindingFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().color(ColorRole::surface));
    painter.drawPath(shape.simplified());
    painter.setClipPath(shape.simplified());
    painter.fillRect(QRectF(0, 0, width(), kHeaderHeight), kHeaderGrey);
}
