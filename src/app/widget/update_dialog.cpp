#include "update_dialog.h"

#include "design/my_theme.h"
#include "initialize/app_sdk_initialize.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "widget/text_label.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
// What the dialog shows when the package information cannot be read.
const QString kFallbackVersion = QStringLiteral("1.4.4");
// Nothing in this build provides a download address, so "去更新" can only say so.
const QString kUpdateLink;

constexpr int kUpdateMaxWidth = 400;
constexpr int kUpdateMinWidth = 240;
// Room the page stack leaves on each side of a dialog.
constexpr int kStackMargin = 40;
constexpr int kUpdatePadding = 24;
constexpr int kNotesMaxHeight = 120;

QString colorName(ColorRole role) {
    return lightTheme().color(role).name();
}

// A phone with an arrow pointing down into it: the "system update" sign beside the title.
class SystemUpdateIcon : public QWidget {
public:
    explicit SystemUpdateIcon(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(28, 28);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = lightTheme().color(ColorRole::primary);
        painter.setPen(QPen(color, 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF phone(7, 2, 14, 24);
        painter.drawRoundedRect(phone, 2.5, 2.5);
        painter.drawLine(QPointF(12, 22.5), QPointF(16, 22.5));
        // The arrow: a shaft and a head, down the middle of the screen.
        painter.drawLine(QPointF(14, 7), QPointF(14, 16));
        QPainterPath head;
        head.moveTo(10.5, 13);
        head.lineTo(14, 16.5);
        head.lineTo(17.5, 13);
        painter.drawPath(head);
    }
};

// A filled circle with a white "i".
class InfoIcon : public QWidget {
public:
    explicit InfoIcon(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lightTheme().color(ColorRole::primary));
        painter.drawEllipse(QRectF(0, 0, 16, 16));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(7, 3.2, 2, 2));
        painter.drawRoundedRect(QRectF(7, 6.6, 2, 6.2), 1, 1);
    }
};

QLabel *wrappingLabel(const QString &text, TextRole role, ColorRole color, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(lightTheme().font(role));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, lightTheme().color(color));
    label->setPalette(palette);
    return label;
}

