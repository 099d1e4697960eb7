#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;

// The yes/no question "是否要清空操作？" before something is emptied. Closes with true for "确认" and
// false for "取消"; a press beside it closes it with no result. Callers act only on true.
class CleanTipsDialog : public QWidget {
    Q_OBJECT
public:
    explicit CleanTipsDialog(QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes with its result.
    static QCoro::Task<QVariant> show(QWidget *context);

    // The box width for a window width: w − 60 below 600, 400 below 1200, else 450; then at least 280
    // and at most w − 40, the upper bound winning when the two cross.
    static int preferredWidth(int windowWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QLabel *question() const { return _question; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The box's width in a window (or dialog area) this wide: preferredWidth() unless a question says otherwise.
    virtual int boxWidth(int areaWidth) const { return preferredWidth(areaWidth); }

private:
    void close(bool result);

    QLabel *_question;
    QPushButton *_cancel;
    QPushButton *_confirm;
};
