#pragma once

#include "bean/account_deletion_bean.h"
#include "utils/login_check_utils.h"
#include "widget/line_icons.h"

#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace AccountDeletionParts {
inline const QColor kRed(0xE5, 0x39, 0x35);
inline const QColor kDarkRed(0xB7, 0x1C, 0x1C);
inline const QColor kOrange(0xFB, 0x8C, 0x00);
inline const QColor kBlue(0x1E, 0x88, 0xE5);
inline const QColor kGreen(0x43, 0xA0, 0x47);
inline const QColor kGrey(0x75, 0x75, 0x75);
inline const QColor kInk(0x33, 0x33, 0x33);
inline const QColor kTrackGrey(0xEE, 0xEE, 0xEE);
inline constexpr int kGraceDays = 90;
inline constexpr int kInfoLabelWidth = 100;

// What the status card shows for a status: its symbol's colour, title and default description.
struct StatusLook {
    QColor colour;
    QString title;
    QString description;
};
StatusLook lookOf(AccountDeletionStatus status);

// "未知" for none, else the date as the service wrote it, yyyy-MM-dd.
QString formatDate(const std::optional<QDateTime> &dateTime);
// The pending bar's share: (90 - d) / 90 within 0 and 1, d the remaining days or 90 when absent.
double remainingShare(const std::optional<qint64> &remainingDays);

// A label in the given style: plain text, wrapping, in the colour.
QLabel *label(const QString &text, int pixelSize, const QColor &colour, bool bold, QWidget *parent = nullptr);
// A symbol of the line icons at the size, as a label without a node of its own.
QLabel *symbol(LineIcons::Shape shape, int size, const QColor &colour, QWidget *parent = nullptr);
// A rounded box tinted with the colour (a tenth of it over white), with a thin border of it.
QWidget *tintedBox(const QColor &colour, QWidget *parent = nullptr);
// A full-width button filled with the colour, white bold text.
QAbstractButton *filledButton(const QString &text, const QColor &colour, const QString &objectName,
                              QWidget *parent = nullptr);
// A one-line hidden field with a lock at its start, as the deletion page and its cancel dialog ask for it.
QLineEdit *passwordLine(const QString &objectName, const QString &hint, const QString &accessibleName,
                        QWidget *parent = nullptr);
// A labelled multi-line field, lines text lines high.
QPlainTextEdit *reasonField(const QString &objectName, const QString &hint, const QString &accessibleName, int lines,
                            QWidget *parent = nullptr);

// The status view of a request: the status card (with the pending bar), the information card and, for a pending
// request that may be cancelled, the cancel card whose button is named "cancelDeletionButton".
QWidget *statusView(const AccountDeletionRequestBean &request, QWidget *parent = nullptr);
} // namespace AccountDeletionParts

// The terms box: a square, red with a white tick when ticked, then its text; box and text are one control.
class TermsCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TermsCheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QRect textRect(int width) const;
};

// "最后确认": what a deletion request means, with "取消" and the red "确认删除", which closes it with true.
class FinalConfirmDialog : public AlertDialogCard {
    Q_OBJECT
public:
    explicit FinalConfirmDialog(QWidget *parent = nullptr);

    QAbstractButton *cancelButton() const { return _cancel; }
    QAbstractButton *confirmButton() const { return _confirm; }

private:
    QAbstractButton *_cancel;
    QAbstractButton *_confirm;
};

// "取消删除请求": a reason and the password of its own. "返回" closes it with nothing; "确认取消" with an empty
// password says "请输入密码" and stays, else closes it with {"password", "reason"}.
class CancelDeletionDialog : public AlertDialogCard {
    Q_OBJECT
public:
    explicit CancelDeletionDialog(QWidget *parent = nullptr);

    QPlainTextEdit *reasonField() const { return _reason; }
    QLineEdit *passwordField() const { return _password; }
    QAbstractButton *backButton() const { return _back; }
    QAbstractButton *confirmButton() const { return _confirm; }

private:
    void closeWith(const QVariant &result);

    QPlainTextEdit *_reason;
    QLineEdit *_password;
    QAbstractButton *_back;
    QAbstractButton *_confirm;
};
