#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>

namespace ondrel::screens {

// How many rows of a long list are built: a first page, more when the view nears its end,
// and enough to show a focused row. Pure arithmetic; the list models apply it.
struct PagedListState
{
    static constexpr int kFirstPage = 15;
    static constexpr int kPageStep = 60;
    static constexpr double kLoadMoreDistance = 240; // logical pixels below the viewport

    int visibleCount = kFirstPage;

    int builtCount(int itemCount) const { return std::min(visibleCount, itemCount); }

    // Another page when rows remain unbuilt; returns whether the count grew.
    bool loadMore(int itemCount)
    {
        if (builtCount(itemCount) >= itemCount)
            return false;
        visibleCount = std::min(itemCount, visibleCount + kPageStep);
        return true;
    }
    // A new scroll position: loads more when at most kLoadMoreDistance remains below it.
    bool onScrolled(double offset, double maxOffset, int itemCount)
    {
        return std::max(0.0, maxOffset - offset) <= kLoadMoreDistance && loadMore(itemCount);
    }
    // A focused index not built yet becomes the last built row.
    bool extendTo(int index, int itemCount)
    {
        if (index < 0 || index < builtCount(itemCount))
            return false;
        visibleCount = std::min(itemCount, index + 1);
        return true;
    }
    // Another list: back to the first page. The same list with fewer items: no more than them.
    void onItemsChanged(bool otherList, int itemCount)
    {
        if (otherList)
            visibleCount = kFirstPage;
        else if (itemCount < visibleCount)
            visibleCount = itemCount;
    }
};

// The built prefix of a list of records with unique ids, kept in step with a model:
// every change of the items, the page or a record becomes row inserts, removes and
// dataChanged, never a reset. Ids that appear in both lists keep their rows when their order
// agrees; a reordered record is removed and inserted again.
template <typename T>
class PagedRows
{
public:
    // The model's protected row notifications.
    struct Notify
    {
        std::function<void(int first, int last)> beginInsert, beginRemove;
        std::function<void()> endInsert, endRemove;
        std::function<void(int row)> changed;
    };

    using IdOf = qint64 (*)(const T &);

    explicit PagedRows(IdOf idOf) : m_idOf(idOf) {}

    const QList<T> &items() const { return m_items; }
    const QList<T> &rows() const { return m_rows; } // the built prefix
    int rowCount() const { return int(m_rows.size()); }
    const PagedListState &page() const { return m_page; }

    // Rows inserted among the built ones grow the page, so an edit of the same list never
    // pushes a shown row out.
    void setItems(QList<T> next, bool otherList, const Notify &n)
    {
        const int inserted = applyDiff(next, n);
        if (otherList)
            m_page.visibleCount = PagedListState::kFirstPage;
        else
            m_page.visibleCount += inserted;
        m_page.onItemsChanged(false, int(next.size()));
        // A list that shrank and grows again shows at least a first page.
        m_page.visibleCount = std::max(m_page.visibleCount, PagedListState::kFirstPage);
        m_items = std::move(next);
        fitRows(n);
    }
    bool onScrolled(double offset, double maxOffset, const Notify &n)
    {
        return m_page.onScrolled(offset, maxOffset, int(m_items.size())) && fitRows(n);
    }
    bool loadMore(const Notify &n) { return m_page.loadMore(int(m_items.size())) && fitRows(n); }
    bool extendTo(int index, const Notify &n) { return m_page.extendTo(index, int(m_items.size())) && fitRows(n); }

private:
    // Returns the number of rows inserted among the built ones.
    int applyDiff(const QList<T> &next, const Notify &n)
    {
        int insertedRows = 0;
        const QList<T> &old = m_items;
        QHash<qint64, qsizetype> oldAt, nextAt;
        oldAt.reserve(old.size());
        nextAt.reserve(next.size());
        for (qsizetype k = 0; k < old.size(); ++k)
            oldAt.insert(m_idOf(old[k]), k);
        for (qsizetype k = 0; k < next.size(); ++k)
            nextAt.insert(m_idOf(next[k]), k);

        // The list being edited is next[0, j) followed by old[i, end); its built rows are the
        // first m_rows.size() of it. Only edits among built rows are shown to the view.
        qsizetype i = 0, j = 0;
        while (i < old.size() || j < next.size()) {
            const int row = int(j);
            const bool built = row < m_rows.size();
            if (i < old.size() && j < next.size() && m_idOf(old[i]) == m_idOf(next[j])) {
                if (built && !(m_rows[row] == next[j])) {
                    m_rows[row] = next[j];
                    n.changed(row);
                }
                ++i, ++j;
                continue;
            }
            bool remove = false;
            if (i < old.size()) {
                const auto a = nextAt.constFind(m_idOf(old[i]));
                remove = a == nextAt.cend() || *a < j || j >= next.size();
                if (!remove) {
                    const auto b = oldAt.constFind(m_idOf(next[j]));
                    // Both still come later in the other list: a move, shown as remove + insert.
                    remove = b != oldAt.cend() && *b >= i;
                }
            }
            if (remove) {
                if (built) {
                    n.beginRemove(row, row);
                    m_rows.removeAt(row);
                    n.endRemove();
                }
                ++i;
            } else {
                if (built) {
                    n.beginInsert(row, row);
                    m_rows.insert(row, next[j]);
                    n.endInsert();
                    ++insertedRows;
                }
                ++j;
            }
        }
        return insertedRows;
    }

    // Builds or drops rows at the end until the page is built.
    bool fitRows(const Notify &n)
    {
        const int target = m_page.builtCount(int(m_items.size()));
        const int have = int(m_rows.size());
        if (have > target) {
            n.beginRemove(target, have - 1);
            m_rows.remove(target, have - target);
            n.endRemove();
        } else if (have < target) {
            n.beginInsert(have, target - 1);
            m_rows.append(m_items.mid(have, target - have));
            n.endInsert();
        }
        return have != target;
    }

    IdOf m_idOf;
    QList<T> m_items;
    QList<T> m_rows;
    PagedListState m_page;
};

} // namespace ondrel::screens
