#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

// Whether the listener is signed in, and, for feedback, the choice a guest is offered instead: sign in, or
// write to customer service by e-mail.
class LoginCheckUtils {
public:
    static LoginCheckUtils &instance();

    // Signed in means a non-empty stored token; whether it is still valid is not asked.
    bool isUserLoggedIn() const;
    // True when signed in. Otherwise shows the feedback-choice dialog over the context and answers false at
    // once, without waiting for the dialog.
    bool checkLoginForFeedback(QWidget *context);

    // The customer-service address the e-mail dialog shows and copies.
    static QString serviceEmailAddress();
    // Puts the address on the clipboard and toasts "邮箱地址已复制到剪贴板"; a clipboard that refuses is logged.
    static void copyServiceEmailAddress();

private:
    LoginCheckUtils() = default;
};

// A modal alert card: a title, content and a row of text buttons at its end.
class AlertDialogCard : public QWidget {
    Q_OBJECT
public:
    explicit AlertDialogCard(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Content goes here, top to bottom.
    QVBoxLayout *content() const { return _content; }
    QAbstractButton *addAction(const QString &text, const QString &objectName);
    // Pops this dialog off its router when it is on top.
    void closeSelf();

private:
    QVBoxLayout *_content;
    QHBoxLayout *_actions;
};

// "反馈方式选择": sign in, or feedback by e-mail.
class FeedbackChoiceDialog : public AlertDialogCard {
    Q_OBJECT
public:
    explicit FeedbackChoiceDialog(QWidget *parent = nullptr);
};

// "邮件反馈": the customer-service address in a box that copies it when tapped.
class EmailFeedbackDialog : public AlertDialogCard {
    Q_OBJECT
public:
    explicit EmailFeedbackDialog(QWidget *parent = nullptr);

    QAbstractButton *addressBox() const { return _addressBox; }

private:
    QAbstractButton *_addressBox;
};
