#pragma once

// The pages bench_page_ready opens, one entry each. How to add a page: append one PageReadyEntry to the list in
// page_ready_entries.cpp with
//   - name: the figures' prefix ("home" gives home_ready_ms, home_baseline_ms, ...), unique, letters and '_';
//   - location and arguments, as a link pushes them through the router; or, for a page no route builds (a tab of
//     the home shell), build, which makes the page, and the bench pushes it on the page stack itself;
//   - signedIn: whether the sample account is signed in while the page opens (else a guest);
//   - firstData: the parts of what the page came for, each a function that, given the page, returns the widget
//     showing that part once the answer it needs is there, and null before; the page is ready when each part's
//     widget (or something inside it) has been painted after its answer came. Pictures need not have arrived;
//   - requests: the baseline, the same requests as the page sends them until then ("PATH?QUERY" exactly as the
//     server sees it, the query in the page's order), each with the one whose answer it waits for ("" for none):
//     the baseline sends the first ones at once and each other one when the answer it waits for has come. Run the
//     bench with --requests NAME to see what the page sends, and read the page to see what waits for what. A page
//     that asks the server nothing before it shows what it came for (a form) has none: it must then be ready within
//     one frame, and its ratio against a page of one line, pushed and painted the same way, is shown for reference.
#include "sample_catalogue.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PageReadyRequest {
    std::string target;     // "PATH?QUERY", a GET
    std::string after = ""; // the target whose answer it waits for; "" sends it at once
};

struct PageReadyPart {
    const char *what; // for the message when it never shows
    std::function<QWidget *(QWidget *page)> shownBy;
};

struct PageReadyChange {
    std::function<void(QWidget *page)> prepare; // once the page is opened; may be empty
    std::function<bool(QWidget *page)> settled; // the page shows what it showed before the change
    std::function<void(QWidget *page)> act;     // the change the time runs from
};

struct PageReadyEntry {
    std::string name;
    QString location;
    QVariant arguments;
    std::function<QWidget *()> build;
    bool signedIn = false;
    std::vector<PageReadyPart> firstData;
    std::vector<PageReadyRequest> requests;
    std::optional<PageReadyChange> change = std::nullopt;
};

// Every page the bench opens, over the sample catalogue the server serves.
std::vector<PageReadyEntry> pageReadyEntries(const SampleCatalogue &catalogue);

// The sample account signs in as the sign-in page signs a listener in: the request, then the session stored.
// Throws when it cannot.
void signSampleAccountIn(QWidget *context);

// Runs the deletions that closed widgets posted.
void settleDeletions();
// Lets the loop run for a while: replies, pictures and timers that were under way come in; then settleDeletions().
void runLoopFor(int ms);
