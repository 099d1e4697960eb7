#pragma once

#include "bean/local_audio_bean.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class QAbstractButton;

// One running or queued download: the episode's name with the status button, the podcast, the sizes (and, on the
// current row, the speed) and a progress bar. The current row takes its status, downloaded size and progress
// from the latest progress event instead of the task list. A long press (held 500 ms, a right click, the Delete
// key or the accessibility action) asks to delete the task.
class DownloadingItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit DownloadingItemWidget(QWidget *parent = nullptr);

    static constexpr int kHeight = 111;
    static constexpr int kHoldMs = 500;
    static const QString deleteActionName; // "删除"

    // The task as the list gave it, and the latest progress event when this is the current row. Neither repaints:
    // the owner decides when (see refresh()).
    void setRow(const LocalAudioBean &row);
    void setLive(const std::optional<LocalAudioBean> &live);
    // Brings the status button and the picture up to date with the values set since the last call. Only the
    // sizes, the speed and the bar are drawn again unless the status changed.
    void refresh();

    const LocalAudioBean &row() const { return _row; }
    bool isCurrent() const { return _live.has_value(); }
    QString episodeId() const { return _row.episodeId.value_or(QString()); }
    DownloadStatus shownStatus() const;
    qint64 shownDownloadedSize() const;
    // The bar's value, within [0, 1] however far the numbers run.
    double shownProgress() const;
    QString sizeText() const;
    // The speed text on the current row; empty on the others.
    QString speedText() const;
    QString accessibleLabel() const;
    QAbstractButton *statusButton() const;

    // The status button's label and picture for a status.
    static QString statusLabel(DownloadStatus status);
    static QString statusIcon(DownloadStatus status);

    int paintCount() const { return _paintCount; }
    QSize sizeHint() const override { return {360, kHeight}; }

signals:
    void statusTapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _placeButton();

    LocalAudioBean _row;
    std::optional<LocalAudioBean> _live;
    QAbstractButton *_statusButton = nullptr;
    // The title's lines for the width they were broken at: breaking them is the costliest part of a paint, and
    // progress repaints never change them.
    QStringList _titleLines;
    QString _titleKey;
    DownloadStatus _statusShown = DownloadStatus::waiting;
    bool _statusSet = false;
    QTimer _hold;
    QPoint _pressedAt;
    int _paintCount = 0;
};
