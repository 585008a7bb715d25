#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <optional>

namespace ondrel::platform {

// Asks the user for a folder. UI thread only.
class FolderPicker
{
public:
    virtual ~FolderPicker() = default;
    // An absolute local path, or nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickDirectory() = 0;
};

// A folder picker whose dialog lives in QML: pickDirectory() emits openRequested(), and
// the dialog answers with complete(url) or cancel(). A second request while one is open
// cancels the first.
class DialogFolderPicker final : public QObject, public FolderPicker
{
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> pickDirectory() override;

    Q_INVOKABLE void complete(const QUrl &folder);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void openRequested();
    void answered(std::optional<QString> path);
};

// Answers with queued results, for tests.
class ScriptedFolderPicker final : public FolderPicker
{
public:
    void push(std::optional<QString> answer) { m_answers.push_back(std::move(answer)); }
    int requests() const { return m_requests; }
    QCoro::Task<std::optional<QString>> pickDirectory() override;

private:
    std::vector<std::optional<QString>> m_answers;
    int m_requests = 0;
};

} // namespace ondrel::platform
