#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A password field with its eye button at the right: while the text is hidden the field shows bullets and the
// button an open eye ("显示密码"); while it shows, a crossed-out eye ("隐藏密码"). At most 20 characters, with no
// counter. The button only asks (eyeClicked); which way the text is shown is the page's to say (setTextHidden).
class PasswordField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20;

    explicit PasswordField(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _field; }
    QToolButton *eyeButton() const { return _eye; }

    void setTextHidden(bool hidden);
    bool isTextHidden() const { return _hidden; }

signals:
    void eyeClicked();

private:
    QLineEdit *_field;
    QToolButton *_eye;
    bool _hidden = false;
};
