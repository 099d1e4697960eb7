#pragma once

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

class FeedbackImageWidget;
class FeedbackTypeChips;
class LeaveGuard;
class PodcastFeedbackViewModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The podcast feedback form ("/podcast/feedback"): feedback about a podcast, or a testimony about it, with a
// description and up to three screenshots. The subject comes from the argument "EpisodeId". Leaving with unsaved
// content asks first (back button, Esc, the system's back); a guest is offered the feedback choice when the page
// opens and may still look at the form, whose submission then asks to sign in.
class PodcastFeedbackPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 56;
    static constexpr int kSideMargin = 15;
    static constexpr int kIconSide = 16;

    explicit PodcastFeedbackPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~PodcastFeedbackPage() override;

    PodcastFeedbackViewModel *viewModel() const { return _viewModel; }
    QToolButton *backButton() const { return _back; }
    FeedbackTypeChips *typeChips() const { return _typeChips; }
    QPlainTextEdit *questionInput() const { return _input; }
    FeedbackImageWidget *pictureGrid() const { return _pictures; }
    QPushButton *commitButton() const { return _commit; }
    QLabel *podcastNameLabel() const { return _podcastName; }
    QWidget *podcastIconView() const { return _podcastIcon; }

    bool _hasUnsavedContent() const;
    // True when the page may close: nothing unsaved, or the person confirmed leaving.
    QCoro::Task<bool> _handleBackPressed();
    // The back action of the button, Esc and the system's back: the guard, then the close it allows.
    void requestBack();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildBar();
    QWidget *buildColumn();
    void render();
    void fitInputHeight();
    void checkSignIn();

    QVariantMap _arguments;
    PodcastFeedbackViewModel *_viewModel;
    QToolButton *_back = nullptr;
    QWidget *_podcastIcon = nullptr;
    QLabel *_podcastName = nullptr;
    FeedbackTypeChips *_typeChips = nullptr;
    QPlainTextEdit *_input = nullptr;
    FeedbackImageWidget *_pictures = nullptr;
    QPushButton *_commit = nullptr;
    LeaveGuard *_leaveGuard = nullptr;
    bool _shownOnce = false;
};
