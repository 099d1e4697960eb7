#pragma once

#include "bean/album_bean.h"
#include "bean/attachments_bean.h"
#include "widget/episode_item_widget.h"
#include "widget/line_icons.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class CircularProgressIndicator;
class ProgramLinesLabel;
class QLabel;
class QMenu;
class WebScrollRefresher;

// The album page's window classes, from the page's own size: landscape = wider than high, wide = over 600 wide,
// short = under 600 high. "Short" matters only in landscape, "wide" only in portrait.
struct RecColDetailsClasses {
    bool landscape = false;
    bool wide = false;
    bool shortHeight = false;
    int coverSide = 120;
    int titleSize = 20;
    int titleLines = 6;
    bool showStats = true;
    int playBarHeight = 60;
    int orderBox = 48;
    int orderPicture = 20;
    int descriptionFont = 14;
    int podcastLogo = 20;
    int playIcon = 16;
    // Under the app bar: the toolbar's 56 and a little more.
    int headerTopPadding = 72;

    bool landscapeAndShort() const { return landscape && shortHeight; }
    static RecColDetailsClasses forSize(QSize size);
};

// The album description: at most two lines while collapsed, ellipsised, or the whole text. Laid out with its font
// at its width (line height 1.4); only a text that needs more than two lines can be expanded, and only then does
// the "展开"/"收起" label show under it and do taps count. A change of form cross-fades in 200 ms of app time.
class RecColDescription : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    static constexpr double kLineHeight = 1.4;
    static constexpr int kCollapsedLines = 2;

    explicit RecColDescription(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    void setFontSize(int pixelSize);
    QFont textFont() const { return _font; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return _expanded; }
    // More than two lines at the given width.
    bool needsToggle(int width) const;
    bool needsToggle() const { return needsToggle(width()); }
    // The number of lines the whole text takes at a width.
    int lineCount(int width) const;
    int heightFor(int width) const;
    // The lines shown now (the target form while a fade runs).
    QStringList shownLines() const;
    // How far the running fade has come, 0..1; 1 when none runs.
    double fadeProgress() const;
    QAbstractButton *toggle() const;
    // A tap on the text: asks for the other form when the text can be expanded.
    void tap();

signals:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList _lines(bool expanded, int width) const;
    // The text's lines at a width (at most maxLines, 0 for all), laid out once per width and count.
    const QStringList &_linesAt(int width, int maxLines) const;
    double _lineStep() const;
    void _place();

    QString _text;
    QFont _font;
    // Laid-out lines by (width, maxLines): the header asks for its height many times while it is laid out.
    mutable QHash<QPair<int, int>, QStringList> _laidOut;
    bool _expanded = false;
    bool _fadingFromExpanded = false;
    qint64 _fadeStartMs = -1;
    QTimer _fadeTimer;
    QAbstractButton *_toggle;
};

// What the album header shows.
struct RecColHeaderState {
    std::optional<AlbumBean> album;
    bool albumLoading = false;
    bool descExpanded = false;

    bool operator==(const RecColHeaderState &) const = default;
};

// The album header: while the record loads and none is held, a 200 px box with a spinner ("正在加载"); else the
// cover beside a column of the name, the description, the podcast row and the statistics row (hidden in
// landscape-and-short). Its top padding keeps it clear of the app bar.
class RecColDetailsHeader : public QWidget {
    Q_OBJECT
public:
    explicit RecColDetailsHeader(QWidget *parent = nullptr);

    void setClasses(const RecColDetailsClasses &classes);
    const RecColDetailsClasses &classes() const { return _classes; }
    void setState(const RecColHeaderState &state);
    int heightFor(int width) const;

    bool showsSpinner() const;
    QWidget *cover() const { return _cover; }
    ProgramLinesLabel *nameLabel() const { return _name; }
    RecColDescription *description() const { return _description; }
    QWidget *podcastLogo() const { return _podcastLogo; }
    QLabel *podcastName() const { return _podcastName; }
    // The podcast's name as the row shows it before it is cut to its width: a single space when there is none.
    QString podcastFullName() const { return _podcastFullName; }
    QWidget *statsRow() const { return _stats; }
    QLabel *playedCount() const { return _playedCount; }
    QLabel *episodeCount() const { return _episodeCount; }

signals:
    void descriptionToggleRequested();
    void heightChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();
    void _replaceCover(const QString &url);
    void _replacePodcastLogo(const QString &url);
    int _columnWidth(int width) const;

