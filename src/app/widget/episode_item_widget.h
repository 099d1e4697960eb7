#pragma once

#include "bean/audio_bean.h"
#include "bean/play_history_bean.h"
#include "interfaces/media_item.h"
#include "utils/shared_record.h"
#include "widget/episode_more_menu_button.h"
#include "widget/long_press_area.h"
#include "widget/text_highlight.h"

#include "widget/painted_item_layout.h"
#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KeyboardFocus;
class QAbstractButton;
class QMenu;
class QTextLayout;
struct ThemeData;

// The seven layouts of an episode row.
enum class EpisodeItemStyle { normal, compact, list, search, chapter, history, timeline };
QString toString(EpisodeItemStyle style);

// An action a list gives its rows besides their menu, as a touch list uncovers one by swiping a row aside. On the
// desktop a right click, the menu key or a press held for half a second offers it in a menu of its own where the
// pointer is, the Delete key runs it at once, and assistive technology finds it among the row's actions.
struct EpisodeRowAction {
    QString label;
    std::function<void()> run;
};

// Everything a list hands one episode row. A caller gives exactly one of episode, playHistory and mediaItem.
// Rows of a virtual list are re-bound to other values as they scroll, so this is a plain value. It stays small:
// the source records and a caller's menu are shared, not copied, by every copy of a row (a list of rows, the
// built row showing it, its resolved values), and texts are Qt's shared strings.
struct EpisodeItemData {
    SharedRecord<AudioBean> episode;
    SharedRecord<PlayHistoryBean> playHistory;
    SharedRecord<MediaItem> mediaItem;
    EpisodeItemStyle style = EpisodeItemStyle::normal;
    std::function<void()> onTap;
    bool showMoreMenu = false;
    bool isPlaying = false;
    // A caller's menu, replacing the default one (following it in the compact layout).
    SharedRecord<EpisodeMoreMenuButtonParams> moreMenuButton;
    // The layout's own padding when none.
    std::optional<QMargins> padding;
    bool showTimelineDate = false;
    std::optional<QString> timelineDate;
    bool isLast = false;
    bool showPodcastIcon = false;
    bool showPodcastName = false;
    bool showDivider = false;
    bool showDeleteOption = false;
    std::optional<QString> deleteLabel;
    std::function<void(EpisodeMenuAction)> onMenuAction;
    // The list's own action on the row, if any; without one a right click opens the row's menu.
    SharedRecord<EpisodeRowAction> rowAction;
};

// What a row shows, read from its source: the episode record, else the play-history entry (its episode, or the
// entry itself), else the media item's fields and extras. Extras of the wrong type count as absent.
struct EpisodeItemValues {
    QString title;
    QString podcastName;
    QString episodeId;
    qint64 duration = 0; // whole seconds
    qint64 fileSize = 0; // bytes
    QString playedCount;
    QString publishDate;
    QString podcastIcon;
    QString episodeIcon;
    EpisodeTypeEnum episodeType = EpisodeTypeEnum::unknown;
    QList<AttachmentsBean> attachments;
    std::optional<QString> albumId;
    // The record the menu and the document button act on; none for a media item without an episode id. The
    // row's own episode record when it has one, shared.
    SharedRecord<AudioBean> episode;
    // The play-history entry's album name, and the position its progress text shows (seconds).
    QString albumName;
    qint64 position = 0;

    static EpisodeItemValues resolve(const EpisodeItemData &data);
};

// The row's accessibility label: its parts joined by "，".
QString episodeItemLabel(const EpisodeItemData &data, const EpisodeItemValues &values, bool finished);
// The detail row's texts: duration, play count, and the size and date when there are any.
QString episodeDetailDuration(qint64 seconds);
QString episodeDetailSize(qint64 bytes); // "" for 0 bytes or less
QString episodeDetailDate(const QString &publishDate);

// One painted piece of a row, in row coordinates.
struct EpisodeItemPiece {
    enum class Kind {
        background,
        playingBar,
        cover,
        podcastIcon,
        title,
        typePill,
        finishedBadge,
        documentButton,
        menuButton,       // the default menu
        callerMenuButton, // the caller's menu
        podcastName,
        detailIcon,
        detailText,
        divider,
        speakerBadge,
        separator,
        albumChip,
        progressText,
        dateRing,
        dateText,
        railStroke,
        railDot,
        card,
    };
    Kind kind;
    QRectF rect;
    QString text;
    QColor color;
    QFont font;
    int lines = 1;
    double radius = 0;
    double size = 0;     // icon size, or the badge's text size
    double iconSize = 0; // the badge's icon size
    EpisodeTypeEnum type = EpisodeTypeEnum::unknown;
    QList<TextSpan> spans; // progress text
    QColor highlight;      // progress text
};

