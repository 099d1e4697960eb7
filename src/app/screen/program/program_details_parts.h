#pragma once

#include "bean/livestream_bean.h"
#include "bean/podcast_bean.h"
#include "widget/delegate_list_view.h"
#include "widget/paged_list_view.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CircularProgressIndicator;

// The podcast page's size classes, from the page's own size: landscape = wider than high, short = under 600
// high, wide = over 600 wide.
struct ProgramDetailsClasses {
    bool landscape = false;
    bool shortHeight = false;
    bool wide = false;
    int bannerHeight = 140;
    int overlap = 70;
    int spaceUnderBanner = 85;
    int tabRowHeight = 50;
    int cover = 48;
    int nameFont = 16;
    int nameLines = 4;
    int summaryFont = 14;
    int descriptionFont = 11;
    int cardRadius = 16;
    // The description toggle and the description itself.
    bool showIntro = true;
    // At most this many description lines; none: unlimited.
    std::optional<int> descriptionLines;

    static ProgramDetailsClasses forSize(QSize size);
};

// The page's blurred banner picture: the picture scaled to cover the size, Gaussian-blurred with sigma 10 on
// both axes. Computed once per picture and size, then taken from a cache.
QImage programBannerBlur(const QImage &picture, QSize size);
// How many blurs were computed (not taken from the cache), for tests.
int programBannerBlurCount();

// A painted button of the page that takes Tab, Enter and Space, with the pointing hand under the mouse.
class ProgramPaintedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProgramPaintedButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool _hovered = false;
};

// One 48 px circle of the top bar: black at 30 % under a white icon, or clear under a dark icon once the bar is
// mostly opaque.
class ProgramBarButton : public ProgramPaintedButton {
    Q_OBJECT
public:
    enum class Glyph { back, share, comment };
    ProgramBarButton(Glyph glyph, const QString &label, const QString &name, QWidget *parent);
    void setDark(bool dark);
    bool isDark() const { return _dark; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    bool _dark = false;
};

// A tab of the podcast page: a 45 px label over a 20×3 bar; to assistive technology a button with the selected
// state.
class ProgramTabButton : public ProgramPaintedButton {
    Q_OBJECT
public:
    ProgramTabButton(const QString &text, QWidget *parent);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _selected = false;
};

// The follow pill: "加载中" with a spinner while the state is read, else "已订阅" or "订阅" with its icon (a
// spinner in its place while a toggle runs, and no taps then). A toggle button to assistive technology.
class ProgramSubscribeButton : public ProgramPaintedButton {
    Q_OBJECT
public:
    explicit ProgramSubscribeButton(QWidget *parent);
    void setState(bool checking, bool subscribed, bool subscribing);
    bool isCheckingState() const { return _checking; }
    bool isSubscribingNow() const { return _subscribing; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    void _place();
    bool _checking = false;
    bool _subscribing = false;
    CircularProgressIndicator *_spinner;
};

// The 120×26 search pill, "搜索相关内容".
class ProgramSearchPill : public ProgramPaintedButton {
    Q_OBJECT
public:
    explicit ProgramSearchPill(QWidget *parent);
    QSize sizeHint() const override { return {120, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "详细介绍" with a down arrow, or "收起" with an up arrow.
class ProgramIntroToggle : public ProgramPaintedButton {
    Q_OBJECT
public:
    explicit ProgramIntroToggle(QWidget *parent);
    void setExpanded(bool expanded, int fontSize);
    QString text() const { return _expanded ? QStringLiteral("收起") : QStringLiteral("详细介绍"); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _expanded = false;
    int _fontSize = 11;
};

// A label that draws at most maxLines lines, the last cut with an ellipsis; to assistive technology its whole
// text.
class ProgramLinesLabel : public QLabel {
    Q_OBJECT
public:
    explicit ProgramLinesLabel(QWidget *parent);
    // maxLines 0: unlimited. lineHeightFactor scales the font's line height.
    void setLines(int maxLines, double lineHeightFactor = 1.0);
    int heightFor(int width) const;
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _maxLines = 1;
    double _lineHeightFactor = 1.0;
};

// What the header shows, from the view model and the page.
struct ProgramHeaderState {
    std::optional<PodcastBean> podcast;
    bool introExpanded = false;
    bool showLivestreamTab = false;
    int currentTab = 0; // PodcastDetailTab's index
    bool checkingSubscription = false;
    bool subscribed = false;
    bool subscribing = false;
};

// The scrolling header of the podcast page: the blurred banner under its gradient, the info card lying over
// it (cover, name, follow pill, summary, description toggle and description) and the tab row with the search
// pill. Its height follows its classes and the card's content.
class ProgramDetailsHeader : public QWidget {
    Q_OBJECT
public:
    explicit ProgramDetailsHeader(QWidget *parent = nullptr);

    void setClasses(const ProgramDetailsClasses &classes);
    const ProgramDetailsClasses &classes() const { return _classes; }
    void setState(const ProgramHeaderState &state);
    // The height at the header's width.
    int preferredHeight() const;
    QSize sizeHint() const override;

    QWidget *card() const { return _card; }
    ProgramLinesLabel *nameLabel() const { return _name; }
    ProgramLinesLabel *summaryLabel() const { return _summary; }
    ProgramLinesLabel *descriptionLabel() const { return _description; }
    ProgramSubscribeButton *subscribeButton() const { return _subscribe; }
    ProgramIntroToggle *introToggle() const { return _toggle; }
    ProgramSearchPill *searchPill() const { return _search; }
    QList<ProgramTabButton *> tabButtons() const { return {_episodesTab, _albumsTab, _livestreamsTab}; }
    QRect bannerRect() const { return {0, 0, width(), _classes.bannerHeight}; }
    QRect coverRect() const;
    const QImage &bannerImage() const { return _banner; }

signals:
    void tabClicked(int tab);
    void subscribeClicked();
    void introToggled();
    void searchClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _relayout();
    void _refreshBanner();
    QString _logo() const;

    ProgramDetailsClasses _classes;
    ProgramHeaderState _state;
    QWidget *_card;
    ProgramLinesLabel *_name;
    ProgramLinesLabel *_summary;
    ProgramLinesLabel *_description;
    ProgramSubscribeButton *_subscribe;
    ProgramIntroToggle *_toggle;
    ProgramSearchPill *_search;
    ProgramTabButton *_episodesTab;
    ProgramTabButton *_albumsTab;
    ProgramTabButton *_livestreamsTab;
    QImage _banner;
    QImage _cover;
    int _tabRowTop = 0;
};

// A livestream row: a 72×72 cover, a red dot, "LIVE" and the name, and two lines of description. A tap, Enter
// or Space runs onTap; to assistive technology one button.
class LivestreamRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 96;
    explicit LivestreamRowWidget(QWidget *parent = nullptr);
    void bind(const LivestreamBean &livestream, std::function<void()> onTap);
    const LivestreamBean &livestream() const { return _livestream; }
    QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const { return {}; }
    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LivestreamBean _livestream;
    std::function<void()> _onTap;
};

// The one scrolling list of the podcast page: the header scrolls with the rows, the rows of the current tab
// come from a delegate (episode, album or livestream rows share the list and its position), then the list's
// state row (its trailer) and the footer.
class ProgramDetailsListView : public DelegateListView {
    Q_OBJECT
public:
    explicit ProgramDetailsListView(QWidget *parent = nullptr);
};
