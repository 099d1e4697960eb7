#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SearchBar;
class SearchMainViewModel;

// The search home ("/search/main"): the search field, a shortcut to the category tab, the server's hot tags and
// the listener's search history. A submitted keyword, a history entry or a hot tag's name opens the episode and
// album search; coming back from it reloads the history. "取消" (or Esc) closes the page without a result, the
// category shortcut closes it with true.
class SearchMainPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchMainPage(QWidget *parent = nullptr);
    ~SearchMainPage() override;

    SearchMainViewModel *viewModel() const { return _viewModel; }
    SearchBar *searchBar() const { return _searchBar; }
    QAbstractButton *categoryShortcut() const { return _categoryShortcut; }
    // The chips and the history rows' buttons shown now, in order.
    QList<QAbstractButton *> hotTagChips() const;
    QList<QAbstractButton *> historyButtons() const;
    QList<QAbstractButton *> historyDeleteButtons() const;
    QScrollArea *content() const { return _scroll; }
    // True while the results page opened from here is on screen.
    bool isOpeningResults() const { return _isOpeningResults; }
    // The page shows rows of its own: hot tags and history entries, both drawn.
    bool hasShownData() const { return !_chips.isEmpty() && !_historyButtons.isEmpty(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_buildCategoryShortcut();
    void _render();
    void _renderTags();
    void _renderHistory();
    QCoro::Task<> _openSearchResults(QString keyword);
    void _close(const QVariant &result);

    SearchMainViewModel *_viewModel;
    bool _isOpeningResults = false;
    SearchBar *_searchBar = nullptr;
    QScrollArea *_scroll = nullptr;
    QAbstractButton *_categoryShortcut = nullptr;
    QWidget *_tagBox = nullptr;
    QWidget *_historyBox = nullptr;
    QVBoxLayout *_historyColumn = nullptr;
    QList<QAbstractButton *> _chips;
    QList<QAbstractButton *> _historyButtons;
    QList<QAbstractButton *> _historyDeleteButtons;
    QList<QString> _shownTagNames;
};
