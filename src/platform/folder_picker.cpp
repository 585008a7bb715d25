#include "folder_picker.h"

#include <QCoroSignal>
#include <QDir>
#include <QUrl>

namespace ondrel::platform {

QCoro::Task<std::optional<QString>> DialogFolderPicker::pickDirectory()
{
    Q_EMIT answered(std::nullopt);                             // a request still open is cancelled
    auto pending = qCoro(this, &DialogFolderPicker::answered); // connected before the dialog opens
    Q_EMIT openRequested();
    co_return co_await std::move(pending);
}

void DialogFolderPicker::complete(const QUrl &folder)
{
    if (folder.isEmpty()) {
        Q_EMIT answered(std::nullopt);
        return;
    }
    const QString path = folder.isLocalFile() ? QDir::toNativeSeparators(folder.toLocalFile()) : folder.toString();
    Q_EMIT answered(path);
}

void DialogFolderPicker::cancel() { Q_EMIT answered(std::nullopt); }

QCoro::Task<std::optional<QString>> ScriptedFolderPicker::pickDirectory()
{
    ++m_requests;
    if (m_answers.empty())
        co_return std::nullopt;
    auto answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    co_return answer;
}

} // namespace ondrel::platform
