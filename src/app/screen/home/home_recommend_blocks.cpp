// The blocks of the recommend tab's column: shortcuts, today's card, category blocks, the recommended tags with
// their episodes, and the channel and livestream blocks.
#include "screen/home/home_recommend_page.h"

#include "design/my_theme.h"
#include "dialog/recommend_tags_dialog.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "screen/channel/channel_page_content.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_recommend_parts.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/channel_navigation_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/home/home_recommend_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/channel_state_views.h"
#include "widget/episode_item_widget.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds and refreshes the blocks of the recommend tab, each inside a section found by its object
// name. A refresh method reads the view model, works out the value its block should show, compares
// it with the copy shown last and rebuilds the section's content when the two differ. The shortcut
// row, today's card and the tags' header are kept across refreshes instead. Replaced content is
// hidden and flagged at once but deleted later, so lookups that can meet old widgets filter them
// by that flag. Taps lead back to the view model or to navigation, and the playing episode is
// marked on the rows without a rebuild.
const QString kRecLoadingContent = QStringLiteral("正在加载内容...");
const QString kRecNoContent = QStringLiteral("暂无内容");
const QString kRecLoadingChannels = QStringLiteral("正在加载频道数据...");
const QString kRecChannelsFailed = QStringLiteral("频道数据加载失败");
const QString kRecChannelPageFailed = QStringLiteral("加载失败，请重试");
const QColor kRecLinkGrey(0x99, 0x99, 0x99);

// Stores now as the block's shown value and says whether it differs from the one shown before.
template <class T> bool recommendBlockChanged(std::optional<T> &shown, const T &now) {
    // An empty shown means the block was never drawn, so the first call reports a change even when
    // now is an empty list. Later calls with an equal value return false and the caller leaves its
    // widgets alone, which keeps their state and avoids flicker.
    if (shown && *shown == now)
        return false;
    shown = now;
    return true;
}

// Starts from the theme's font for the role, so family and other traits follow the theme, and
// overrides only size and weight.
QFont recBlockFont(TextRole role, int pixelSize, QFont::Weight weight) {
    QFont font = lightTheme().font(role);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The red dot before the livestream block's title.
class LiveDot : public QWidget {
public:
    explicit LiveDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the ellipse fills the 8 × 8 rectangle exactly; an outline would reach past
        // its edge and be clipped.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF4, 0x43, 0x36));
        painter.drawEllipse(rect());
    }
};

// Whether the widget lies in a section's content that has been replaced and waits to be deleted.
bool recommendWidgetReplaced(const QWidget *widget) {
    // The flag is set on the top widget of the replaced content, not on what lies inside it, so
    // the walk starts at the widget itself and climbs through its parents. A chip in a discarded
    // tag row is recognised by the flag on the row. A widget that never got the property yields an
    // invalid variant, which reads as false.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property("replaced").toBool())
            return true;
    }
    return false;
}

// The widgets of class T inside the section that are still shown there.
template <class T> QList<T *> recommendLiveChildren(const QWidget *section) {
    // Deferred deletion leaves old content as a child of the section until the event loop runs, so
    // a plain findChildren right after a rebuild would return old and new widgets together. A null
    // section gives an empty list.
    QList<T *> found;
    if (!section)
        return found;
    for (T *child : section->findChildren<T *>()) {
        if (!recommendWidgetReplaced(child))
            found << child;
    }
    return found;
}

// A heading of one line, cut with an ellipsis when it does not fit.
class RecElidedHeading : public QLabel {
public:
    // Plain text keeps QLabel from reading a name that contains tags as rich text when it works
    // out its size.
    explicit RecElidedHeading(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

protected:
    // The cut is worked out on every paint from the current width, so it follows a resize, while
    // text() keeps the whole heading.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A block's heading: one bold line, read as a heading.
QLabel *recBlockTitle(const QString &text, int pixelSize, QWidget *parent) {
    auto *title = new RecElidedHeading(parent);
    markAsHeading(title);
    title->setText(text);
    title->setFont(recBlockFont(TextRole::titleMedium, pixelSize, QFont::Bold));
    // The heading's own paintEvent takes its pen from the WindowText role, so the colour has to be
    // set there.
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1F));
    title->setPalette(palette);
    title->setMinimumWidth(0);
    // Ignored lets the layout shrink the title below the width of its text. Otherwise a long
    // channel name would claim its full width as a minimum and press against the link beside it,
    // and the ellipsis would never come into play.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return title;
}