// A row's computed layout.
using EpisodeItemLayout = PaintedItemLayout<EpisodeItemPiece>;

// The one row of every episode list: the episode's picture, title, type, finished badge, documents, details and
// menu in one of seven layouts. It paints itself from one computed layout; only the document button and the menu
// buttons are child widgets. It registers its episode with the finished-episodes service on every bind and
// lays itself out again when the service learns something. To assistive technology it is one button whose
// name is the joined label and whose only children are the buttons shown.
class EpisodeItemWidget : public LongPressArea {
    Q_OBJECT
public:
    explicit EpisodeItemWidget(EpisodeItemData data = {}, QWidget *parent = nullptr);
    ~EpisodeItemWidget() override;

    void bind(EpisodeItemData data);
    const EpisodeItemData &data() const { return _data; }
    const EpisodeItemValues &values() const { return _values; }
    const EpisodeItemLayout &itemLayout() const { return _layout; }
    bool isFinished() const { return _finished; }
    QString accessibleLabel() const;

    // The row's height at a width, from its style, options and present lines only (never from laying out
    // text: titles always get their lines).
    static int rowHeight(const EpisodeItemData &data, int width, bool landscape);
    static EpisodeItemLayout computeLayout(const EpisodeItemData &data, const EpisodeItemValues &values, bool finished,
                                           int width, bool landscape, const ThemeData &theme);
    // The timeline layout's measures, by orientation.
    static int timelineRailHeight(bool landscape) { return landscape ? 110 : 130; }
    static int timelineCardMinHeight(bool landscape) { return landscape ? 85 : 100; }
    // Landscape: the window is wider than it is tall.
    bool landscape() const;

    // The child buttons; null or hidden when the layout has none.
    QAbstractButton *documentButton() const;
    EpisodeMoreMenuButton *menuButton() const { return _menuButton; }
    EpisodeMoreMenuButton *callerMenuButton() const { return _callerMenuButton; }
    // The buttons shown, in order: what assistive technology sees inside the row.
    QList<QWidget *> shownButtons() const;

    // Runs onTap, as a tap on the row does.
    void tap();
    // Pops up the row's menu (the default one, else the caller's) at the global point, as a right click does;
    // false when the row shows no menu.
    bool popUpMenu(const QPoint &globalPos);
    // Offers the list's row action in a menu at the global point, as a right click or a held press does; false
    // when the row has none.
    bool offerRowAction(const QPoint &globalPos);
    // That menu, once it was offered.
    QMenu *rowActionMenu() const { return _rowActionMenu; }
    // Runs the list's row action, as the Delete key and assistive technology do; false when the row has none.
    bool runRowAction();
    // How long a press is held before the row action is offered.
    static constexpr int kRowActionHoldMs = 500;

    static const QString documentLabel;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _relayout();
    void _placeChildren();
    void _prepareTexts();
    void _paintPicture(QPainter &painter, const EpisodeItemPiece &piece);
    void _onPicture(const QString &url);

    // One line of a text piece as painted: cut to its width, laid out once, and drawn from then on without
    // shaping its text again, where and as QPainter::drawText would draw it.
    struct PaintedLine {
        std::unique_ptr<QTextLayout> layout;
        QPointF at;
        QColor color;
        std::optional<QRectF> clip; // the line's rect, when the text is taller than it
    };

    EpisodeItemData _data;
    EpisodeItemValues _values;
    EpisodeItemLayout _layout;
    bool _finished = false;
    bool _pressed = false;
    // A press that became a hold offered the row action: its release is no tap.
    bool _held = false;
    QPoint _pressedAt;
    bool _landscape = false;
    QAbstractButton *_documentButton = nullptr;
    EpisodeMoreMenuButton *_menuButton = nullptr;
    EpisodeMoreMenuButton *_callerMenuButton = nullptr;
    QMenu *_rowActionMenu = nullptr;
    QPointer<QWidget> _watchedWindow;
    // The lines of each text piece of the layout, by piece index; made at the first paint after a layout, so a
    // scrolled row repaints without breaking, eliding or shaping any text.
    std::vector<std::vector<PaintedLine>> _texts;
    bool _textsReady = false;
    KeyboardFocus *_keyboardFocus = nullptr;
};
