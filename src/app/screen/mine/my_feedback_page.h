#pragma once

#include <QCoroTask>
#include <QWidget>

class FeedbackImageWidget;
class FeedbackTypeChips;
class LeaveGuard;
class MyFeedbackViewModel;
class QAbstractButton;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The app feedback form ("/mine/feedback"): one of six types, a required description and up to three
// screenshots, with the submit button and the customer-service address (a tap copies it) always in view under
// the form. A sent feedback closes the form with true. Leaving with unsaved content asks first (back button, Esc,
// the system's back) and keeps the typed text on the clipboard; a guest is offered the feedback choice over the
// form, which stays and refuses to send until they have signed in.
class MyFeedbackPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 15;
    static inline const QString kHelpLine = QStringLiteral("如需进一步帮助，请联系客服：");

    explicit MyFeedbackPage(QWidget *parent = nullptr);
    ~MyFeedbackPage() override;

    MyFeedbackViewModel *viewModel() const { return _viewModel; }
    QToolButton *backButton() const { return _back; }
    FeedbackTypeChips *typeChips() const { return _typeChips; }
    QPlainTextEdit *questionInput() const { return _input; }
    FeedbackImageWidget *pictureGrid() const { return _pictures; }
    QPushButton *commitButton() const { return _commit; }
    QAbstractButton *serviceEmailButton() const { return _email; }

    bool _hasUnsavedContent() const;
    // True when the page may close: nothing unsaved, or the person confirmed leaving.
    QCoro::Task<bool> _handleBackPressed();
    // The back action of the button, Esc and the system's back: the guard, then the close it allows.
    void requestBack();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildColumn();
    QWidget *buildFooter();
    void render();
    void checkSignIn();

    MyFeedbackViewModel *_viewModel;
    LeaveGuard *_leaveGuard = nullptr;
    QToolButton *_back = nullptr;
    FeedbackTypeChips *_typeChips = nullptr;
    QPlainTextEdit *_input = nullptr;
    FeedbackImageWidget *_pictures = nullptr;
    QPushButton *_commit = nullptr;
    QAbstractButton *_email = nullptr;
    bool _shownOnce = false;
};