// The release notes under their heading, on a tinted panel; long notes scroll inside at most 120 pixels.
class NotesBox : public QWidget {
public:
    NotesBox(const QString &notes, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("updateDialogNotes"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#updateDialogNotes { background: #F3F6FC; border-radius: 8px; }"));
        _heading = wrappingLabel(QStringLiteral("更新内容："), TextRole::titleSmall, ColorRole::onSurface, this);
        _notes = wrappingLabel(notes, TextRole::bodyMedium, ColorRole::onSurfaceVariant, nullptr);
        _notes->setObjectName(QStringLiteral("updateDialogNotesText"));
        _notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        _scroll = new QScrollArea(this);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                           "QScrollBar:vertical { width: 4px; background: transparent; margin: 0; }"
                           "QScrollBar::handle:vertical { background: #C9CDD4; border-radius: 2px; min-height: 24px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
        _scroll->setWidget(_notes);
        auto *column = new QVBoxLayout(this);
        // The scroll area's own minimum must not stretch the box; its height is its height for its width, up
        // to the cap.
        column->setSizeConstraint(QLayout::SetNoConstraint);
        column->setContentsMargins(kInner, kInner, kInner, kInner);
        column->setSpacing(kSpacing);
        column->addWidget(_heading);
        column->addWidget(_scroll, 1);
        setMaximumHeight(kNotesMaxHeight);
    }

    QSize minimumSizeHint() const override { return {0, 0}; }

private:
    static constexpr int kInner = 12;
    static constexpr int kSpacing = 6;
    QLabel *_heading;
    QLabel *_notes;
    QScrollArea *_scroll;
};

// The white card with everything the listener reads and presses. Only its buttons close it.
class UpdateDialogContent : public QWidget {
public:
    UpdateDialogContent(const QString &runningVersion, const std::optional<UpdateVersionBean> &record,
                        bool showIgnoreOption, std::function<void()> onDismiss, std::function<void()> onIgnore)
        : _onDismiss(std::move(onDismiss)), _onIgnore(std::move(onIgnore)) {
        setObjectName(QStringLiteral("updateDialog"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("发现新版本"));

        auto *column = new QVBoxLayout(this);
        // Wrapped labels report their minimum height at their narrowest; the card's height is its height for
        // the width it gets (sizeHint), so the layout must not raise it to that minimum.
        column->setSizeConstraint(QLayout::SetNoConstraint);
        column->setContentsMargins(kUpdatePadding, kUpdatePadding, kUpdatePadding, kUpdatePadding);
        column->setSpacing(0);

        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(10);
        titleRow->addWidget(new SystemUpdateIcon(this));
        auto *title = wrappingLabel(QStringLiteral("发现新版本"), TextRole::titleLarge, ColorRole::onSurface, this);
        title->setObjectName(QStringLiteral("updateDialogTitle"));
        QFont titleFont = title->font();
        titleFont.setPixelSize(20);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        titleRow->addWidget(title, 1);
        column->addLayout(titleRow);

        if (record && record->versionNumber) {
            column->addSpacing(10);
            auto *version =
                wrappingLabel(QStringLiteral("v") + runningVersion + QStringLiteral(" → v") + *record->versionNumber,
                              TextRole::bodyMedium, ColorRole::primary, this);
            version->setObjectName(QStringLiteral("updateDialogVersion"));
            QFont font = version->font();
            font.setWeight(QFont::Medium);
            version->setFont(font);
            column->addWidget(version);
        }

        if (record && record->releaseNotes && !record->releaseNotes->isEmpty()) {
            column->addSpacing(14);
            column->addWidget(new NotesBox(*record->releaseNotes, this));
        }

        column->addSpacing(12);
        auto *info = new QWidget(this);
        info->setObjectName(QStringLiteral("updateDialogInfo"));
        info->setAttribute(Qt::WA_StyledBackground);
        info->setStyleSheet(QStringLiteral("#updateDialogInfo { background: #EEF3FD; border-radius: 8px; }"));
        auto *infoRow = new QHBoxLayout(info);
        infoRow->setContentsMargins(10, 10, 10, 10);
        infoRow->setSpacing(8);
        infoRow->addWidget(new InfoIcon(info), 0, Qt::AlignTop);
        infoRow->addWidget(
            wrappingLabel(QStringLiteral("如果无法更新，请复制下方链接在 Chrome、Safari、Edge 等浏览器中打开"),
                          TextRole::bodySmall, ColorRole::onSurfaceVariant, info),
            1);
        column->addWidget(info);

        column->addSpacing(showIgnoreOption ? 12 : 20);
        if (showIgnoreOption) {
            auto *ignore = new QPushButton(QStringLiteral("忽略此版本"), this);
            ignore->setObjectName(QStringLiteral("updateDialogIgnore"));
            ignore->setCursor(Qt::PointingHandCursor);
            QFont font = lightTheme().font(TextRole::bodyMedium);
            font.setUnderline(true);
            ignore->setFont(font);
            ignore->setFlat(true);
            ignore->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                                                 "padding: 6px 12px; }")
                                      .arg(colorName(ColorRole::onSurfaceVariant)));
            connect(ignore, &QPushButton::clicked, this, &UpdateDialogContent::ignoreVersion);
            column->addWidget(ignore, 0, Qt::AlignHCenter);
            column->addSpacing(8);
        }

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        auto *later = new QPushButton(showIgnoreOption ? QStringLiteral("稍后更新") : QStringLiteral("取消"), this);
        later->setObjectName(QStringLiteral("updateDialogLater"));
        auto *update = new QPushButton(QStringLiteral("去更新"), this);
        update->setObjectName(QStringLiteral("updateDialogUpdate"));
        for (QPushButton *button : {later, update}) {
            button->setCursor(Qt::PointingHandCursor);
            button->setFont(lightTheme().font(TextRole::labelLarge));
            button->setMinimumHeight(42);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(button, 1);
        }
        later->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %2; "
                                            "border-radius: 21px; padding: 0 12px; }"
                                            "QPushButton:pressed { background: #F0F0F0; }")
                                 .arg(colorName(ColorRole::onSurfaceVariant), QStringLiteral("#C9CDD4")));
        update->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                           "border-radius: 21px; padding: 0 12px; }"
                           "QPushButton:pressed { background: %2; }")
                .arg(colorName(ColorRole::primary), lightTheme().color(ColorRole::primary).darker(115).name()));
        connect(later, &QPushButton::clicked, this, &UpdateDialogContent::postpone);
        connect(update, &QPushButton::clicked, this, &UpdateDialogContent::goUpdate);
        column->addLayout(buttons);
    }

    // What closing pops: the entry the router holds for this dialog (this card, or the wrapper around it).
    void setRoute(Router *router, QWidget *entry) {
        _router = router;
        _entry = entry;
        // The page stack pops its top entry on Escape wherever the focus is below it (a press beside the card
        // focuses the stack itself), so the key is stopped there while this dialog is on top.
        if (PageStack *stack = router->navigator())
            stack->installEventFilter(this);
    }

    QSize sizeHint() const override {
        const int width = preferredWidth();
        return {width, layout()->totalHeightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lightTheme().color(ColorRole::surface));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && _router && watched == _router->navigator()) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // The system's back action must not close it.
            if ((key == Qt::Key_Escape || key == Qt::Key_Back) && _router->navigator()->topWidget() == _entry) {
                event->accept();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    // As wide as the page stack leaves room for, up to the card's own width.
    int preferredWidth() const {
        int width = kUpdateMaxWidth;
        for (const QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
            if (qobject_cast<const PageStack *>(widget)) {
                width = std::min(width, widget->width() - 2 * kStackMargin);
                break;
            }
        }
        return std::max(width, kUpdateMinWidth);
    }

    // Pops this dialog's entry; false when it has already gone.
    bool close() {
        if (_closing || !_router || !_entry || !_router->navigator() || _router->navigator()->topWidget() != _entry)
            return false;
        _closing = true;
        _router->pop();
        return true;
    }

    void ignoreVersion() {
        if (!close())
            return;
        if (_onIgnore)
            _onIgnore();
        AppUtils::instance().showToast(QStringLiteral("已忽略此版本更新"));
    }
    void postpone() {
        if (!close())
            return;
        if (_onDismiss)
            _onDismiss();
    }
    void goUpdate() {
        if (!close())
            return;
        if (_onDismiss)
            _onDismiss();
        if (kUpdateLink.isEmpty())
            AppUtils::instance().showToast(QStringLiteral("暂无更新链接"));
    }

    std::function<void()> _onDismiss;
    std::function<void()> _onIgnore;
    QPointer<Router> _router;
    QPointer<QWidget> _entry;
    bool _closing = false;
};

