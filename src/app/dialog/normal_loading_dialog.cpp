/*
 * Paints a white box with a spinner and darkens the layer around it. show() hands a new dialog to
 * the router and waits for it to be popped. The backdrop is a sibling beneath the dialog rather
 * than a child, so it is created in showEvent(), once the dialog has a parent, and follows that
 * parent's size through an event filter.
 */
#include "normal_loading_dialog.h"

#include "design/my_theme.h"
#include "route/router.h"
#include "utils/announcer.h"
#include "utils/log_utils.h"
#include "widget/circular_progress_indicator.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QString kLoadingLabel = QStringLiteral("正在加载");

// Black at 45 % over everything the dialog's layer covers.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget *parent) : QWidget(parent) {
        // Presses pass through to whatever lies beneath, so the backdrop itself blocks nothing.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Alpha 115 of 255 is about 0.45.
        painter.fillRect(rect(), QColor(0, 0, 0, 115));
    }
};

// The white rounded box.
class Box : public QWidget {
public:
    // Without a system background the corners outside the rounded rectangle stay see-through.
    explicit Box(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};
} // namespace

NormalLoadingDialog::NormalLoadingDialog(QWidget *parent) : QWidget(parent) {
    debugPrint(QStringLiteral("objectnull"));
    setAttribute(Qt::WA_NoSystemBackground);
    _box = new Box(this);
    _box->setFixedSize(200, 200);
    _box->setAccessibleName(kLoadingLabel);
    _indicator = new CircularProgressIndicator(MyTheme::getInstance().lightTheme.color(ColorRole::primary), 2, _box);
    auto *inside = new QVBoxLayout(_box);
    // Margins of 50 on each side of the 200 pixel box leave the spinner 100 by 100.
    inside->setContentsMargins(50, 50, 50, 50);
    inside->addWidget(_indicator);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_box, 0, Qt::AlignCenter);
}

// As this is a coroutine, the RouterError is kept in the task and rethrown to the caller that
// awaits it.
QCoro::Task<QVariant> NormalLoadingDialog::show(QWidget *context) {
    Router *router = Router::of(context);
    if (!router)
        throw RouterError("no router to show the loading dialog with");
    co_return co_await router->showDialog(new NormalLoadingDialog, false);
}

void NormalLoadingDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The backdrop covers the whole layer the dialog lies on, not only the dialog's own rectangle.
    if (!_backdrop && parentWidget()) {
        _backdrop = new Backdrop(parentWidget());
        _backdrop->setGeometry(parentWidget()->rect());
        _backdrop->show();
        // Works only between siblings, which is why the backdrop has the same parent as the
        // dialog.
        _backdrop->stackUnder(this);
        parentWidget()->installEventFilter(this);
        // The layer owns the backdrop and may outlive the dialog, so the backdrop has to be
        // removed along with it.
        connect(this, &QObject::destroyed, _backdrop.data(), &QObject::deleteLater);
    }
    // A dialog can be hidden and shown again; the label is announced the first time only.
    if (!_announced) {
        _announced = true;
        Announcer::announce(this, kLoadingLabel);
    }
}

bool NormalLoadingDialog::eventFilter(QObject *watched, QEvent *event) {
    if (_backdrop && watched == parentWidget() && event->type() == QEvent::Resize)
        _backdrop->setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
