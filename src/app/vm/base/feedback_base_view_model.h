#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "json/json.h"

#include <optional>

class QWidget;

// What the two feedback forms share: the problem text, up to three picked pictures and the submission that
// checks the input and the sign-in, uploads the pictures one by one, adds the platform and the app version to
// the body and reports the outcome. A subclass says which fields the body gets and where it goes.
class FeedbackBaseViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 3;

    using QObject::QObject;

    // The problem description, bound to the page's text field.
    QString description;

    // Local paths of the picked pictures, newest first. While fewer than three are picked, an empty entry at the
    // end stands for the picker's add button.
    const QStringList &picPathList() const { return _picPathList; }
    // Resource ids of the pictures uploaded by the current submission.
    const QStringList &uploadedIds() const { return _uploadedIds; }
    // True while a submission runs: the pages disable their submit buttons, and commitFeedback does nothing.
    bool submitting() const { return _submitting; }
    // Something that leaving the form would lose: a description (blanks count) or a picked picture.
    bool hasUnsavedContent() const;

    // Puts the path first. Ignored when three pictures are already picked (there is no add slot) or the path is
    // empty.
    void addPicPathToList(const QString &path);
    void deletePic(const QString &path);

    // Submits the form; completes once the outcome has been shown. Success closes the page with true; anything
    // else keeps the form as it is. Returns at once while an earlier submission still runs.
    QCoro::Task<> commitFeedback(QWidget *context);

signals:
    void changed();

protected:
    // A new body holding the subclass's own fields.
    virtual qy::ordered_json buildSubmitParams() = 0;
    // Sends the body; the id of the record the server answers with, nothing when there is no answer. The page
    // and this view model may be gone once the request returns: touch neither after the await.
    virtual QCoro::Task<std::optional<QString>> submitFeedback(QWidget *context, qy::ordered_json body) = 0;

private:
    void _setSubmitting(bool submitting);

    QStringList _picPathList{QString()};
    QStringList _uploadedIds;
    bool _submitting = false;
};
