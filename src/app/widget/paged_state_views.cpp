#include "widget/paged_state_views.h"

#include "design/my_theme.h"
#include "widget/circular_progress_indicator.h"
#include "widget/paged_list_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QColor kStateGrey(0x9E, 0x9E, 0x9E);
const QColor kStateHintGrey(0xBD, 0xBD, 0xBD);
constexpr int kStateGap = 16;
constexpr int kStateIconSide = 48;

// The room the list gives, with the content either in a fixed box at its top, centred, or topOffset below the top.
QWidget *stateFrame(int boxHeight, QVBoxLayout **content, int topOffset = -1) {
    auto *view = new QWidget;
    view->setMinimumHeight(topOffset >= 0 ? topOffset + 40 : boxHeight);
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(16, std::max(topOffset, 0), 16, 0);
    outer->setSpacing(0);
    auto *box = new QWidget(view);
    if (boxHeight > 0)
        box->setFixedHeight(boxHeight);
    *content = new QVBoxLayout(box);
    (*content)->setContentsMargins(0, 0, 0, 0);
    (*content)->setSpacing(0);
    if (topOffset < 0)
        (*content)->addStretch(1);
    if (boxHeight > 0 || topOffset >= 0) {
        outer->addWidget(box);
        outer->addStretch(1);
    } else {
        outer->addStretch(1);
        outer->addWidget(box);
        outer->addStretch(1);
    }
    return view;
}

QLabel *stateText(const QString &text, const QColor &color, int pixelSize, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A style sheet, not the palette: the app's style sheet would paint its own text colour over a palette.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    label->setObjectName(QStringLiteral("pagedStateText"));
    return label;
}

QLabel *stateIcon(LineIcons::Shape shape, const QColor &color, QWidget *parent, int side = kStateIconSide) {
    auto *icon = new QLabel(parent);
    icon->setPixmap(LineIcons::pixmap(shape, side, color));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    return icon;
}
} // namespace

namespace PagedStateViews {

QWidget *loading(const QString &text, int boxHeight) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content);
    view->setAccessibleName(text);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 4, content->parentWidget());
    spinner->setFixedSize(36, 36);
    content->addWidget(spinner, 0, Qt::AlignHCenter);
    content->addSpacing(kStateGap);
    const TextStyle &body = lightTheme().textStyle(TextRole::bodyMedium);
    content->addWidget(
        stateText(text, body.color.isValid() ? body.color : QColor(0x33, 0x33, 0x33), 0, content->parentWidget()));
    content->addStretch(1);
    return view;
}

QWidget *failed(const QString &text, int boxHeight, std::function<void()> onRetry, const FailedLook &look) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content);
    QWidget *box = content->parentWidget();
    content->addWidget(stateIcon(LineIcons::Shape::errorCircle, look.icon, box));
    content->addSpacing(kStateGap);
    content->addWidget(stateText(text, look.text, 0, box));
    content->addSpacing(kStateGap);
    auto *retry = new QPushButton(QStringLiteral("重试"), box);
    retry->setObjectName(QStringLiteral("pagedRetryButton"));
    retry->setAccessibleName(QStringLiteral("重试"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setMinimumSize(88, 36);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                        " padding: 0 20px; } QPushButton:focus { border: 2px solid #33000000; }")
                             .arg(lightPrimary().name()));
    QObject::connect(retry, &QPushButton::clicked, view, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    content->addWidget(retry, 0, Qt::AlignHCenter);
    content->addStretch(1);
    return view;
}

QWidget *empty(std::optional<LineIcons::Shape> icon, const QString &text, int boxHeight, const EmptyLook &look) {
    QVBoxLayout *content = nullptr;
    QWidget *view = stateFrame(boxHeight, &content, look.topOffset);
    QWidget *box = content->parentWidget();
    if (icon) {
        content->addWidget(stateIcon(*icon, kStateGrey, box, look.iconSize));
        content->addSpacing(kStateGap);
    }
    content->addWidget(stateText(text, kStateGrey, look.fontSize, box));
    if (!look.hint.isEmpty()) {
        content->addSpacing(8);
        QLabel *hint = stateText(look.hint, kStateHintGrey, 14, box);
        hint->setObjectName(QStringLiteral("pagedStateHint"));
        content->addWidget(hint);
    }
    content->addStretch(1);
    return view;
}

QPushButton *retryButton(QWidget *view) {
    return view ? view->findChild<QPushButton *>(QStringLiteral("pagedRetryButton")) : nullptr;
}

QLabel *messageLabel(QWidget *view) {
    return view ? view->findChild<QLabel *>(QStringLiteral("pagedStateText")) : nullptr;
}

void install(PagedListView *list, const FirstPageTexts &texts, std::function<void()> onRetry) {
    list->setStateView(PagedListView::StateView::firstPageProgress, loading(texts.loading, texts.boxHeight));
    // Built when first shown: most lists never fail nor come back empty.
    list->setStateViewMaker(PagedListView::StateView::firstPageError, [texts, onRetry = std::move(onRetry)] {
        return failed(texts.failed, texts.boxHeight, onRetry, texts.failedLook);
    });
    list->setStateViewMaker(PagedListView::StateView::noItems, [texts] {
        return empty(
            texts.emptyIcon, texts.empty, texts.boxHeight,
            EmptyLook{.fontSize = texts.emptyFontSize, .hint = texts.emptyHint, .iconSize = texts.emptyIconSize});
    });
}

} // namespace PagedStateViews
