#pragma once

#include "screens/storage_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace ondrel::platform {
class FolderPicker;
}
namespace ondrel::state {
class StorageController;
}
namespace ondrel::app {
class Router;
}

namespace ondrel::screens {

// The storage picker's rules: open a storage, add a folder, and forget storages in a
// selection mode entered by a long press. Lives as long as the screen; UI thread only.
class StoragePickerViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ondrel::screens::StorageListModel *storages READ storages CONSTANT)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
    Q_PROPERTY(bool canForget READ canForget NOTIFY selectionChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY storagesChanged)
public:
    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit StoragePickerViewModel(QObject *parent = nullptr);
    StoragePickerViewModel(state::StorageController &controller, app::Router &router, platform::FolderPicker &picker,
                           QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    StorageListModel *storages() { return &m_list; }
    bool selectionMode() const { return m_selectionMode; }
    bool canForget() const { return !m_selectedPaths.isEmpty(); }
    bool isEmpty() const { return m_list.rowCount() == 0; }
    const QSet<QString> &selectedPaths() const { return m_selectedPaths; }

    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void longPressRow(int row);
    Q_INVOKABLE void cancelSelection();
    Q_INVOKABLE void forgetSelected();
    Q_INVOKABLE void addFolder();

    void startSelect(const QString &path);
    void toggleSelect(const QString &path);
    QCoro::Task<> forgetSelectedAsync();
    QCoro::Task<> addFolderAsync();

Q_SIGNALS:
    void selectionChanged();
    void storagesChanged();
    // A transient notice; `messageKey` is a key of the message table.
    void notice(const QString &messageKey);

private:
    void bind(state::StorageController &controller, app::Router &router, platform::FolderPicker &picker);
    void setSelection(bool mode, QSet<QString> paths);

    // Set once, by the constructor that takes them or by classBegin().
    state::StorageController *m_controller = nullptr;
    app::Router *m_router = nullptr;
    platform::FolderPicker *m_picker = nullptr;
    StorageListModel m_list;
    bool m_selectionMode = false;
    QSet<QString> m_selectedPaths;
};

} // namespace ondrel::screens