// Shows its child unchanged and calls onClosed when it is destroyed, which happens exactly once however the
// dialog leaves the screen, and only after the pressed button's handler has returned (the router deletes
// popped entries later).
class NotifyOnDispose : public QWidget {
public:
    NotifyOnDispose(std::function<void()> onClosed, QWidget *child) : _onClosed(std::move(onClosed)), _child(child) {
        setAttribute(Qt::WA_NoSystemBackground);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(child);
        // The router focuses the entry it shows; the card handles the keys.
        setFocusPolicy(Qt::StrongFocus);
        setFocusProxy(child);
    }
    ~NotifyOnDispose() override {
        try {
            _onClosed();
        } catch (...) {
            GuardedContext::report(LogUtils::errorText(std::current_exception()));
        }
    }

    QSize sizeHint() const override { return _child->sizeHint(); }
    QSize minimumSizeHint() const override { return _child->minimumSizeHint(); }

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    std::function<void()> _onClosed;
    QWidget *_child;
};
} // namespace

UpdateDialog &UpdateDialog::instance() {
    static UpdateDialog *dialog = new UpdateDialog();
    return *dialog;
}

QCoro::Task<QString> UpdateDialog::_runningVersion() {
    // A copy: co_return of an lvalue moves out of it with this QCoro, which would empty the cache.
    const QString cached = cachedAppVersion();
    if (!cached.isEmpty())
        co_return cached;
    try {
        const QString version = co_await AppUtils::instance().platformAppVersion();
        cachedAppVersion() = version;
        co_return version;
    } catch (const std::exception &) {
        co_return kFallbackVersion;
    }
}

QCoro::Task<> UpdateDialog::showUpdateDialog(QWidget *context, std::optional<UpdateVersionBean> record,
                                             std::function<void()> onClosed, std::function<void()> onDismiss,
                                             std::function<void()> onIgnore, bool showIgnoreOption) {
    const QPointer<QWidget> view(context);
    const QString running = co_await _runningVersion();
    if (!view) {
        if (onClosed)
            onClosed();
        co_return;
    }
    Router *router = Router::of(view);
    if (!router)
        throw RouterError("no router to show the update dialog with");
    auto *content =
        new UpdateDialogContent(running, record, showIgnoreOption, std::move(onDismiss), std::move(onIgnore));
    QWidget *entry = content;
    if (onClosed)
        entry = new NotifyOnDispose(std::move(onClosed), content);
    content->setRoute(router, entry);
    co_await router->showDialog(entry, false);
}
