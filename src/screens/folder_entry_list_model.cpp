/*
 * Offers folder entries to QML as a flat model. data() turns an entry's kind into a text and a
 * message key, roleNames() gives the names delegates read them by, and setEntries() swaps the
 * whole list within a model reset.
 */
#include "folder_entry_list_model.h"

using namespace Qt::StringLiterals;

namespace ondrel::screens {
namespace {

using Kind = platform::FolderEntry::Kind;

QString kindName(Kind kind)
{
    // Without a default label, the compiler can warn when a new kind is not handled here.
    switch (kind) {
    case Kind::Folder:
        return u"folder"_s;
    case Kind::Home:
        return u"home"_s;
    case Kind::Music:
        return u"music"_s;
    case Kind::Root:
        return u"root"_s;
    case Kind::Drive:
        return u"drive"_s;
    }
    return {};
}

QString labelKey(Kind kind)
{
    switch (kind) {
    case Kind::Home:
        return u"folderDialogHome"_s;
    case Kind::Music:
        return u"folderDialogMusic"_s;
    case Kind::Root:
        return u"folderDialogComputer"_s;
    case Kind::Folder:
    case Kind::Drive:
        break;
    }
    return {};
}

} // namespace

int FolderEntryListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderEntryListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, rows past the end and indexes of another model before at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const platform::FolderEntry &e = m_entries.at(index.row());
    switch (Role(role)) {
    case Role::Name:
        return e.name;
    case Role::Path:
        return e.path;
    case Role::Kind:
        return kindName(e.kind);
    case Role::LabelKey:
        return labelKey(e.kind);
    }
    return {};
}

QHash<int, QByteArray> FolderEntryListModel::roleNames() const
{
    return {{int(Role::Name), "name"},
            {int(Role::Path), "path"},
            {int(Role::Kind), "kind"},
            {int(Role::LabelKey), "labelKey"}};
}

void FolderEntryListModel::setEntries(const QList<platform::FolderEntry> &entries)
{
    // An equal list causes no reset, so views keep their delegates and scroll position.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

} // namespace ondrel::screens