// Pushes a named route for a tap and does not wait for the task, so whatever the route answers is
// dropped. Callers that need an answer must await it themselves, as showRecBottomDialog does.
void pushRecommendRoute(QWidget *context, const QString &location, const QVariant &arguments = {}) {
    NavigateUtils::getInstance(context);
    startDetached(NavigatorProxy::instance().pushNamed(location, arguments));
}
} // namespace

// ---- the column's sections

QWidget *HomeRecommendPage::_sectionNamed(const QString &name) const {
    // The names are those of the methods that fill the sections, such as "_recList". An unknown
    // name gives null, and the filling methods use the result unchecked, so every name they pass
    // must exist in _sections before they run.
    for (QWidget *section : _sections) {
        if (section->objectName() == name)
            return section;
    }
    return nullptr;
}

// The banner slot is a member of its own, so its name is compared before the search through
// _sections.
QWidget *HomeRecommendPage::section(const QString &name) const {
    if (name == _bannerSlot->objectName())
        return _bannerSlot;
    return _sectionNamed(name);
}

// Swaps everything in the section for the new content; null leaves the section empty. Old widgets
// are flagged before the new one is added, so a lookup made straight afterwards finds only the new
// content.
void HomeRecommendPage::_setSectionContent(QWidget *section, QWidget *content) {
    QLayout *column = section->layout();
    // takeAt hands over the layout item but not the widget in it. The item is deleted here, while
    // the widget remains a child of the section until its deferred deletion.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Deleted later: the content may hold the button whose click brought this change.
            old->setProperty("replaced", true);
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (content)
        column->addWidget(content);
}

// No filter for replaced widgets is needed, because _menu leaves the row alone once it is on show.
QList<RecommendQuickLink *> HomeRecommendPage::quickLinks() const {
    return _sectionNamed(QStringLiteral("_menu"))->findChildren<RecommendQuickLink *>();
}

// Null until _updateWidget has run for the first time, which is how that method knows it has to
// create the card.
TodayUpdateCard *HomeRecommendPage::todayCard() const {
    return _sectionNamed(QStringLiteral("_updateWidget"))->findChild<TodayUpdateCard *>();
}

// The section is a parameter because three of them hold category blocks: "_personalGrowth",
// "_normalWidget" and "_bigCategoryWidget".
QList<RecommendCategoryBlock *> HomeRecommendPage::categoryBlocks(const QString &sectionName) const {
    return recommendLiveChildren<RecommendCategoryBlock>(_sectionNamed(sectionName));
}

// Asks the current row for its items instead of searching the section, so chips of a replaced row
// cannot turn up. The cast holds because _mineRec adds only widgets made by mineRecTabItem. With
// no tags there is no row and the list is empty.
QList<RecommendTagChip *> HomeRecommendPage::tagChips() const {
    QList<RecommendTagChip *> chips;
    if (_tagRow) {
        for (QWidget *item : _tagRow->items())
            chips << static_cast<RecommendTagChip *>(item);
    }
    return chips;
}

QList<EpisodeItemWidget *> HomeRecommendPage::recRows() const {
    // Only the rows themselves: the menu buttons inside them are no rows.
    QList<EpisodeItemWidget *> rows;
    for (EpisodeItemWidget *row : recommendLiveChildren<EpisodeItemWidget>(_sectionNamed(QStringLiteral("_recList"))))
        rows << row;
    return rows;
}

// Null while the section shows its loading or error view, since the page content exists only in
// the third state.
ChannelPageContent *HomeRecommendPage::channelContent() const {
    const QList<ChannelPageContent *> contents =
        recommendLiveChildren<ChannelPageContent>(_sectionNamed(QStringLiteral("_channelTabContent")));
    return contents.isEmpty() ? nullptr : contents.first();
}

// Holds one row for each channel that has items; channels without items get no row, so positions
// here can differ from those in channelHomeList.
QList<RecommendHorizontalRow *> HomeRecommendPage::channelRows() const {
    return recommendLiveChildren<RecommendHorizontalRow>(_sectionNamed(QStringLiteral("_channelSection")));
}

RecommendHorizontalRow *HomeRecommendPage::livestreamRow() const {
    const QList<RecommendHorizontalRow *> rows =
        recommendLiveChildren<RecommendHorizontalRow>(_sectionNamed(QStringLiteral("_livestreamSection")));
    return rows.isEmpty() ? nullptr : rows.first();
}

// ---- shortcuts and today's card

