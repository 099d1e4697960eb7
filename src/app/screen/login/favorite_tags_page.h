#pragma once

#include <QImage>
#include <QWidget>

class FavoriteTagsViewModel;
class GradientTagChips;
class QPushButton;

// The first onboarding page after a registration ("/login/favoriteTags"): the hot tags as chips to choose any
// number of, "下一步" that sends the choice and goes on, "跳过" that goes on without it, and back to the
// registration.
class FavoriteTagsPage : public QWidget {
    Q_OBJECT
public:
    explicit FavoriteTagsPage(QWidget *parent = nullptr);
    ~FavoriteTagsPage() override;

    FavoriteTagsViewModel *viewModel() const { return _viewModel; }
    GradientTagChips *tagChips() const { return _chips; }
    QPushButton *skipButton() const { return _skip; }
    QPushButton *nextButton() const { return _next; }
    // The tags of the answer are drawn as chips (none before the answer, nor after an empty or failed one).
    bool showsTags() const;

    static const QColor chipText; // #9C9BA4

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    FavoriteTagsViewModel *_viewModel;
    GradientTagChips *_chips = nullptr;
    QPushButton *_skip = nullptr;
    QPushButton *_next = nullptr;
    bool _shownOnce = false;
    QImage _background; // drawn for the current size
};
