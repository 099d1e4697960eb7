// The list-end widgets drawn for looking at them: the load footer's five statuses in Chinese and in English (at a
// list's width and at a narrow one, where the text wraps under its icon), the scroll-end loader's indicator rows,
// and a list in the pull control's states (pulled at the top, refreshing, pulled past the end, loading).
//
//   bench_list_footer --gallery DIR   writes footer-zh.png, footer-en.png, indicator-rows.png and pull-states.png
//
// It measures nothing: each widget is drawn once.
#include "cw/custom_classic_footer.h"
#include "cw/pull_to_refresh.h"
#include "cw/web_scroll_refresher.h"
#include "generated/localization_scope.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {
constexpr int kWide = 420;
constexpr int kNarrow = 130;
// Height of the strip above each picture that holds its caption.
constexpr int kCaption = 22;
constexpr LoadStatus kStatuses[] = {LoadStatus::idle, LoadStatus::canLoad, LoadStatus::loading, LoadStatus::noMore,
                                    LoadStatus::failed};

// Pictures stacked under one another, each under its caption, on white.
QImage stack(const QList<QPair<QString, QImage>> &pictures) {
    // A first pass finds the size of the sheet, since the image must exist before anything is
    // painted on it. Two pictures of 420x40 need 2 * (22 + 40 + 8) = 140 in height, which gives a
    // sheet of 436x148.
    int width = 0;
    int height = 0;
    for (const auto &[caption, picture] : pictures) {
        width = std::max(width, picture.width());
        height += kCaption + picture.height() + 8;
    }
    QImage sheet(width + 16, height + 8, QImage::Format_ARGB32);
    // Light grey rather than white, so that the edges of the white windows can be seen.
    sheet.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&sheet);
    int y = 4;
    // Advances by the same amounts as the first pass; the two must be changed together, or the
    // last pictures are cut off.
    for (const auto &[caption, picture] : pictures) {
        painter.setPen(QColor(0x33, 0x33, 0x33));
        painter.drawText(QRect(8, y, width, kCaption), Qt::AlignLeft | Qt::AlignVCenter, caption);
        y += kCaption;
        painter.drawImage(8, y, picture);
        y += picture.height() + 8;
    }
    return sheet;
}

// A white window under the given locale holding one widget at the given width; drawn once laid out and shown.
QImage drawn(QWidget *widget, int width, const QString &language = QString()) {
    QWidget window;
    // Installed before the widget joins the window. Without a language the window gets no scope of
    // its own.
    if (!language.isEmpty())
        LocalizationScope::install(&window, AppLocale(language));
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout makes the widget a child of the window, which is a local: the widget is deleted
    // on return. Callers must pass one made with new and not touch it afterwards.
    column->addWidget(widget);
    // The width is fixed first because the height depends on it: text that wraps at 130 px needs
    // more lines than at 420. Once the events of showing have run, adjustSize() fits the height to
    // the content, and a second pass lets that resize take effect before the grab.
    window.setFixedWidth(width);
    window.show();
    QCoreApplication::processEvents();
    window.adjustSize();
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

QImage footerSheet(const QString &language) {
    QList<QPair<QString, QImage>> pictures;
    for (int width : {kWide, kNarrow}) {
        for (LoadStatus status : kStatuses) {
            // A new footer for each picture, since drawn() destroys the one it is given. The sheet
            // holds ten: the five statuses wide, then the five narrow.
            auto *footer = new CustomClassicFooter;
            footer->setStatus(status);
            pictures << qMakePair(QStringLiteral("%1, %2 px").arg(toString(status)).arg(width),
                                  drawn(footer, width, language));
        }
    }
    return stack(pictures);
}

QImage indicatorSheet() {
    // One picture of the sheet: set changes only what differs from the common fields below, and
    // loading tells whether the bar is moved to its end.
    struct Row {
        const char *caption;
        std::function<void(WebScrollRefresher::Fields &)> set;
        bool loading;
    };
    const Row rows[] = {
        {"loading", [](WebScrollRefresher::Fields &f) { f.rowSections = {10}; }, true},
        {"empty: \"暂无数据\"", [](WebScrollRefresher::Fields &f) { f.rowSections = {0}; }, false},
        {"end of the list: \"到底了\"",
         [](WebScrollRefresher::Fields &f) {
             f.rowSections = {10};
             f.hasMore = false;
         },
         false},
    };
    QList<QPair<QString, QImage>> pictures;
    for (const Row &row : rows) {
        // A scroll bar at its end, so that the row can be put into its loading state as a list would.
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        // Deleted inside drawn(), while bar, which its fields point to, lives until the end of
        // this pass of the loop.
        auto *refresher = new WebScrollRefresher;
        WebScrollRefresher::Fields fields;
        // Loads nothing: the row needs only a callback to call, not data.
        fields.onLoadMore = [] {};
        fields.enableLoadMore = true;
        fields.hasMore = true;
        fields.noMoreText = QStringLiteral("到底了");
        fields.emptyText = QStringLiteral("暂无数据");
        fields.scrollController = &bar;
        fields.showIndicator = true;
        // Runs after the common values so that it can override them, and before setFields() so
        // that the refresher gets the result.
        row.set(fields);
        refresher->setFields(fields);
        // Moved only after setFields(), because before that the refresher hasn't been given the
        // bar and couldn't notice the change. 100 is the end of the range set above.
        if (row.loading)
            bar.setValue(100);
        pictures << qMakePair(QString::fromUtf8(row.caption), drawn(refresher, kWide));
    }
    return stack(pictures);
}

// A list of rows with the pull control and the footer, 420 x 300, in Chinese.
struct PulledList {
    QWidget window;
    // Belongs to the window, which deletes it; the struct frees nothing itself.
    QScrollArea *area;
    PullToRefresh *pull;

    PulledList() {
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        window.resize(kWide, 300);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 0, 16, 0);
        column->setSpacing(0);
        // 20 rows of 48 px make 960 px in a window 300 high, so there is a real distance to scroll
        // and the top and the end are different places.
        for (int i = 1; i <= 20; ++i) {
            auto *row = new QLabel(QStringLiteral("第%1期 · 海岛夜话").arg(i));
            row->setFixedHeight(48);
            column->addWidget(row);
        }
        area->setWidget(content);
        layout->addWidget(area);
        pull = new PullToRefresh(area);
        pull->setFooter(new CustomClassicFooter);
        // Neither callback does anything or reports back, so no outcome is set until pullSheet()
        // calls finishLoad() itself.
        pull->setOnRefresh([] {});
        pull->setOnLoad([] {});
        // Shown and laid out here, so that the scroll bar has its range by the time pullSheet()
        // asks for its maximum.
        window.show();
        QCoreApplication::processEvents();
    }
    // Turns the wheel over the middle of the list by travel, in Qt's wheel units where 120 is one
    // usual notch. Positive turns go towards the top, negative ones towards the end. The event is
    // delivered directly, and what it posts is handled before returning, so a shot can follow at
    // once.
    void turn(int travel) {
        QWidget *target = area->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, travel), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }
    QImage shot() { return window.grab().toImage(); }
};