    RecColDetailsClasses _classes;
    RecColHeaderState _state;
    bool _stateShown = false;
    CircularProgressIndicator *_spinner;
    QWidget *_loadingBox;
    QWidget *_cover = nullptr;
    QString _coverUrl;
    ProgramLinesLabel *_name;
    RecColDescription *_description;
    QWidget *_podcastLogo = nullptr;
    QString _podcastLogoUrl;
    QLabel *_podcastName;
    QString _podcastFullName = QStringLiteral(" ");
    QWidget *_stats;
    QWidget *_listenerIcon;
    QLabel *_playedCount;
    QWidget *_folderIcon;
    QLabel *_episodeCount;
};

// The play bar: the play-all button at the left, the order switch at the right, on the page's background.
class RecColPlayBar : public QWidget {
    Q_OBJECT
public:
    explicit RecColPlayBar(QWidget *parent = nullptr);

    void setClasses(const RecColDetailsClasses &classes);
    void setFlashback(bool flashback);
    QAbstractButton *playAllButton() const { return _playAll; }
    QAbstractButton *orderButton() const { return _order; }

signals:
    void playAllClicked();
    void orderClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    RecColDetailsClasses _classes;
    QAbstractButton *_playAll;
    QAbstractButton *_order;
};

// The attachment action of the app bar: nothing without attachments; a document button ("相关资料") that opens
// the one attachment; or a folder button (tooltip "相关资料") that pops up a menu of every attachment, 48 px a
// line: its kind's icon in the primary colour, its name ("附件" when it has none) and its description when any.
class RecColAttachmentButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kMenuItemHeight = 48;
    static const QString label; // "相关资料"

    explicit RecColAttachmentButton(QWidget *parent = nullptr);

    // The icon of an attachment by the extension of its lower-cased name (the whole name without a ".").
    static LineIcons::Shape iconFor(const QString &name);

    void setAttachments(const QList<AttachmentsBean> &attachments);
    const QList<AttachmentsBean> &attachments() const { return _attachments; }
    // The menu of several attachments; its lines are built when it first opens.
    QMenu *menu() const { return _menu; }
    // The shown names of the menu's lines, in order.
    QStringList menuNames() const;
    // An attachment's name on its line ("附件" when it has none).
    static QString shownNameOf(const AttachmentsBean &attachment);

signals:
    void attachmentChosen(int index);

private:
    void _buildMenu();

    QList<AttachmentsBean> _attachments;
    QMenu *_menu;
    bool _menuBuilt = false;
};

// An episode row of the album list, with the page's own 0.5 px divider (inset 45 px) under it unless it is the
// last.
class RecColEpisodeRow : public EpisodeItemWidget {
    Q_OBJECT
public:
    static constexpr int kDividerInset = 45;

    explicit RecColEpisodeRow(QWidget *parent = nullptr) : EpisodeItemWidget({}, parent) {}
    void setDivider(bool divider);
    bool hasDivider() const { return _divider; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _divider = false;
};

// The list's own block after the rows: a 200 px spinner ("正在加载") or the grey "暂无内容".
class RecColListState : public QWidget {
    Q_OBJECT
public:
    enum class Mode { none, spinner, empty };
    static constexpr int kBlockHeight = 200;

    explicit RecColListState(QWidget *parent = nullptr);
    void setMode(Mode mode);
    Mode mode() const { return _mode; }
    QString text() const;
    QSize sizeHint() const override { return {0, kBlockHeight}; }

private:
    Mode _mode = Mode::none;
    CircularProgressIndicator *_spinner;
    QLabel *_label;
};

// The end of the album list: a 20 px spacer, then the scroll-end loader's row when it shows one.
class RecColListFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacer = 20;

    RecColListFooter(WebScrollRefresher *refresher, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    WebScrollRefresher *_refresher;
};