QWidget *HomeRecommendPage::_quickLink(const QString &label, const QString &assetPath, std::function<void()> onTap,
                                       QWidget *parent) {
    auto *cell = new RecommendQuickLink(label, assetPath, parent);
    // The page is the connection's context, so the callback, which captures the page, is dropped
    // when the page is destroyed.
    connect(cell, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    return cell;
}

void HomeRecommendPage::_menu() {
    QWidget *section = _sectionNamed(QStringLiteral("_menu"));
    // Once the section shows the row, later calls change nothing, so refreshing the page does not
    // disturb the shortcuts. Each of the three cells gets stretch 1 so that they share the width.
    if (!section->layout()->isEmpty())
        return;
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *row = new QWidget(section);
    auto *cells = new QHBoxLayout(row);
    cells->setContentsMargins(15, 10, 15, 10);
    cells->setSpacing(0);
    cells->addWidget(_quickLink(
                         texts->homeRecMyCollect(), QStringLiteral(":/images/recommend/ic_home_rec_collect.webp"),
                         [this] { pushRecommendRoute(this, QStringLiteral("/mine/collect")); }, row),
                     1);
    cells->addWidget(_quickLink(
                         texts->homeRecSubUpdate(), QStringLiteral(":/images/recommend/ic_home_sub_update.webp"),
                         [this] {
                             // The callback is optional; without one the tap does nothing. This
                             // shortcut changes the tab by index instead of pushing a route.
                             if (_switchTab)
                                 _switchTab(1);
                         },
                         row),
                     1);
    cells->addWidget(_quickLink(
                         texts->homeRecHistory(), QStringLiteral(":/images/recommend/ic_home_rec_recently.webp"),
                         [this] { pushRecommendRoute(this, QStringLiteral("/mine/recently")); }, row),
                     1);
    _setSectionContent(section, row);
}

void HomeRecommendPage::_updateWidget() {
    QWidget *section = _sectionNamed(QStringLiteral("_updateWidget"));
    const HomeRecommendViewModel *m = _recommendViewModel;
    TodayUpdateCard *card = todayCard();
    // The card and its click connection are made once and then kept; later calls only hand it new
    // values. Connecting on each refresh would push the route several times for one tap.
    if (!card) {
        auto *holder = new QWidget(section);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(15, 5, 15, 5);
        card = new TodayUpdateCard(holder);
        connect(card, &QAbstractButton::clicked, this,
                [this] { pushRecommendRoute(this, QStringLiteral("/home/updateToday")); });
        column->addWidget(card);
        _setSectionContent(section, holder);
    }
    const QStringList covers{m->todayCover1, m->todayCover2, m->todayCover3, m->todayCover4};
    card->setToday(m->todayMonth, m->todayDay, covers);
}

// ---- category blocks

RecommendCategoryBlock *HomeRecommendPage::bigCategoryItemWidget(const HomeCategoryBean &block, QWidget *parent) {
    // Id and name are copied out because the tap can come long after the caller's block, often a
    // local, is gone. A missing category, or a missing id or name in it, becomes an empty string
    // in the route's arguments.
    const QString id = block.category ? block.category->id.value_or(QString()) : QString();
    const QString name = block.category ? block.category->name.value_or(QString()) : QString();
    return new RecommendCategoryBlock(
        block,
        [this, id, name] {
            pushRecommendRoute(this, QStringLiteral("/program/collectionRec"),
                               QVariantMap{{QStringLiteral("podcastId"), id}, {QStringLiteral("podcastName"), name}});
        },
        parent);
}

void HomeRecommendPage::_personalGrowth() {
    // The compared value is itself an optional, so "never drawn" and "drawn without a lead
    // category" stay apart: the first call without one still counts as a change and sets empty
    // content, and the second does nothing.
    const std::optional<HomeCategoryBean> &lead = _recommendViewModel->leadCategory;
    if (!recommendBlockChanged(_leadShown, lead))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_personalGrowth"));
    _setSectionContent(section, lead ? bigCategoryItemWidget(*lead, section) : nullptr);
}

void HomeRecommendPage::_normalWidget() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    std::optional<HomeCategoryBean> block;
    // Pairs the lead block's category with leadAlbumList. Without a lead category the section is
    // empty, even if that list holds albums.
    if (m->leadCategory)
        block = HomeCategoryBean{m->leadCategory->category, m->leadAlbumList};
    if (!recommendBlockChanged(_normalShown, block))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_normalWidget"));
    _setSectionContent(section, block ? bigCategoryItemWidget(*block, section) : nullptr);
}

