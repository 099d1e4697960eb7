#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QuestionViewModel;

// The question line of a FAQ row: the question on one bold line cut with an ellipsis and the 16 px arrow (up while
// open, right while closed), read as one button with its expanded state.
class QuestionHeadButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuestionHeadButton(const QString &question, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return _expanded; }
    // The arrow picture shown now.
    QString arrowAsset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _expanded = false;
};

// The FAQ page ("/mine/question"): five rows of a question and its answer, the first open. The list is fixed, so
// the page offers no pull to refresh.
class QuestionPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowCount = 5;

    explicit QuestionPage(QWidget *parent = nullptr);

    QuestionViewModel *viewModel() const { return _viewModel; }
    QList<QuestionHeadButton *> heads() const { return _heads; }
    QList<QLabel *> answers() const { return _answers; }

private:
    QWidget *questionItemWidget(int index);
    void render();

    QuestionViewModel *_viewModel;
    QList<QuestionHeadButton *> _heads;
    QList<QLabel *> _answers;
};
