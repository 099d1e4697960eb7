#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

// The answer to a scan: the title "扫描结果", one message and an "OK" button that closes it.
class ScanResultDialog : public QWidget {
    Q_OBJECT
public:
    ScanResultDialog(const QString &title, const QString &message, QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes when it is closed.
    static QCoro::Task<> show(QWidget *context, QString title, QString message);

    QLabel *title() const { return _title; }
    QLabel *message() const { return _message; }
    QPushButton *okButton() const { return _ok; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_title;
    QLabel *_message;
    QPushButton *_ok;
};
