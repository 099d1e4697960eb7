#pragma once

#include <QString>
#include <QStringList>

#include <string>

// bench_page_ready --route-walk: the whole app started as the host starts it, over the sample server at baseUrl;
// its resident memory once the home shows, then after each of three walks that open and close every page of the
// route table once (or the routes of only, by their patterns, when it names any). Prints the figures and answers
// the process's exit code.
int runRouteWalk(const std::string &baseUrl, const QString &preferencesFile, const QStringList &only = {});
