/*
 * Takes a category's title and id from the page's arguments and loads its albums for a paged list.
 * fetchPage builds the query, queryAlbumListAsync runs it and rewords errors, and the albums or
 * the error go back through the PageRequest. readArguments has to run before the first page,
 * because the query sends categoryId.
 */
#include "vm/program/collection_rec_view_model.h"

#include "repository/home_repository.h"
#include "utils/log_utils.h"

#include <exception>
#include <stdexcept>

CollectionRecViewModel::CollectionRecViewModel(QObject *parent) : QObject(parent) {}

void CollectionRecViewModel::readArguments(const QVariantMap &arguments) {
    if (arguments.isEmpty())
        return;
    const QVariant name = arguments.value(QStringLiteral("podcastName"));
    // An empty title is accepted here, whereas an empty id below leaves the earlier categoryId in
    // place.
    if (name.typeId() == QMetaType::QString)
        categoryName = name.toString();
    const QVariant id = arguments.value(QStringLiteral("podcastId"));
    if (id.typeId() == QMetaType::QString && !id.toString().isEmpty())
        categoryId = id.toString();
    emit changed();
}

QCoro::Task<QList<AlbumBean>> CollectionRecViewModel::queryAlbumListAsync(qy::ordered_json query) {
    std::exception_ptr failure;
    try {
        HomeRepository repository;
        QCoro::Task<QList<AlbumBean>> asking = repository.queryAlbumByCategoryListData(std::move(query));
        co_return co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever was raised leaves as a std::runtime_error, so callers can rely on its text but no
    // longer on its original type.
    throw std::runtime_error((QStringLiteral("加载失败: ") + LogUtils::errorText(failure)).toStdString());
}

QCoro::Task<> CollectionRecViewModel::fetchPage(PageRequest<AlbumBean> request) {
    qy::ordered_json query = qy::ordered_json::object();
    query["CategoryId"] = categoryId.toStdString();
    // The key counts pages from 0: key 0 skips nothing, key 2 skips 20 albums and asks for the
    // next ten.
    query["SkipCount"] = request.key * kPageSize;
    query["MaxResultCount"] = kPageSize;
    QList<AlbumBean> albums;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<AlbumBean>> asking = queryAlbumListAsync(std::move(query));
        albums = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have closed, or a refresh replaced this request: then nothing of it may be touched.
    if (!request.isCurrent())
        co_return;
    if (failure) {
        LogUtils::log(QStringLiteral("CollectionRec page %1: %2").arg(request.key).arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(albums), kPageSize);
}
