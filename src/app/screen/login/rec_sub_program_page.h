#pragma once

#include "bean/podcast_bean.h"

#include <QImage>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QPushButton;
class RecSubProgramViewModel;

// The second onboarding page ("/login/recSubProgram"): the server's top podcasts as square white cards, each with
// its logo, name and subscribe toggle, in as many columns as keep a card near 180 px (two at least); "进入首页" and
// "跳过" replace the whole stack with the home, back returns to the favourite tags.
class RecSubProgramPage : public QWidget {
    Q_OBJECT
public:
    explicit RecSubProgramPage(QWidget *parent = nullptr);
    ~RecSubProgramPage() override;

    RecSubProgramViewModel *viewModel() const { return _viewModel; }
    QPushButton *skipButton() const { return _skip; }
    QPushButton *homeButton() const { return _home; }
    // The toggle of each card, in the order of the podcasts.
    QList<QAbstractButton *> subscribeToggles() const;
    // How many cards are drawn: the podcasts of the answer, once it came.
    int cardCount() const;
    int columnCount() const;

    static constexpr int kCellTarget = 180;
    static constexpr int kMinimumColumns = 2;
    static constexpr int kCellSpacing = 12;
    // The columns for a grid of that inner width.
    static int columnsForWidth(int width);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    RecSubProgramViewModel *_viewModel;
    QWidget *_grid = nullptr;
    QPushButton *_skip = nullptr;
    QPushButton *_home = nullptr;
    QList<PodcastBean> _shown;
    bool _shownOnce = false;
    QImage _background; // drawn for the current width
};
