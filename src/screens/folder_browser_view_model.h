#pragma once

#include "screens/folder_entry_list_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace ondrel::screens {

// The application's own folder dialog: where it stands, what it lists and which folder OPEN
// takes. The choosing rule: the subfolder the user selected explicitly (a click, or the arrow
// keys) since the current folder was entered; else the current folder itself. Entering a
// folder (double-click, Enter, a place, the path field, up) clears the selection, so a row that
// merely sits first or was selected in the previous folder is never taken.
//
// Listings and the usual places are read on worker threads (a folder may sit on a slow disk);
// while one is read, `loading` is true and the folder already counts as entered. Only the
// newest request applies its result. UI thread only; lives as long as its dialog.
class FolderBrowserViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY currentPathChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(QString chosenPath READ chosenPath NOTIFY selectionChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
    Q_PROPERTY(ondrel::screens::FolderEntryListModel *folders READ folders CONSTANT)
    Q_PROPERTY(ondrel::screens::FolderEntryListModel *places READ places CONSTANT)
public:
    explicit FolderBrowserViewModel(QObject *parent = nullptr);

    // The current folder with the platform's separators; empty before start().
    QString currentPath() const;
    bool canGoUp() const;
    // The explicitly selected subfolder's row, or -1.
    int selectedRow() const { return m_selectedRow; }
    // The folder OPEN takes, with the platform's separators (the choosing rule above).
    QString chosenPath() const;
    bool loading() const { return m_loading; }
    // A message key when the last request failed ("folderDialogNoSuchFolder",
    // "folderDialogCannotRead"), else empty.
    QString errorKey() const { return m_errorKey; }
    FolderEntryListModel *folders() { return &m_folders; }
    FolderEntryListModel *places() { return &m_places; }

    // Opens in the first existing of `startCandidates` (folderPickerStartCandidates), with no
    // selection, and reads the usual places.
    Q_INVOKABLE void start(const QStringList &startCandidates);
    // An explicit selection of a subfolder; -1 (or a row out of range) clears it.
    Q_INVOKABLE void selectRow(int row);
    // Enters the subfolder of `row` (double-click, Enter).
    Q_INVOKABLE void enterRow(int row);
    // Enters the usual place of `row`.
    Q_INVOKABLE void enterPlace(int row);
    // Enters the parent folder.
    Q_INVOKABLE void goUp();
    // Enters a typed path: absolute, "~" for the home folder, or relative to the current
    // folder. One that is no folder sets "folderDialogNoSuchFolder" and changes nothing else.
    Q_INVOKABLE void enterTypedPath(const QString &text);
    // The folder OPEN takes (chosenPath()); empty while nothing is shown yet.
    Q_INVOKABLE QString accept() const { return chosenPath(); }

    // The path a typed text means, relative to `current`; empty for a blank text.
    static QString resolveTypedPath(const QString &text, const QString &current);

    // Ends when the newest request has applied its result (for tests).
    QCoro::Task<> settled();

Q_SIGNALS:
    void currentPathChanged();
    void selectionChanged();
    void loadingChanged();
    void errorKeyChanged();

private:
    enum class Origin { Entered, Typed };
    QCoro::Task<> navigate(QString path, Origin origin);
    QCoro::Task<> startAsync(QStringList candidates);
    QCoro::Task<> loadPlaces();
    // Makes `path` the current folder: empty list, no selection, no error.
    void enter(const QString &path);
    void setSelectedRow(int row);
    void setLoading(bool loading);
    void setErrorKey(const QString &key);

    QString m_current; // '/' separators
    int m_selectedRow = -1;
    bool m_loading = false;
    QString m_errorKey;
    quint64 m_serial = 0; // of the newest navigation
    FolderEntryListModel m_folders;
    FolderEntryListModel m_places;
};

} // namespace ondrel::screens
