#pragma once

#include "bean/livestream_bean.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

class LivestreamDetailViewModel;
class LivestreamHeader;
class QAbstractButton;
class QComboBox;
class QLabel;
class QScrollArea;
class QStackedWidget;

// "/livestream/:livestreamId": loads the livestream and, once after its first frame, when the livestream has a
// source, replaces itself by the audio player and starts the first source. It stays only when loading failed,
// when there is no source or when the player is not ready, and then shows a header that collapses from 220 to
// 56 as the page scrolls, the name and description, a quality selector when there are several sources, and the
// play button. While it loads and after a failure the header shows as the collapsed bar, without a picture or
// name, so the page can always be left with the mouse.
class LivestreamDetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderExpanded = 220;
    static constexpr int kHeaderCollapsed = 56;
    static constexpr int kPlayButtonSide = 120;
    static const QString playerNotReadyText; // "Player not ready"
    static const QString playFailedPrefix;   // "Play failed: "

    explicit LivestreamDetailPage(QString livestreamId, QWidget *parent = nullptr);

    const QString &livestreamId() const { return _livestreamId; }
    LivestreamDetailViewModel *viewModel() const { return _vm; }
    enum class View { loading, error, detail };
    View view() const;
    // The text of a source in the selector: its name, else the label of its quality type.
    static QString _qualityLabel(qint64 qualityType);
    static QString sourceLabel(const LivestreamSourceBean &source);

    // The parts of the page's views. The header shows in every view: collapsed while loading and after a failure.
    QLabel *errorMessage() const { return _errorMessage; }
    QAbstractButton *retryButton() const { return _retryButton; }
    QScrollArea *scrollArea() const { return _scroll; }
    LivestreamHeader *header() const { return _header; }
    QComboBox *qualitySelector() const { return _selector; }
    QAbstractButton *playButton() const { return _playButton; }
    QLabel *playCaption() const { return _playCaption; }

    // The play action: starts the selected source, opening the player on top of this page, or in its place.
    QCoro::Task<> _onPlay(LivestreamBean livestream, bool replace = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _startAfterFirstFrame();
    void _updateLeading();
    void _render();
    void _buildDetail();
    void _bindDetail();
    void _placeHeader();

    QString _livestreamId;
    LivestreamDetailViewModel *_vm;
    bool _autoStarted = false;
    bool _loadStarted = false;
    QStackedWidget *_views = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_errorView = nullptr;
    QLabel *_errorMessage = nullptr;
    QAbstractButton *_retryButton = nullptr;
    QWidget *_detailView = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    LivestreamHeader *_header = nullptr;
    QLabel *_name = nullptr;
    QLabel *_description = nullptr;
    QWidget *_selectorRow = nullptr;
    QComboBox *_selector = nullptr;
    QAbstractButton *_playButton = nullptr;
    QLabel *_playCaption = nullptr;
};

// The collapsing header of the detail page: the banner (or the logo) under a shade, the name, and the round
// leading button that goes back, or home when there is nothing to go back to.
class LivestreamHeader : public QWidget {
    Q_OBJECT
public:
    explicit LivestreamHeader(QWidget *parent = nullptr);

    void setLivestream(const LivestreamBean &livestream);
    // The picture drawn: the banner, else the logo; "" for a plain dark fill.
    const QString &pictureUrl() const { return _pictureUrl; }
    QAbstractButton *leadingButton() const { return _leading; }
    // Whether the leading button goes back ("返回") or home ("首页"); decided when the page is shown.
    bool leadsBack() const { return _leadsBack; }
    void setLeadsBack(bool back);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _pictureUrl;
    QString _title;
    QAbstractButton *_leading;
    bool _leadsBack = true;
};
