/*
 * Serves the storages as rows and looks up each row's mark by its path in a separate set. A new
 * storage list resets the whole model, whereas new marks touch only the rows they change.
 */
#include "storage_list_model.h"

namespace ondrel::screens {

int StorageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_storages.size());
}

QVariant StorageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const models::StorageInfo &s = m_storages.at(index.row());
    switch (Role(role)) {
    case Role::Name:
        return s.name;
    case Role::Path:
        return s.path;
    case Role::Marked:
        return m_marked.contains(s.path);
    }
    return {};
}

QHash<int, QByteArray> StorageListModel::roleNames() const
{
    return {{int(Role::Name), "name"}, {int(Role::Path), "path"}, {int(Role::Marked), "marked"}};
}

void StorageListModel::setStorages(const QList<models::StorageInfo> &storages)
{
    if (storages == m_storages)
        return;
    // The registry holds a handful of folders: a reset is cheap and keeps this simple.
    beginResetModel();
    m_storages = storages;
    endResetModel();
}

// Marks are matched by path; a path without a row has no effect until a storage with it is listed.
void StorageListModel::setMarked(const QSet<QString> &paths)
{
    const QSet<QString> before = std::exchange(m_marked, paths);
    for (int row = 0; row < m_storages.size(); ++row) {
        const QString &p = m_storages.at(row).path;
        // Going from {"/a"} to {"/a", "/b"} signals only the row of "/b", since "/a" is in both
        // sets.
        if (before.contains(p) != m_marked.contains(p))
            Q_EMIT dataChanged(index(row), index(row), {int(Role::Marked)});
    }
}

} // namespace ondrel::screens
