#pragma once

#include "bean/livestream_bean.h"

#include <QAbstractButton>
#include <QString>

#include <functional>

// One livestream in a list: its 72 px logo, then its name above a two-line description; a favourites list marks
// the name with a red "LIVE". The row paints itself and can be bound to one livestream after another as a list
// scrolls. To assistive technology it is one button, named "直播," + name + "," + description in a favourites
// list and name + "，" + description otherwise; a click, Enter or Space taps it.
class FavoriteLivestreamRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 96; // 12 + 72 + 12
    static constexpr int kLogoSide = 72;

    explicit FavoriteLivestreamRow(QWidget *parent = nullptr);

    // showsLiveMark: the favourites' look, with the red "LIVE" before the name.
    void bind(const LivestreamBean &livestream, bool showsLiveMark = true);
    const LivestreamBean &livestream() const { return _livestream; }
    bool showsLiveMark() const { return _liveMark; }
    QString accessibleLabel() const;
    // Called with the livestream on every tap.
    void setOnTap(std::function<void(const LivestreamBean &)> onTap) { _onTap = std::move(onTap); }
    void tap();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LivestreamBean _livestream;
    bool _liveMark = true;
    std::function<void(const LivestreamBean &)> _onTap;
};
