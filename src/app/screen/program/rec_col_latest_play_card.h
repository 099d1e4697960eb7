#pragma once

#include <QString>
#include <QWidget>

// What the continue-listening card shows, worked out by the album page from the latest play-history entry.
struct RecColLatestPlayState {
    bool shown = false;
    QString name;
    // The saved position and the total, "02:30 / 10:00".
    QString timeText;
    // "刚刚播放", "5分钟前播放", ...; empty: no divider and no text.
    QString playedText;
    // How far the episode was heard, 0..1, and as a whole percentage.
    double progress = 0;
    int percentage = 0;

    bool operator==(const RecColLatestPlayState &) const = default;
};

// The continue-listening card of the album page: a round play disc, the episode's name (two lines at most), the
// time row (position / total, then a short divider and when it was played), and a thin bar with the percentage
// while the episode is part heard, or the hint "轻点继续播放" before it is begun. Zero height while hidden. To
// assistive technology the whole card is one button "继续播放,<name>,已播放 <n>%"; a tap asks the page to
// continue.
class RecColLatestPlayCard : public QWidget {
    Q_OBJECT
public:
    static const QString hint; // "轻点继续播放"

    explicit RecColLatestPlayCard(QWidget *parent = nullptr);

    void setState(const RecColLatestPlayState &state);
    const RecColLatestPlayState &state() const { return _state; }
    int heightFor(int width) const;
    bool showsBar() const { return _state.progress > 0 && _state.progress < 1; }
    bool showsHint() const { return _state.progress <= 0; }

    QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const { return {}; }
    void tap();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RecColLatestPlayState _state;
};
