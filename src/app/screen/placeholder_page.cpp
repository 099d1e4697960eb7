/*
 * Renders a page name and its arguments as centred text, with room for one optional widget below.
 * The constructor turns the argument map into a line of text through describe, which formats the
 * values with describeValue; the two call each other, so nested maps come out as nested braces.
 * setBottomWidget relies on the QVBoxLayout which the constructor installs.
 */
#include "placeholder_page.h"

#include "design/my_theme.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

namespace {
// Strings get quotes, so the text "1" and the number 1 look different; an invalid variant reads as
// null.
QString describeValue(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("null");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QVariantMap:
        return PlaceholderPage::describe(value.toMap());
    default:
        // An int, for example, converts and shows its value; a type without a string conversion
        // shows its name.
        if (value.canConvert<QString>())
            return value.toString();
        return QString::fromLatin1(value.metaType().name());
    }
}
} // namespace

// A QVariantMap iterates in key order: b = 1 and a = "x" give {a: "x", b: 1}, and an empty map
// gives {}.
QString PlaceholderPage::describe(const QVariantMap &arguments) {
    QStringList parts;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + describeValue(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

PlaceholderPage::PlaceholderPage(const QString &pageName, QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)) {
    setObjectName(pageName);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    setAutoFillBackground(true);

    auto *title = new QLabel(QStringLiteral("青屿听坊"));
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme.font(TextRole::titleLarge, 1.6));
    auto *name = new QLabel(pageName);
    name->setObjectName(QStringLiteral("placeholderName"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(theme.font(TextRole::titleLarge));
    auto *details = new QLabel(describe(_arguments));
    details->setObjectName(QStringLiteral("placeholderArguments"));
    details->setAlignment(Qt::AlignCenter);
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setFont(theme.font(TextRole::bodyMedium));
    QPalette palette = details->palette();
    palette.setColor(QPalette::WindowText, theme.color(ColorRole::onSurfaceVariant));
    details->setPalette(palette);

    // The content takes all the height the page has; a bottom widget, when one is placed, follows it.
    auto *content = new QWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(content, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch();
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(name);
    column->addSpacing(12);
    column->addWidget(details);
    column->addStretch();
}

// Takes over the widget's place and deletes the one before it, which also removes that one from
// the layout. Null only clears the place. The widget given must not be the one already placed.
void PlaceholderPage::setBottomWidget(QWidget *widget) {
    delete _bottom;
    _bottom = widget;
    if (widget)
        static_cast<QVBoxLayout *>(layout())->addWidget(widget);
}
