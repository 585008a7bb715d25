#pragma once

#include "platform/folder_listing.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace ondrel::screens {

// Folders as rows of the folder dialog: the subfolders of the current folder, or the usual
// places. `kind` is "folder", "home", "music", "root" or "drive"; `labelKey` is the message
// key that names a home, music or root place (empty for the rest, which show `name`).
class FolderEntryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the folder dialog's view-model")
public:
    enum class Role { Name = Qt::UserRole + 1, Path, Kind, LabelKey };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<platform::FolderEntry> &entries() const { return m_entries; }
    // A new folder's listing replaces the whole list.
    void setEntries(const QList<platform::FolderEntry> &entries);

private:
    QList<platform::FolderEntry> m_entries;
};

} // namespace ondrel::screens
