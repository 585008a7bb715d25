/*
 * Moves a folder dialog from folder to folder, keeping the current path, selected row, loading
 * flag and error key in step. Entering a row, a place or the parent switches the path first and
 * fills the list once a worker thread has read it; a typed path switches only after the reading
 * proves it a folder. start() and the navigation share m_serial, so an answer that is no longer
 * the newest is dropped. The places load beside this, without a serial.
 */
#include "folder_browser_view_model.h"

#include "platform/folder_listing.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

FolderBrowserViewModel::FolderBrowserViewModel(QObject *parent) : QObject(parent), m_folders(this), m_places(this) {}

QString FolderBrowserViewModel::currentPath() const { return QDir::toNativeSeparators(m_current); }

bool FolderBrowserViewModel::canGoUp() const { return !m_current.isEmpty() && !QDir(m_current).isRoot(); }

QString FolderBrowserViewModel::chosenPath() const
{
    // enter() empties the list before it resets the selection; a reader called in between has a
    // row past the end and gets the current folder.
    if (m_selectedRow >= 0 && m_selectedRow < m_folders.entries().size())
        return QDir::toNativeSeparators(m_folders.entries().at(m_selectedRow).path);
    return currentPath();
}

// With current "/data", "a/../b" gives "/data/b". Only "~" alone or before a slash means the home
// folder; "~x" counts as relative and gives "/data/~x".
QString FolderBrowserViewModel::resolveTypedPath(const QString &text, const QString &current)
{
    QString path = QDir::fromNativeSeparators(text.trimmed());
    if (path.isEmpty())
        return {};
    if (path == u"~"_s || path.startsWith(u"~/"_s))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = current + u'/' + path;
    return QDir::cleanPath(path);
}

void FolderBrowserViewModel::start(const QStringList &startCandidates) { startAsync(startCandidates); }

void FolderBrowserViewModel::selectRow(int row) { setSelectedRow(row >= 0 && row < m_folders.rowCount() ? row : -1); }

void FolderBrowserViewModel::enterRow(int row)
{
    if (row < 0 || row >= m_folders.rowCount())
        return;
    navigate(m_folders.entries().at(row).path, Origin::Entered);
}

void FolderBrowserViewModel::enterPlace(int row)
{
    if (row < 0 || row >= m_places.rowCount())
        return;
    navigate(m_places.entries().at(row).path, Origin::Entered);
}

void FolderBrowserViewModel::goUp()
{
    if (!canGoUp())
        return;
    // path() works on the text alone: "/a/b" gives "/a", with no disk access on the UI thread.
    navigate(QFileInfo(m_current).path(), Origin::Entered);
}

void FolderBrowserViewModel::enterTypedPath(const QString &text)
{
    const QString path = resolveTypedPath(text, m_current);
    if (path.isEmpty())
        return;
    navigate(path, Origin::Typed);
}

// A superseded request leaves m_loading on, so the loop waits through to the newest one. `self` is
// checked before the flag is read, as the object may go away during the wait. The places are not
// waited for.
QCoro::Task<> FolderBrowserViewModel::settled()
{
    QPointer<FolderBrowserViewModel> self(this);
    while (self && self->m_loading) {
        auto changed = qCoro(this, &FolderBrowserViewModel::loadingChanged);
        co_await std::move(changed);
    }
}

// The new path and the empty list are in place before selectionChanged goes out, so chosenPath()
// already gives the new folder to its listeners.
void FolderBrowserViewModel::enter(const QString &path)
{
    const bool changed = path != m_current;
    m_current = path;
    m_folders.setEntries({});
    setSelectedRow(-1);
    setErrorKey({});
    if (changed)
        Q_EMIT currentPathChanged();
    Q_EMIT selectionChanged(); // the chosen path follows the current folder
}

QCoro::Task<> FolderBrowserViewModel::navigate(QString path, Origin origin)
{
    const quint64 serial = ++m_serial;
    // An entered folder counts at once (OPEN takes it even before its list is read); a typed
    // one only once it is found to be a folder.
    if (origin == Origin::Entered)
        enter(path);
    setLoading(true);
    QPointer<FolderBrowserViewModel> self(this);
    // The lambda copies the path and leaves `this` out, so the worker thread has no access to the
    // view-model.
    auto list = [path] { return platform::listSubfolders(path); };
    QFuture<platform::FolderListing> reading = QtConcurrent::run(list);
    const platform::FolderListing listing = co_await reading;
    // `self` comes first, since a destroyed object has no m_serial to compare. With requests 5 and
    // 6 under way, the answer to 5 stops here and leaves loading on for 6.
    if (!self || serial != m_serial)
        co_return;
    setLoading(false);
    // After a failure an entered folder stays current with an empty list, while a typed one leaves
    // path, list and selection as they were.
    if (!listing.isFolder) {
        setErrorKey(origin == Origin::Typed ? u"folderDialogNoSuchFolder"_s : u"folderDialogCannotRead"_s);
        co_return;
    }
    if (origin == Origin::Typed)
        enter(listing.path);
    // Must follow enter(), which clears both the list and the error.
    m_folders.setEntries(listing.subfolders);
    setErrorKey(listing.readable ? QString() : u"folderDialogCannotRead"_s);
}

QCoro::Task<> FolderBrowserViewModel::startAsync(QStringList candidates)
{
    const quint64 serial = ++m_serial;
    // Drops the state of an earlier run, so chosenPath() is empty until the first existing folder
    // is known.
    enter({});
    setLoading(true);
    loadPlaces();
    QPointer<FolderBrowserViewModel> self(this);
    auto list = [candidates] { return platform::listFirstExistingFolder(candidates); };
    QFuture<platform::FolderListing> reading = QtConcurrent::run(list);
    const platform::FolderListing listing = co_await reading;
    if (!self || serial != m_serial)
        co_return;
    setLoading(false);
    enter(listing.path);
    m_folders.setEntries(listing.subfolders);
    if (!listing.readable)
        setErrorKey(u"folderDialogCannotRead"_s);
}

QCoro::Task<> FolderBrowserViewModel::loadPlaces()
{
    QPointer<FolderBrowserViewModel> self(this);
    auto read = [] { return platform::usualPlaces(); };
    QFuture<QList<platform::FolderEntry>> reading = QtConcurrent::run(read);
    const QList<platform::FolderEntry> places = co_await reading;
    if (self)
        m_places.setEntries(places);
}

void FolderBrowserViewModel::setSelectedRow(int row)
{
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    Q_EMIT selectionChanged();
}

void FolderBrowserViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void FolderBrowserViewModel::setErrorKey(const QString &key)
{
    if (key == m_errorKey)
        return;
    m_errorKey = key;
    Q_EMIT errorKeyChanged();
}

} // namespace ondrel::screens