void HomeRecommendPage::_bigCategoryWidget() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    BigCategoryShown now;
    // Loading wins over everything, and an error shows only when there is nothing else to show:
    // after a failed load with three blocks still in the list, the state is 2 and the three stay.
    // Only state 2 carries the blocks, so the list can change during loading without a rebuild.
    // State 2 with an empty list leaves the section empty.
    if (m->isLoadingTabData)
        now.state = 0;
    else if (m->hasError && m->homeCategoryList.isEmpty())
        now.state = 1;
    else
        now = BigCategoryShown{2, m->homeCategoryList};
    if (!recommendBlockChanged(_bigShown, now))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_bigCategoryWidget"));
    QWidget *content = nullptr;
    if (now.state == 0) {
        content = recommendStateBox(kRecLoadingChannels, true, 40, 40, section);
        content->setObjectName(QStringLiteral("bigCategoryLoading"));
    } else if (now.state == 1) {
        content = new QWidget(section);
        content->setObjectName(QStringLiteral("bigCategoryError"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 40, 0, 40);
        column->setSpacing(12);
        auto *icon = makePlainLabel(content);
        // The pixmap is made for the page's device pixel ratio so that the 48-pixel icon stays
        // sharp on dense screens.
        icon->setPixmap(
            LineIcons::pixmap(LineIcons::Shape::errorCircle, 48, QColor(0xBD, 0xBD, 0xBD), devicePixelRatioF()));
        // The text below already tells of the failure, so a screen reader should not stop at the
        // icon too.
        hideFromAccessibility(icon);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = makePlainLabel(kRecChannelsFailed, content);
        text->setStyleSheet(QStringLiteral("color: #999999;"));
        column->addWidget(text, 0, Qt::AlignHCenter);
        auto *retry = new QPushButton(QStringLiteral("重试"), content);
        retry->setObjectName(QStringLiteral("bigCategoryRetry"));
        retry->setCursor(Qt::PointingHandCursor);
        retry->setMinimumSize(96, 40);
        retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                            "border-radius: 20px; padding: 0 24px; }")
                                 .arg(lightPrimary().name()));
        connect(retry, &QPushButton::clicked, this, [this] {
            // The selected tab is read at the time of the click, so the retry loads the tab chosen
            // by then, not the one chosen when the error was drawn. With no tab selected it loads
            // the general data.
            HomeRecommendViewModel *model = _recommendViewModel;
            // Without a request id: it counts as the shown tab's load, so another tab chosen meanwhile drops it.
            if (!model->selectedTabId.isEmpty())
                startDetached(model->queryCategoryAndAlbumListByTab(model->selectedTabId));
            else
                startDetached(model->queryHomeBigCategoryData());
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    } else if (!now.blocks.isEmpty()) {
        content = new QWidget(section);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The blocks are children of content, so flagging content alone marks them all as replaced
        // on the next rebuild.
        for (const HomeCategoryBean &block : std::as_const(now.blocks))
            column->addWidget(bigCategoryItemWidget(block, content));
    }
    _setSectionContent(section, content);
}

// ---- recommended tags and their episodes

RecommendTagChip *HomeRecommendPage::mineRecTabItem(const RecommendHotTagBean &tag, QWidget *parent) {
    // The chip is made unchosen; _mineRec sets the mark once the whole row exists. A tag without a
    // name gets an empty label, and one without an id passes an empty id on a tap.
    auto *chip = new RecommendTagChip(tag.name.value_or(QString()), parent);
    const QString id = tag.id.value_or(QString());
    connect(chip, &QAbstractButton::clicked, this, [this, id] { _recommendViewModel->changeMineRecTabIndexValue(id); });
    return chip;
}

