#pragma once

#include <QWidget>

class HandoutsViewModel;
class PageTitleBar;
class QLabel;

// The handouts page ("/program/handouts"): a heading and fixed text under the bar; it asks nothing of the
// server.
class HandoutsPage : public QWidget {
    Q_OBJECT
public:
    explicit HandoutsPage(QWidget *parent = nullptr);

    HandoutsViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *appBar() const { return _bar; }
    QLabel *heading() const { return _heading; }
    QLabel *body() const { return _body; }

private:
    HandoutsViewModel *_viewModel;
    PageTitleBar *_bar;
    QLabel *_heading;
    QLabel *_body;
};
