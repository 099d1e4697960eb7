/*
 * Shows a small dark loading box whose life is tied to a guard held by the caller. open() puts the
 * box on the router's page stack and returns the guard at once; closing or destroying the guard
 * takes that same box off again. Meanwhile the box filters the page stack's key events and refuses
 * close events, so neither Escape nor QWidget::close() ends it.
 */
#include "dialog/episode_loading_dialog.h"

#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"
#include "widget/circular_progress_indicator.h"
#include "widget/text_label.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

const QString EpisodeLoadingDialog::loadingText = QStringLiteral("正在加载音频...");

namespace {
constexpr int kEpisodeBoxRadius = 10;
constexpr int kEpisodeBoxPadding = 20;
constexpr int kEpisodeBoxGap = 15;
constexpr int kEpisodeBoxAlpha = 222; // black at 87 %
} // namespace

EpisodeLoadingDialog::EpisodeLoadingDialog(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(loadingText);
    // The router focuses the entry it shows, so keys reach this box first.
    setFocusPolicy(Qt::StrongFocus);
    _indicator = new CircularProgressIndicator(Qt::white, 4, this);
    _indicator->setFixedSize(36, 36);
    _label = makePlainLabel(loadingText, this);
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    _label->setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kEpisodeBoxPadding, kEpisodeBoxPadding, kEpisodeBoxPadding, kEpisodeBoxPadding);
    column->setSpacing(kEpisodeBoxGap);
    column->addWidget(_indicator, 0, Qt::AlignHCenter);
    column->addWidget(_label, 0, Qt::AlignHCenter);
    // Pins the box to the layout's size hint, so it follows its content and cannot be stretched.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

// The returned pointer is never null; when nothing could be shown, the guard's isOpen() is false.
std::unique_ptr<EpisodeLoadingDialog::Guard> EpisodeLoadingDialog::open(QWidget *context) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router || !router->navigator())
        return std::make_unique<Guard>();
    auto *dialog = new EpisodeLoadingDialog;
    // eventFilter() compares the watched object with this router's page stack, so the router is
    // set before the filter goes in. Qt drops the filter by itself when the box is destroyed.
    dialog->_router = router;
    // The page stack pops its top entry on Escape wherever the key started below it.
    router->navigator()->installEventFilter(dialog);
    // The task is not awaited, because the box gives no answer and the caller needs the guard
    // right away.
    startDetached(router->showDialog(dialog, false));
    return std::make_unique<Guard>(router, dialog);
}

// Can be called repeatedly, and does nothing if the box was already destroyed elsewhere. The
// pointer is cleared before the removal, so a nested call returns at the first check. The removal
// names the box itself, so it does not depend on what is on top.
void EpisodeLoadingDialog::Guard::close() {
    if (!_dialog)
        return;
    EpisodeLoadingDialog *dialog = _dialog.data();
    _dialog.clear();
    if (_router && _router->navigator())
        _router->navigator()->removeOverlay(dialog);
}

void EpisodeLoadingDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kEpisodeBoxAlpha));
    painter.drawRoundedRect(QRectF(rect()), kEpisodeBoxRadius, kEpisodeBoxRadius);
}

bool EpisodeLoadingDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && _router && watched == _router->navigator()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Escape and Back are swallowed only while this box is on top; with another entry above
        // it, the key goes on to the page stack as usual.
        if ((key == Qt::Key_Escape || key == Qt::Key_Back) && _router->navigator()->topWidget() == this) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An ignored close event makes QWidget::close() return false and leaves the box showing.
void EpisodeLoadingDialog::closeEvent(QCloseEvent *event) {
    event->ignore();
}
