#pragma once

#include "widget/enter_clicks.h"

#include <QAbstractButton>
#include <QColor>

// The send-code control at the end of a code row: its label ("获取验证码", "59s重新获取", "重新获取") on one line
// in the given colour, at most a third of the window's width wide; a label that does not fit is drawn smaller
// rather than cut. The view model decides what a click does.
class SendCodeButton : public EnterClicks<QAbstractButton> {
public:
    static constexpr int kPixelSize = 15;
    static constexpr int kMinimumPixelSize = 9;

    explicit SendCodeButton(const QColor &colour, QWidget *parent = nullptr);

    // The widest the control may grow: a third of its window's width.
    int maximumLabelWidth() const;
    // The pixel size the label is drawn at within width.
    int fittedPixelSize(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFont labelFont(int pixelSize) const;

    QColor _colour;
};
