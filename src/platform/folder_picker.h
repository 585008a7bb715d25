#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <optional>

namespace ondrel::platform {

// Asks the user for a folder. UI thread only.
class FolderPicker
{
public:
    virtual ~FolderPicker() = default;
    // An absolute local path, or nullopt when the user cancels. The dialog opens in the
    // first of `startCandidates` that exists (folderPickerStartCandidates).
    virtual QCoro::Task<std::optional<QString>> pickDirectory(const QStringList &startCandidates) = 0;
};

// A folder picker whose dialog lives in QML: pickDirectory() emits openRequested(), and
// the dialog answers with complete(url) / completePath(path) or cancel(). A second request
// while one is open cancels the first.
class DialogFolderPicker final : public QObject, public FolderPicker
{
    Q_OBJECT
    // Whether the platform theme shows its own native folder dialog (Windows, macOS), which
    // QtQuick.Dialogs' FolderDialog then opens; elsewhere QML shows the application's own.
    Q_PROPERTY(bool platformDialog READ platformDialog CONSTANT)
public:
    QCoro::Task<std::optional<QString>> pickDirectory(const QStringList &startCandidates) override;

    // Decided at run time from the windowing platform in use.
    static bool platformThemeHasFolderDialog();
    bool platformDialog() const { return platformThemeHasFolderDialog(); }

    Q_INVOKABLE void complete(const QUrl &folder);
    Q_INVOKABLE void completePath(const QString &path);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void openRequested(const QStringList &startCandidates);
    void answered(std::optional<QString> path);
};

// Answers with queued results, for tests.
class ScriptedFolderPicker final : public FolderPicker
{
public:
    void push(std::optional<QString> answer) { m_answers.push_back(std::move(answer)); }
    int requests() const { return m_requests; }
    const QStringList &lastStartCandidates() const { return m_lastStartCandidates; }
    QCoro::Task<std::optional<QString>> pickDirectory(const QStringList &startCandidates) override;

private:
    std::vector<std::optional<QString>> m_answers;
    int m_requests = 0;
    QStringList m_lastStartCandidates;
};

} // namespace ondrel::platform
