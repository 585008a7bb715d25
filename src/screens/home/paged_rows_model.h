#pragma once

#include "screens/home/paged_list_state.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <utility>

namespace ondrel::screens {

// What the home screen's paged list models share: the built page of records with an `id`,
// row signals by id, and the selection and focus flags of the rows. The roles are the
// subclass's. UI thread only.
template <typename Item>
class PagedRowsModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows.rowCount(); }
    int totalCount() const { return int(m_rows.items().size()); }
    const PagedListState &page() const { return m_rows.page(); }

protected:
    using QAbstractListModel::QAbstractListModel;

    static qint64 idOf(const Item &item) { return item.id; }

    typename PagedRows<Item>::Notify notify()
    {
        return {
            [this](int first, int last) { this->beginInsertRows({}, first, last); },
            [this](int first, int last) { this->beginRemoveRows({}, first, last); },
            [this] { this->endInsertRows(); },
            [this] { this->endRemoveRows(); },
            [this](int row) { Q_EMIT this->dataChanged(this->index(row), this->index(row)); },
        };
    }

    // True when the total count changed. The focus is a row index: when the record that held
    // it moved to another row (rows inserted or removed above it, another list), both rows are
    // signalled, so that a view never keeps the mark on the row that moved away.
    bool replaceItems(QList<Item> items, bool otherList, int focusedRole)
    {
        const int before = totalCount();
        const qint64 focusedId = m_focused >= 0 && m_focused < m_rows.rowCount() ? idOf(m_rows.rows()[m_focused]) : -1;
        m_rows.setItems(std::move(items), otherList, notify());
        if (m_focused >= 0) {
            const int moved = builtRowOf(focusedId);
            if (moved != m_focused) {
                for (int row : {moved, m_focused}) {
                    if (row >= 0 && row < m_rows.rowCount())
                        Q_EMIT this->dataChanged(this->index(row), this->index(row), {focusedRole});
                }
            }
        }
        return before != totalCount();
    }

    // The built row of the record with `id`; -1 when none.
    int builtRowOf(qint64 id) const
    {
        const QList<Item> &rows = m_rows.rows();
        for (int row = 0; row < rows.size(); ++row) {
            if (idOf(rows[row]) == id)
                return row;
        }
        return -1;
    }

    void rowsChanged(const QSet<qint64> &ids, const QList<int> &roles)
    {
        if (ids.isEmpty())
            return;
        const QList<Item> &rows = m_rows.rows();
        for (int row = 0; row < rows.size(); ++row) {
            if (ids.contains(rows[row].id))
                Q_EMIT this->dataChanged(this->index(row), this->index(row), roles);
        }
    }

    void allRowsChanged(const QList<int> &roles)
    {
        if (m_rows.rowCount() > 0)
            Q_EMIT this->dataChanged(this->index(0), this->index(m_rows.rowCount() - 1), roles);
    }

    // Signals only the rows whose selection flips, and every row when the mode changes.
    void applySelection(bool selectionMode, const QList<qint64> &selectedIds, int selectedRole, int selectionModeRole)
    {
        QSet<qint64> next(selectedIds.cbegin(), selectedIds.cend());
        const QSet<qint64> flipped = (next - m_selected) + (m_selected - next);
        m_selected = std::move(next);
        rowsChanged(flipped, {selectedRole});
        if (selectionMode != m_selectionMode) {
            m_selectionMode = selectionMode;
            allRowsChanged({selectionModeRole});
        }
    }

    // `buildUpTo`: a newly focused row not built yet is built first (with the rows above it).
    void applyFocusedIndex(int index, int focusedRole, bool buildUpTo)
    {
        if (index == m_focused)
            return;
        const int previous = std::exchange(m_focused, index);
        if (buildUpTo)
            m_rows.extendTo(index, notify());
        for (int row : {previous, index}) {
            if (row >= 0 && row < m_rows.rowCount())
                Q_EMIT this->dataChanged(this->index(row), this->index(row), {focusedRole});
        }
    }

    PagedRows<Item> m_rows{&PagedRowsModel::idOf};
    bool m_selectionMode = false;
    QSet<qint64> m_selected;
    int m_focused = -1;
};

} // namespace ondrel::screens
