#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class CircularProgressIndicator;

// A plain modal progress box without text, for work the listener waits for (clearing the cache). It never
// closes itself: whoever showed it pops it.
class NormalLoadingDialog : public QWidget {
    Q_OBJECT
public:
    explicit NormalLoadingDialog(QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes when it is popped.
    static QCoro::Task<QVariant> show(QWidget *context);

    QWidget *box() const { return _box; }
    CircularProgressIndicator *indicator() const { return _indicator; }
    QWidget *backdrop() const { return _backdrop; }

    QSize sizeHint() const override { return {200, 200}; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_box;
    CircularProgressIndicator *_indicator;
    QPointer<QWidget> _backdrop;
    bool _announced = false;
};
