/*
 * Shows a scrolling column of questions whose answers fold in and out. A click on a question only
 * hands its row index to the view model; the model's changed signal then runs render(), which
 * copies the open state onto the question's arrow and the answer's visibility. The row builder
 * appends to _heads and _answers in step, so one index names the same row in both lists, in the
 * click handler and in the model.
 */
#include "screen/mine/question_page.h"

#include "generated/l10n.h"
#include "utils/intl_utils.h"
#include "vm/mine/question_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/content_max_width.h"
#include "widget/page_title_bar.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kArrow = 16;
constexpr int kSidePadding = 16;
constexpr int kQuestionMaxListWidth = 880;
const QColor kQuestionText(0x22, 0x22, 0x22);
const QColor kAnswerText(0x66, 0x66, 0x66);
const QColor kQuestionDivider(0xEE, 0xEE, 0xEE);

const QString kQuestion = QStringLiteral("视音频下载后怎么查看文件?");
const QString kAnswer = QStringLiteral(
    "1.如是存储在手机中，查看路径：我的文件-sdcard0/设备存储-DCIM-Camera。2.如是存储在存储卡上的，查看路径：我的文件-"
    "extSdcard/SD card-DCIM-Camera。注：手机视频文件也可以在我的文件中新建一个文件夹。存储位置改变方式是照相机-【齿轮】"
    "图标-向上滑动屏幕-存储器-手机/存储卡。第三方视频软件下载视频存储位置，建议您尝试：我的文件-查找该视频软件文件夹-"
    "查找下载的视频。如需更改下载视频的存储位置，建议您在该软件设置中查找是否有更改缓存路径选项。");
} // namespace

QuestionHeadButton::QuestionHeadButton(const QString &question, QWidget *parent) : QAbstractButton(parent) {
    makeAccessibleLeafButton(this);
    setText(question);
    setAccessibleName(question);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = this->font();
    font.setPixelSize(15);
    font.setBold(true);
    setFont(font);
    // Gives assistive tools a closed state from the start, matching the initial _expanded, until
    // the first render() sets the real one.
    setAccessibleExpanded(this, false);
}

// Keeps the flag, the accessible state and the picture in step: the arrow is chosen from _expanded
// while painting, so without update() the old one could stay on screen.
void QuestionHeadButton::setExpanded(bool expanded) {
    _expanded = expanded;
    setAccessibleExpanded(this, expanded);
    update();
}

QString QuestionHeadButton::arrowAsset() const {
    return _expanded ? QStringLiteral(":/images/mine/ic_arrow_up.webp")
                     : QStringLiteral(":/images/mine/ic_arrow_right.webp");
}

// The three paddings stand left of the text, between text and arrow, and right of the arrow: 16 +
// 3 * 16 = 64 px beside the text, so a question 200 px wide asks for 264.
QSize QuestionHeadButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + kArrow + 3 * kSidePadding, 52};
}

// Leaves the text out, so a long question can shrink and be elided instead of forcing the list
// wider than the window.
QSize QuestionHeadButton::minimumSizeHint() const {
    return {kArrow + 3 * kSidePadding, 52};
}

void QuestionHeadButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 16));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    // Stops 16 px short of the arrow: in a row 360 px wide the text runs from 16 to 312 and the
    // arrow from 328 to 344.
    const QRect textArea = rect().adjusted(kSidePadding, 0, -(2 * kSidePadding + kArrow), 0);
    painter.setFont(font());
    painter.setPen(kQuestionText);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
    const QImage arrow = AssetImage::sharedPicture(arrowAsset(), QSize(kArrow, kArrow) * 3);
    painter.drawImage(QRectF(width() - kSidePadding - kArrow, (height() - kArrow) / 2.0, kArrow, kArrow), arrow);
}

QuestionPage::QuestionPage(QWidget *parent) : QWidget(parent), _viewModel(new QuestionViewModel(this)) {
    setObjectName(QStringLiteral("QuestionPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    auto *bar = new PageTitleBar(IntlUtils::localizations()->mineQuestionStr(), nullptr, this);
    bar->setObjectName(QStringLiteral("questionAppBar"));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("questionList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < kRowCount; ++i)
        column->addWidget(questionItemWidget(i));
    column->addStretch(1);
    // On a wide window the questions keep a readable width, centred.
    scroll->setWidget(new ContentMaxWidth(kQuestionMaxListWidth, list));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    connect(_viewModel, &QuestionViewModel::changed, this, &QuestionPage::render);
    render();
}

// Must be called once per row in rising order from 0: it appends to the two lists, while the click
// handler keeps the index it was given, and these have to agree.
QWidget *QuestionPage::questionItemWidget(int index) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("questionRow%1").arg(index));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *head = new QuestionHeadButton(kQuestion, row);
    connect(head, &QAbstractButton::clicked, this, [this, index] { _viewModel->addIndexToList(index); });
    layout->addWidget(head);
    auto *answer = makePlainLabel(kAnswer, row);
    answer->setWordWrap(true);
    answer->setContentsMargins(kSidePadding, 0, kSidePadding, 14);
    QFont font = answer->font();
    font.setPixelSize(14);
    answer->setFont(font);
    QPalette palette = answer->palette();
    palette.setColor(QPalette::WindowText, kAnswerText);
    answer->setPalette(palette);
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(answer);
    // Belongs to the row and not to the answer, so the line stays when the answer is hidden.
    auto *divider = new QWidget(row);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, kQuestionDivider);
    divider->setPalette(line);
    layout->addWidget(divider);
    _heads << head;
    _answers << answer;
    return row;
}

// A hidden answer takes no space in its row's layout, so the rows below move up when it closes.
void QuestionPage::render() {
    for (int i = 0; i < _heads.size(); ++i) {
        const bool open = _viewModel->isExpanded(i);
        _heads[i]->setExpanded(open);
        _answers[i]->setVisible(open);
    }
}
