#pragma once

#include "bean/recomend_hot_tag_bean.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QVariant>
#include <QWidget>

class GradientTagChips;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class RecommendTagsViewModel;

// The sheet in which the listener picks one interest tag for the recommend tab. It is opened with the map
// {"id": the chosen id, "data": the tags loaded so far (a QList<RecommendHotTagBean>), "SkipCount": the index of
// the last page of tags loaded}; entries of another type are ignored and the caller's list is copied. It asks
// nothing when it opens: further pages of 10 load when the tag area is scrolled to its very end, or by
// themselves while the tags do not fill the area (a tall window) and more may exist. "选好了" (only while an id is
// selected) closes it with {"id", "data": its own list, "SkipCount": its page index}; "关闭", Esc or a press
// beside it close it with nothing.
class RecommendTagsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopRadius = 10;
    static constexpr int kBackgroundHeight = 290;
    static constexpr int kBottomBarHeight = 75;
    static constexpr int kMaxSheetWidth = 640;
    static const QColor background; // RGB F7F9FF

    explicit RecommendTagsDialog(const QVariant &arguments, QWidget *parent = nullptr);
    ~RecommendTagsDialog() override;

    // Shows a sheet over the context's window and completes with what it closed with (an invalid QVariant for
    // nothing, also without a navigator to show it on).
    static QCoro::Task<QVariant> open(QWidget *context, QVariantMap arguments);
    // The tags of a result or argument map's "data", when it holds a tag list.
    static std::optional<QList<RecommendHotTagBean>> tagsOf(const QVariant &data);

    RecommendTagsViewModel *viewModel() const { return _viewModel; }
    GradientTagChips *chips() const { return _chips; }
    QScrollArea *tagArea() const { return _scroll; }
    QAbstractButton *closeButton() const { return _close; }
    QPushButton *confirmButton() const { return _confirm; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The sheet's height follows the window, not its wrapping texts.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _applyArguments(const QVariant &arguments);
    void _render();
    void _onScroll(int value);
    void _scheduleFill();
    void _fillIfShort();
    bool _closeWith(const QVariant &result);

    RecommendTagsViewModel *_viewModel;
    QScrollArea *_scroll = nullptr;
    GradientTagChips *_chips = nullptr;
    QAbstractButton *_close = nullptr;
    QLabel *_title = nullptr;
    QLabel *_tips = nullptr;
    QPushButton *_confirm = nullptr;
    QImage _backdrop;
    bool _fillScheduled = false;
};
