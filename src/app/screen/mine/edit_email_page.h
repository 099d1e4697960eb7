#pragma once

#include <QWidget>

class EditEmailViewModel;
class PageTitleBar;
class QAbstractButton;
class QLineEdit;
class QPushButton;

// The e-mail change ("/mine/editEmail"): the new address, the code mailed to it with the send-code control, and
// "下一步", which hands both to the server as typed and closes the page when the server accepts them.
class EditEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit EditEmailPage(QWidget *parent = nullptr);
    ~EditEmailPage() override;

    static constexpr int kNextHeight = 45;
    // "下一步" is as wide as the window less this.
    static constexpr int kNextInset = 50;

    EditEmailViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *titleBar() const { return _bar; }
    QLineEdit *emailField() const { return _email; }
    QLineEdit *codeField() const { return _code; }
    QAbstractButton *sendCodeButton() const { return _sendCode; }
    QPushButton *nextButton() const { return _next; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildContent();
    void render();

    EditEmailViewModel *_viewModel;
    PageTitleBar *_bar = nullptr;
    QLineEdit *_email = nullptr;
    QLineEdit *_code = nullptr;
    QAbstractButton *_sendCode = nullptr;
    QPushButton *_next = nullptr;
};
