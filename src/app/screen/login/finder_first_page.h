#pragma once

#include <QWidget>

class FinderFirstViewModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The first step of password recovery ("/login/finderFirst"), over the island picture: the account name, a red
// line while the last lookup found no account for it, and "下一步", which opens the second step when the account
// exists.
class FinderFirstPage : public QWidget {
    Q_OBJECT
public:
    explicit FinderFirstPage(QWidget *parent = nullptr);
    ~FinderFirstPage() override;

    FinderFirstViewModel *viewModel() const { return _viewModel; }
    QToolButton *closeButton() const { return _close; }
    QLineEdit *accountField() const { return _account; }
    // The red rule and its text, shown while the name has no account.
    QWidget *notRegisteredLine() const { return _notRegistered; }
    QPushButton *nextButton() const { return _next; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildContent();
    void render();

    FinderFirstViewModel *_viewModel;
    QToolButton *_close = nullptr;
    QLineEdit *_account = nullptr;
    QWidget *_notRegistered = nullptr;
    QPushButton *_next = nullptr;
};
