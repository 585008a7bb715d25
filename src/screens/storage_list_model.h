#pragma once

#include "models/storage_info.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace ondrel::screens {

// The storages of the registry as rows of the picker, with the row's mark in selection mode.
class StorageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the picker's view-model")
public:
    enum class Role { Name = Qt::UserRole + 1, Path, Marked };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<models::StorageInfo> &storages() const { return m_storages; }
    void setStorages(const QList<models::StorageInfo> &storages);
    void setMarked(const QSet<QString> &paths);

private:
    QList<models::StorageInfo> m_storages;
    QSet<QString> m_marked;
};

} // namespace ondrel::screens