void HomeRecommendPage::_mineRec() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    QWidget *section = _sectionNamed(QStringLiteral("_mineRec"));
    // The pointer to the link doubles as the sign that the header and the chip slot are built,
    // which is why it is set last. Everything below this block relies on _tagChipSlot being there.
    if (!_mineRecMore) {
        auto *block = new QWidget(section);
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(0);
        auto *header = new QHBoxLayout;
        header->setContentsMargins(15, 0, 15, 0);
        const std::shared_ptr<const S> texts = IntlUtils::localizations();
        header->addWidget(recBlockTitle(texts->homeMineRec(), 17, block), 1);
        auto *more = new RecommendTextLink(texts->homeLookMore(),
                                           texts->homeLookMore() + QStringLiteral("，") + texts->homeMineRec(),
                                           lightPrimary(), 14, block);
        more->setObjectName(QStringLiteral("mineRecMore"));
        connect(more, &QAbstractButton::clicked, this, [this] { startDetached(showRecBottomDialog()); });
        header->addWidget(more, 0, Qt::AlignVCenter);
        column->addLayout(header);
        _tagChipSlot = new QWidget(block);
        auto *slotColumn = new QVBoxLayout(_tagChipSlot);
        slotColumn->setContentsMargins(0, 10, 0, 15);
        slotColumn->setSpacing(0);
        column->addWidget(_tagChipSlot);
        _setSectionContent(section, block);
        _mineRecMore = more;
    }
    // Only the row of chips depends on the list, so the header stays when the tags change.
    if (recommendBlockChanged(_tagsShown, m->hotTagList)) {
        if (_tagRow) {
            // The row sits inside the kept block, so _setSectionContent cannot retire it and the
            // same steps are done by hand: flag, hide, delete later. Later, because the change may
            // come from a click on one of these very chips. Clearing the pointer keeps tagChips
            // from reading the old row.
            _tagRow->setProperty("replaced", true);
            _tagRow->hide();
            _tagRow->deleteLater();
            _tagRow = nullptr;
        }
        if (!m->hotTagList.isEmpty()) {
            _tagRow = new RecommendHorizontalRow(RecommendTagChip::kHeight, 15, _tagChipSlot);
            _tagRow->setObjectName(QStringLiteral("mineRecChips"));
            for (const RecommendHotTagBean &tag : std::as_const(m->hotTagList))
                _tagRow->addItem(mineRecTabItem(tag, _tagRow));
            _tagChipSlot->layout()->addWidget(_tagRow);
        }
        // Hiding the slot also removes its margins, 10 above and 15 below, so a missing row leaves
        // no gap.
        _tagChipSlot->setVisible(_tagRow != nullptr);
    }
    // Runs on every call, outside the check above, so a new selection moves the mark without
    // rebuilding the row. Chips and tags are paired by position, which works because the row was
    // filled in list order; both sizes bound the loop.
    const QList<RecommendTagChip *> chips = tagChips();
    for (qsizetype i = 0; i < chips.size() && i < m->hotTagList.size(); ++i)
        chips[i]->setChosen(m->hotTagList.at(i).id.value_or(QString()) == m->selectedTagId);
}

QCoro::Task<> HomeRecommendPage::showRecBottomDialog() {
    // The page may be destroyed while the sheet is open. After the co_await neither this nor m may
    // be touched, so the answer goes through the guarded pointer or is dropped.
    const QPointer<HomeRecommendPage> self(this);
    const HomeRecommendViewModel *m = _recommendViewModel;
    QVariantMap arguments{{QStringLiteral("data"), QVariant::fromValue(m->hotTagList)},
                          {QStringLiteral("id"), m->selectedTagId},
                          {QStringLiteral("SkipCount"), m->tagPageIndex}};
    QCoro::Task<QVariant> sheet = RecommendTagsDialog::open(this, std::move(arguments));
    const QVariant value = co_await std::move(sheet);
    if (self)
        self->applyRecTagsAnswer(value);
}

// Takes the sheet's answer: a map with a non-empty string "id", and optionally "data" and
// "SkipCount". Anything else, such as the empty variant of a sheet closed without a choice,
// changes nothing.
void HomeRecommendPage::applyRecTagsAnswer(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap answer = value.toMap();
    const QVariant idValue = answer.value(QStringLiteral("id"));
    const QString id = idValue.typeId() == QMetaType::QString ? idValue.toString() : QString();
    if (id.isEmpty())
        return;
    HomeRecommendViewModel *m = _recommendViewModel;
    // Without a readable list the chips and the page index stay as they are, but the episodes of
    // the chosen tag are still requested below.
    if (std::optional<QList<RecommendHotTagBean>> data = RecommendTagsDialog::tagsOf(answer.value("data"))) {
        const auto chosen =
            std::find_if(data->begin(), data->end(), [&id](const RecommendHotTagBean &tag) { return tag.id == id; });
        // Tags without an id never match, since id is not empty here. If the chosen tag is not in
        // the list, the old chips are kept; otherwise it moves to the front and the rest keep
        // their order: with A, B, C, D and C chosen, move(2, 0) gives C, A, B, D.
        if (chosen != data->end()) {
            // The sheet's list with the chosen tag first replaces the chips (the sheet never hands back ours).
            data->move(chosen - data->begin(), 0);
            m->hotTagList = *data;
        }
        const QVariant page = answer.value(QStringLiteral("SkipCount"));
        // The index belongs to the returned list, so it is taken over with it; a missing or
        // unconvertible value starts again at 0.
        m->tagPageIndex = page.canConvert<int>() ? page.toInt() : 0;
    }
    startDetached(m->queryContentDataWithCheckedTag(id));
}

