#pragma once

#include <QList>
#include <QWidget>

class FavoriteLivestreamRow;
class LivestreamListViewModel;
class PullToRefresh;
class QLabel;
class QScrollArea;
class QStackedWidget;

// "/livestream/list": the service's first 20 livestreams under "直播频道", with pull-to-refresh. The rows stay on
// screen while a reload runs, and a reload that fails while rows are shown keeps them without an error. A row
// opens its livestream's page.
class LivestreamListPage : public QWidget {
    Q_OBJECT
public:
    explicit LivestreamListPage(QWidget *parent = nullptr);

    LivestreamListViewModel *viewModel() const { return _vm; }
    // What the body shows now.
    enum class Body { loading, error, empty, rows };
    Body body() const;
    QList<FavoriteLivestreamRow *> rows() const { return _rows; }
    QScrollArea *list() const { return _list; }
    PullToRefresh *pullToRefresh() const { return _pull; }

private:
    void _render();
    void _rebuildRows();
    void _onRowTapped(const QString &id);

    LivestreamListViewModel *_vm;
    QStackedWidget *_body = nullptr;
    QWidget *_errorView = nullptr;
    QWidget *_emptyView = nullptr;
    QWidget *_loadingView = nullptr;
    QScrollArea *_list = nullptr;
    QWidget *_rowsBox = nullptr;
    PullToRefresh *_pull = nullptr;
    QList<FavoriteLivestreamRow *> _rows;
    bool _loadStarted = false;
};