// Each block builds its own list, so that the pull left by one state can't carry over into the
// next.
QImage pullSheet() {
    QList<QPair<QString, QImage>> pictures;
    {
        PulledList list;
        // The list starts at its top, so upward turns have nothing left to scroll and add to the
        // pull: 120 + 60 = 180, short of 240. The next 60 makes up the 240.
        list.turn(120);
        list.turn(60);
        pictures << qMakePair(QStringLiteral("pulled down 180 of 240"), list.shot());
        list.turn(60);
        pictures << qMakePair(QStringLiteral("refreshing"), list.shot());
    }
    {
        PulledList list;
        // At the end first: from anywhere else the downward turns would scroll the rows. Then 120
        // is half the travel and the second turn completes 240.
        list.area->verticalScrollBar()->setValue(list.area->verticalScrollBar()->maximum());
        list.turn(-120);
        pictures << qMakePair(QStringLiteral("pulled up 120: idle"), list.shot());
        list.turn(-120);
        pictures << qMakePair(QStringLiteral("pulled up 240: can load"), list.shot());
        list.pull->setOnLoad(nullptr);
    }
    {
        PulledList list;
        list.area->setFocus();
        // Sent straight to the scroll area, so this load is started by the keyboard with no wheel
        // travel before it.
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(list.area, &end);
        QCoreApplication::processEvents();
        pictures << qMakePair(QStringLiteral("loading (End)"), list.shot());
        // Ends the load that the key began; the events are run so that the next shot shows the
        // outcome and not the loading state.
        list.pull->finishLoad(LoadStatus::noMore);
        QCoreApplication::processEvents();
        pictures << qMakePair(QStringLiteral("outcome: no more"), list.shot());
    }
    return stack(pictures);
}

// Writes one sheet, its format taken from the suffix of the name. The path goes to standard output
// on success and to standard error on failure, and the result tells main which it was.
bool save(const QImage &image, const QDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QString folder;
    for (int i = 1; i < argc; ++i) {
        // The name must be followed by a folder: a lone --gallery at the end leaves folder empty
        // and leads to the usage message and exit code 2. If it is given twice, the last one
        // counts.
        if (std::strcmp(argv[i], "--gallery") == 0 && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: %s --gallery DIR\n", argv[0]);
        return 2;
    }
    QDir dir(folder);
    // Creates the folder with any missing parents, and also succeeds when it is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(folder));
        return 1;
    }
    bool ok = save(footerSheet(QStringLiteral("zh")), dir, QStringLiteral("footer-zh.png"));
    // save() stands to the left of && so that it is called even after an earlier failure: every
    // sheet that can be written is, and one failure is enough for exit code 1.
    ok = save(footerSheet(QStringLiteral("en")), dir, QStringLiteral("footer-en.png")) && ok;
    ok = save(indicatorSheet(), dir, QStringLiteral("indicator-rows.png")) && ok;
    ok = save(pullSheet(), dir, QStringLiteral("pull-states.png")) && ok;
    return ok ? 0 : 1;
}
