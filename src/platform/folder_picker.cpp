#include "folder_picker.h"

#include <QCoroSignal>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ondrel::platform {

QCoro::Task<std::optional<QString>> DialogFolderPicker::pickDirectory(const QStringList &startCandidates)
{
    Q_EMIT answered(std::nullopt);                             // a request still open is cancelled
    auto pending = qCoro(this, &DialogFolderPicker::answered); // connected before the dialog opens
    Q_EMIT openRequested(startCandidates);
    co_return co_await std::move(pending);
}

bool DialogFolderPicker::platformThemeHasFolderDialog()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"windows"_s || platform == u"cocoa"_s;
}

void DialogFolderPicker::complete(const QUrl &folder)
{
    if (folder.isEmpty()) {
        Q_EMIT answered(std::nullopt);
        return;
    }
    completePath(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
}

void DialogFolderPicker::completePath(const QString &path)
{
    if (path.isEmpty()) {
        Q_EMIT answered(std::nullopt);
        return;
    }
    Q_EMIT answered(path.startsWith(u"content://"_s) ? path : QDir::toNativeSeparators(path));
}

void DialogFolderPicker::cancel() { Q_EMIT answered(std::nullopt); }

QCoro::Task<std::optional<QString>> ScriptedFolderPicker::pickDirectory(const QStringList &startCandidates)
{
    ++m_requests;
    m_lastStartCandidates = startCandidates;
    if (m_answers.empty())
        co_return std::nullopt;
    auto answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    co_return answer;
}

} // namespace ondrel::platform
