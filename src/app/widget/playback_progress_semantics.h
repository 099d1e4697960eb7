#pragma once

#include <QWidget>

#include <functional>

// Wraps a progress slider so that assistive technology sees one slider node instead of it: named "播放进度",
// valued "当前 " + position + "，共 " + duration, with the increase ("快进") and decrease ("快退") actions only
// when the host gives them. The slider inside is not a node of its own.
class PlaybackProgressSemantics : public QWidget {
    Q_OBJECT
public:
    static const QString label; // "播放进度"

    explicit PlaybackProgressSemantics(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }

    void setPositionText(const QString &text) { _positionText = text; }
    void setDurationText(const QString &text) { _durationText = text; }
    QString positionText() const { return _positionText; }
    QString durationText() const { return _durationText; }
    // An empty function takes the action away.
    void setOnIncrease(std::function<void()> onIncrease) { _onIncrease = std::move(onIncrease); }
    void setOnDecrease(std::function<void()> onDecrease) { _onDecrease = std::move(onDecrease); }
    bool hasIncrease() const { return bool(_onIncrease); }
    bool hasDecrease() const { return bool(_onDecrease); }
    void increase();
    void decrease();

    // The node's value text.
    QString valueText() const;

private:
    QWidget *_child;
    QString _positionText;
    QString _durationText;
    std::function<void()> _onIncrease;
    std::function<void()> _onDecrease;
};