void HomeRecommendPage::_followPlayer() {
    // Subscribes once. A second subscription would run the callback twice for each change of
    // episode.
    if (_player)
        return;
    // The id is stored before the rows are updated because _bindRecRows reads it from the member,
    // and _recList uses the same member for rows it builds later.
    _player = AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        _bindRecRows();
    });
}

void HomeRecommendPage::_bindRecRows() {
    const QList<EpisodeItemWidget *> rows = recRows();
    for (EpisodeItemWidget *row : rows) {
        // No stored id means that no row is marked. If an episode stands in the list twice, both
        // of its rows are marked.
        const bool playing = _player && _playingEpisodeId && row->values().episodeId == *_playingEpisodeId;
        // Rows whose mark is already right are skipped, so a change of episode normally rebinds
        // just the row that lost the mark and the one that gained it.
        if (row->data().isPlaying == playing)
            continue;
        EpisodeItemData data = row->data();
        data.isPlaying = playing;
        row->bind(std::move(data));
    }
}

void HomeRecommendPage::_recList() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    RecListShown now;
    // Loading hides even a list that is still held, so the episodes of the previous tag do not
    // show under the new one. State 1 carries the episodes, and state 2 means the load ended with
    // none.
    if (m->isLoadingTagEpisodes)
        now.state = 0;
    else if (!m->tagEpisodeList.isEmpty())
        now = RecListShown{1, m->tagEpisodeList};
    else
        now.state = 2;
    if (!recommendBlockChanged(_recShown, now))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_recList"));
    QWidget *content = nullptr;
    if (now.state == 0) {
        content = recommendStateBox(kRecLoadingContent, true, 40, 80, section);
    } else if (now.state == 2) {
        content = recommendStateBox(kRecNoContent, false, 40, 80, section);
    } else {
        content = new QWidget(section);
        content->setObjectName(QStringLiteral("recListRows"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 20);
        column->setSpacing(0);
        for (int i = 0; i < now.episodes.size(); ++i) {
            const AudioBean &episode = now.episodes.at(i);
            EpisodeItemData data;
            data.episode = episode;
            data.style = EpisodeItemStyle::list;
            data.showMoreMenu = true;
            data.showPodcastIcon = true;
            data.showPodcastName = true;
            data.showDivider = true;
            data.showDeleteOption = false;
            data.showTimelineDate = false;
            data.isLast = false;
            // The mark is set while building because _bindRecRows runs only when the player
            // reports a change. It is not part of the compared value, so a new playing episode
            // does not rebuild the list.
            data.isPlaying = _player && _playingEpisodeId && episode.id == *_playingEpisodeId;
            const QPointer<HomeRecommendPage> self(this);
            // Only the position is captured; the episode is looked up when the row is tapped. The
            // index must be captured by value because the loop variable moves on.
            data.onTap = [self, i] {
                if (self)
                    self->_tapRecEpisode(i);
            };
            column->addWidget(new EpisodeItemWidget(std::move(data), content));
        }
    }
    _setSectionContent(section, content);
}

