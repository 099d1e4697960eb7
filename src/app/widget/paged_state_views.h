#pragma once

#include "widget/line_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PagedListView;
class QLabel;
class QPushButton;

// The first-page views a list page gives its paged list in place of the built-in ones: a spinner over a text, an
// error with a retry button, or an icon and a text for an empty list. Each draws its content in a box of
// boxHeight at the top of the room the list gives it (the whole view under any header), or centred in that room
// when boxHeight is 0. Assistive technology reads the texts as they are, and the retry button as a button.
namespace PagedStateViews {

// Spinner, a gap of 16 and the text in the body style.
QWidget *loading(const QString &text, int boxHeight);

// The colours of a failure view: most lists show a quiet grey icon, some a red one over darker text.
struct FailedLook {
    QColor icon = QColor(0xBD, 0xBD, 0xBD);
    QColor text = QColor(0x75, 0x75, 0x75);
};
inline const FailedLook redFailedLook{QColor(0xE5, 0x39, 0x35), QColor(0x42, 0x42, 0x42)};

// The error-outline icon (48), a gap of 16, the text in the body style, a gap of 16 and a raised button "重试"
// that runs onRetry. The button is named "pagedRetryButton".
QWidget *failed(const QString &text, int boxHeight, std::function<void()> onRetry, const FailedLook &look = {});
// How an empty view differs from the plain one.
struct EmptyLook {
    int fontSize = 16;
    // A second, lighter line under the text; none when empty.
    QString hint;
    int iconSize = 48;
    // At 0 or more the content stands that far below the top of the room, centred across, instead of in the box.
    int topOffset = -1;
};
// An optional icon (grey) over the text in grey and, when given, the hint under it in a lighter grey.
QWidget *empty(std::optional<LineIcons::Shape> icon, const QString &text, int boxHeight, const EmptyLook &look = {});

// The paged list's stock English error views, as some lists keep them. The first page's: the title "Something went
// wrong", under it "The application has encountered an unknown error.\nPlease try again later." and a raised button
// with a refresh icon and "Try Again" (named "pagedRetryButton") that runs onRetry. The next page's: one button,
// kEndRowHeight high, of "Something went wrong. Tap to try again." over a small refresh icon; a click, Enter or Space
// runs onRetry.
QWidget *stockFirstPageError(std::function<void()> onRetry);
QWidget *stockNextPageError(std::function<void()> onRetry);
extern const QString stockErrorTitle;        // "Something went wrong"
extern const QString stockErrorMessage;      // "The application has encountered an unknown error.\nPlease try ..."
extern const QString stockRetryText;         // "Try Again"
extern const QString stockNextPageErrorText; // "Something went wrong. Tap to try again."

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
    FailedLook failedLook;
};
// Gives the list the three views above with these texts; the failure's retry runs onRetry.
void install(PagedListView *list, const FirstPageTexts &texts, std::function<void()> onRetry);

// The retry button of a view made by failed(); null for the others.
QPushButton *retryButton(QWidget *view);
// The text of any of the views above; null for a view made elsewhere.
QLabel *messageLabel(QWidget *view);

} // namespace PagedStateViews
