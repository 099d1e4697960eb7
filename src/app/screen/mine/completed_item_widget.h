#pragma once

#include "bean/local_audio_bean.h"

#include <QWidget>

class QAbstractButton;

// One finished download: the name (in the primary colour while the player is on this episode) with the check box
// in edit mode, the podcast with the finished badge, the file size and the publishing date. A click (or Enter, or
// the accessibility press) opens it, in edit mode too; the check box has its own click.
class CompletedItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit CompletedItemWidget(QWidget *parent = nullptr);

    static constexpr int kHeight = 110;
    static constexpr double kBadgeFontSize = 10;
    static constexpr double kBadgeIconSize = 11;

    // Registers the episode with the finished-episodes service, as every build of the row does.
    void setRow(const LocalAudioBean &row);
    void setEditing(bool editing);
    void setChecked(bool checked);
    void setPlaying(bool playing);

    const LocalAudioBean &row() const { return _row; }
    QString episodeId() const { return _row.episodeId.value_or(QString()); }
    bool isFinished() const { return _finished; }
    bool isPlaying() const { return _playing; }
    QString accessibleLabel() const;
    // Shown in edit mode only.
    QAbstractButton *checkBox() const { return _checkBox; }
    // The buttons shown inside the row: the check box in edit mode, else none.
    QList<QWidget *> shownButtons() const;
    // As a click on the row does.
    void tap() { emit tapped(); }
    QString dateText() const;

    QSize sizeHint() const override { return {360, kHeight}; }

signals:
    void tapped();
    void checkTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _updateFinished();

    LocalAudioBean _row;
    bool _editing = false;
    bool _playing = false;
    bool _finished = false;
    bool _pressed = false;
    QAbstractButton *_checkBox = nullptr;
};
