#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QLineEdit;
class TextEditingController;

// What differs between the search pages' bars.
struct SearchBarOptions {
    // The field's accessible name; none when empty.
    QString fieldLabel;
    // A search button after the clear button (accessible "搜索").
    bool searchButton = false;
    // The clear button's accessible name, and whether it also carries it as a tooltip.
    QString clearLabel = QStringLiteral("清除");
    bool clearTooltip = true;
    // The accessible name of the "取消" text button.
    QString cancelLabel = QStringLiteral("取消");
};

// The bar at the top of the search pages, as wide as the page: a rounded field with the search picture, the text
// field bound to the page's text (hint "搜索相关内容", Enter submits), a clear button and, where asked, a search
// button; then the text button "取消". Typing does nothing by itself; the page acts on the signals.
class SearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 56;
    static constexpr int kFieldHeight = 36;

    SearchBar(TextEditingController *text, const SearchBarOptions &options, QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    QAbstractButton *clearButton() const { return _clear; }
    QAbstractButton *searchButton() const { return _search; }
    QAbstractButton *cancelButton() const { return _cancel; }

signals:
    void submitted();
    void clearClicked();
    void searchClicked();
    void cancelClicked();

private:
    QFrame *_pill;
    QLineEdit *_field;
    QAbstractButton *_clear;
    QAbstractButton *_search = nullptr;
    QAbstractButton *_cancel;
};
