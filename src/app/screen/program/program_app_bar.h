#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// The bar of the small program pages: a back button ("返回", pops the page), the title centred and bold over the
// whole bar, and the page's actions at the right.
class ProgramAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit ProgramAppBar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Places an action at the right end, after those added before.
    void addAction(QWidget *action);
    // Places the actions again, after one was shown, hidden or resized.
    void updateActions() { _place(); }

    QToolButton *backButton() const { return _back; }
    QLabel *titleLabel() const { return _title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QToolButton *_back;
    QLabel *_title;
    QWidget *_actions;
};