void HomeRecommendPage::_tapRecEpisode(int index) {
    // Works on its own copy, so a refresh of the view model during navigation cannot change the
    // list being read. The range check covers a tap on a row whose position the current list no
    // longer has.
    const QList<AudioBean> episodes = _recommendViewModel->tagEpisodeList;
    if (index < 0 || index >= episodes.size())
        return;
    const AudioBean episode = episodes.at(index);
    // Such an episode is opened directly and never starts a queue from this list.
    if (EpisodeNavigationUtils::opensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    const QString id = episode.id.value_or(QString());
    const auto *engine = dynamic_cast<const AudioPlayerService *>(AppUtils::instance().playerService);
    // An episode already in the queue is just opened, so the user's queue is not replaced. The
    // cast also gives null when there is no player service or it is of another type, and then
    // there is no queue to check.
    if (!engine || engine->findPlayTagInQueue(id) != -1) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    // A new queue of the whole list, from the first episode with this id.
    qsizetype start = 0;
    // The search goes by id, not by the tapped position, so duplicates resolve to the first: with
    // ids 7, 9, 7 a tap on the third row starts at index 0. The tapped episode is in the list, so
    // a match is always found.
    for (qsizetype i = 0; i < episodes.size(); ++i) {
        if (episodes.at(i).id.value_or(QString()) == id) {
            start = i;
            break;
        }
    }
    EpisodeNavigationUtils::navigateToEpisodeList(this, episodes, start);
}

// ---- channels and livestreams

void HomeRecommendPage::_channelTabContent() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    ChannelContentShown now;
    // A failure is shown even if a page is still held, and without either the section shows
    // loading. The banners are part of the compared value only in the last state, so a new banner
    // list rebuilds the page content but not the loading or error view.
    if (m->channelPageFailed)
        now.state = 0;
    else if (!m->selectedChannelPage)
        now.state = 1;
    else
        now = ChannelContentShown{2, m->selectedChannelPage, m->bannerList};
    if (!recommendBlockChanged(_channelShown, now))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_channelTabContent"));
    QWidget *content = nullptr;
    if (now.state == 0) {
        auto *error = new ChannelErrorView(
            kRecChannelPageFailed, [this] { startDetached(_recommendViewModel->reloadCheckedChannel()); }, section);
        error->setObjectName(QStringLiteral("channelTabError"));
        error->setMinimumHeight(360);
        content = error;
    } else if (now.state == 1) {
        auto *loading = new ChannelLoadingView(section);
        loading->setObjectName(QStringLiteral("channelTabLoading"));
        loading->setMinimumHeight(360);
        content = loading;
    } else {
        // Local copies, because now ends with this call while the callbacks below live as long as
        // the content does.
        const ChannelPageBean page = *now.page;
        const QPointer<HomeRecommendPage> self(this);
        ChannelPageContent::BannerBuilder banner;
        // Without banners the builder stays unset.
        if (!now.banners.isEmpty()) {
            banner = [self](int width, QWidget *parent) -> QWidget * {
                // The builder may run again after this method has returned, so it checks the page
                // and reads the current banner list instead of the one it was created with; null
                // means no banner.
                if (!self || self->_recommendViewModel->bannerList.isEmpty())
                    return nullptr;
                const QWidget *top = self->window();
                // Orientation comes from the window's shape, not the screen's: 1280 × 720 counts
                // as landscape, a square window does not.
                const bool landscape = top && top->width() > top->height();
                return new HomeBannerBox(
                    self->_recommendViewModel->bannerList, width, landscape, true,
                    [self](int position) {
                        if (self)
                            self->_recommendViewModel->jumpBannerPage(self, position);
                    },
                    parent);
            };
        }
        ChannelPageContentActions actions;
        const QString pageId = page.id;
        const QString pageName = page.name;
        // Hands the task back to the content instead of detaching it, so the caller can wait for
        // the navigation to end. The item is taken by value and moved on, which keeps it alive for
        // the task.
        actions.onItemTap = [self, pageId](ChannelItemBean item) -> QCoro::Task<> {
            return ChannelNavigationUtils::navigateToItem(self, std::move(item), pageId);
        };
        actions.onSectionTap = [self, pageId](const ChannelSectionPreviewBean &previewed) {
            if (self)
                ChannelNavigationUtils::openSection(self, pageId, previewed.categoryId);
        };
        actions.onFeaturedMore = [self, pageId, pageName] {
            if (self)
                ChannelNavigationUtils::openChannelList(self, pageId, pageName);
        };
        actions.onRetry = [self] {
            if (self)
                startDetached(self->_recommendViewModel->reloadCheckedChannel());
        };
        content = new ChannelPageContent(page, std::move(banner), std::move(actions), section);
    }
    _setSectionContent(section, content);
}

void HomeRecommendPage::_channelSection() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    if (!recommendBlockChanged(_channelsShown, m->channelHomeList))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_channelSection"));
    QWidget *content = nullptr;
    if (!m->channelHomeList.isEmpty()) {
        content = new QWidget(section);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const ChannelBean &channel : m->channelHomeList) {
            // Channels without items come back as null and are skipped, so they take up no space
            // in the column.
            if (QWidget *item = _buildChannelSectionItem(channel, content))
                column->addWidget(item);
        }
    }
    _setSectionContent(section, content);
}

