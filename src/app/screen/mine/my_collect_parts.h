#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// One title of the favourites page's tab strip: bold, in the accent colour over a short rounded bar of it while
// selected, black otherwise. To assistive technology a button named by its title, flagged selected when it is.
class MyCollectTabButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QRgb kAccent = 0xFF406AE1;
    static constexpr int kHeight = 44;

    explicit MyCollectTabButton(const QString &title, QWidget *parent = nullptr);

    bool isSelectedTab() const { return _selected; }
    void setSelectedTab(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont _titleFont() const;

    bool _selected = false;
};

// The episode tab's "播放全部" row: a play icon in the primary colour and the bold text, one button to assistive
// technology.
class MyCollectPlayAllButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit MyCollectPlayAllButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont _textFont() const;

    bool _hovered = false;
};
