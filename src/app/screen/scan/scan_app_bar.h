#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The bar on top of the scan pages: a back control and a bold centred title.
class ScanAppBar : public QWidget {
    Q_OBJECT
public:
    explicit ScanAppBar(const QString &title, QWidget *parent = nullptr);

    QToolButton *backButton() const { return _back; }
    QLabel *title() const { return _title; }

    static constexpr int kHeight = 56;

signals:
    void backRequested();

private:
    QToolButton *_back;
    QLabel *_title;
};