QWidget *HomeRecommendPage::_buildChannelSectionItem(const ChannelBean &channel, QWidget *parent) {
    // A channel without items is left out, header and all.
    if (channel.items.isEmpty())
        return nullptr;
    auto *item = new QWidget(parent);
    item->setObjectName(QStringLiteral("channelSectionItem"));
    auto *column = new QVBoxLayout(item);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(15, 0, 15, 0);
    QLabel *title = recBlockTitle(channel.name, 16, item);
    title->setObjectName(QStringLiteral("channelSectionName"));
    header->addWidget(title, 1);
    auto *more = new RecommendTextLink(QStringLiteral("查看更多 >"), QStringLiteral("查看更多，") + channel.name,
                                       kRecLinkGrey, 13, item);
    more->setObjectName(QStringLiteral("channelSectionMore"));
    // The lambda holds a copy of the channel; a reference would dangle once the list in the view
    // model is replaced.
    connect(more, &QAbstractButton::clicked, this, [this, channel] { _openChannelPage(channel); });
    header->addWidget(more, 0, Qt::AlignVCenter);
    column->addLayout(header);
    auto *row = new RecommendHorizontalRow(150, 12, item);
    // Each card gets the channel's id as well, since opening an item needs to know the channel it
    // was tapped in.
    for (const ChannelItemBean &card : channel.items)
        row->addItem(_buildChannelItemCard(card, channel.id, row));
    column->addWidget(row);
    return item;
}

void HomeRecommendPage::_openChannelPage(const ChannelBean &channel) {
    // The id goes into the path as one encoded segment, so an id holding "/" or "?" still opens its own channel.
    ChannelNavigationUtils::openChannelList(this, channel.id, channel.name);
}

QWidget *HomeRecommendPage::_buildChannelItemCard(const ChannelItemBean &item, const QString &channelId,
                                                  QWidget *parent) {
    auto *card = new ChannelRecCard(item, parent);
    // onTap is a plain callback without a context object that would disconnect it when the page
    // goes away, so the page is held through a guarded pointer and checked on each tap.
    const QPointer<HomeRecommendPage> self(this);
    card->onTap = [self, item, channelId] {
        if (self)
            startDetached(ChannelNavigationUtils::navigateToItem(self, item, channelId));
    };
    return card;
}

void HomeRecommendPage::_livestreamSection() {
    const HomeRecommendViewModel *m = _recommendViewModel;
    if (!recommendBlockChanged(_livestreamsShown, m->livestreamList))
        return;
    QWidget *section = _sectionNamed(QStringLiteral("_livestreamSection"));
    QWidget *content = nullptr;
    // With no livestreams the heading goes too, and the section is left empty.
    if (!m->livestreamList.isEmpty()) {
        content = new QWidget(section);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(8);
        auto *header = new QHBoxLayout;
        header->setContentsMargins(15, 0, 15, 0);
        // The layout's default spacing would add to the explicit 6 pixels after the dot, so it is
        // switched off.
        header->setSpacing(0);
        header->addWidget(new LiveDot(content), 0, Qt::AlignVCenter);
        header->addSpacing(6);
        header->addWidget(recBlockTitle(QStringLiteral("直播频道"), 16, content), 1);
        auto *all = new RecommendTextLink(QStringLiteral("全部 >"), QStringLiteral("全部，直播频道"), kRecLinkGrey, 13,
                                          content);
        all->setObjectName(QStringLiteral("livestreamAll"));
        connect(all, &QAbstractButton::clicked, this,
                [this] { pushRecommendRoute(this, QStringLiteral("/livestream/list")); });
        header->addWidget(all, 0, Qt::AlignVCenter);
        column->addLayout(header);
        auto *row = new RecommendHorizontalRow(130, 12, content);
        row->setObjectName(QStringLiteral("livestreamRow"));
        for (const LivestreamBean &livestream : m->livestreamList)
            row->addItem(_buildLivestreamRecCard(livestream, row));
        column->addWidget(row);
    }
    _setSectionContent(section, content);
}

QWidget *HomeRecommendPage::_buildLivestreamRecCard(const LivestreamBean &livestream, QWidget *parent) {
    auto *card = new LivestreamRecCard(livestream, parent);
    // The id is copied because the bean belongs to the view model's list, which may be replaced
    // before the card is tapped.
    const std::optional<QString> id = livestream.id;
    connect(card, &QAbstractButton::clicked, this, [this, id] {
        // A livestream without an id is shown but opens nothing.
        if (id && !id->isEmpty())
            ChannelNavigationUtils::openLivestream(this, *id);
    });
    return card;
}
