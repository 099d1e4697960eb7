#pragma once

#include "widget/line_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PagedListView;
class QPushButton;

// The first-page views a list page gives its paged list in place of the built-in ones: a spinner over a text, an
// error with a retry button, or an icon and a text for an empty list. Each draws its content in a box of
// boxHeight at the top of the room the list gives it (the whole view under any header), or centred in that room
// when boxHeight is 0. Assistive technology reads the texts as they are, and the retry button as a button.
namespace PagedStateViews {

// Spinner, a gap of 16 and the text in the body style.
QWidget *loading(const QString &text, int boxHeight);
// The error-outline icon (48, grey 400 unless told), a gap of 16, the text in the body style (grey 600), a gap of
// 16 and a raised button "重试" that runs onRetry. The button is named "pagedRetryButton".
QWidget *failed(const QString &text, int boxHeight, std::function<void()> onRetry,
                std::optional<QColor> iconColor = std::nullopt);
// An optional icon (iconSize, grey) over the text in grey at fontSize and, when given, a hint under it in a lighter
// grey.
QWidget *empty(std::optional<LineIcons::Shape> icon, const QString &text, int boxHeight, int fontSize = 16,
               const QString &hint = QString(), int iconSize = 48);

// What a list page shows while its first page loads, fails or comes back empty.
struct FirstPageTexts {
    QString loading;
    QString failed = QStringLiteral("加载失败，请重试");
    std::optional<LineIcons::Shape> emptyIcon;
    QString empty = QStringLiteral("暂无数据");
    int boxHeight = 0;
    int emptyFontSize = 16;
    // A second, lighter line under the empty text; none when empty.
    QString emptyHint;
    int emptyIconSize = 48;
    // The error icon's colour; grey 400 when none.
    std::optional<QColor> failedIconColor;
};
// Gives the list the three views above with these texts; the failure's retry runs onRetry.
void install(PagedListView *list, const FirstPageTexts &texts, std::function<void()> onRetry);

// The retry button of a view made by failed(); null for the others.
QPushButton *retryButton(QWidget *view);

} // namespace PagedStateViews
