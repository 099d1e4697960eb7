#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

// The explanation shown before the camera permission is asked for. "下一步" closes it with
// {"cameraBackData": true}; "返回" or a press beside the box closes it with no result.
class PermissionTipsDialog : public QWidget {
    Q_OBJECT
public:
    explicit PermissionTipsDialog(QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes with its result.
    static QCoro::Task<QVariant> show(QWidget *context);

    // The white box: the scroll area it is painted behind.
    QWidget *box() const;
    QLabel *title() const { return _title; }
    QLabel *content() const { return _content; }
    QPushButton *nextButton() const { return _next; }
    QPushButton *returnButton() const { return _return; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void layoutBox();
    void close(const QVariant &result);

    QScrollArea *_scroll;
    QWidget *_box;
    QLabel *_title;
    QLabel *_content;
    QPushButton *_next;
    QPushButton *_return;
};
