/*
 * Connects the storage picker's taps to the storage registry, the folder dialog and the router.
 * Storages flow one way: the controller's state fills the list model, and actions here ask the
 * controller for changes instead of editing the list. Selection is local state and passes through
 * setSelection(), which keeps the list's marks in step. The coroutines hold a QPointer to the
 * view-model, because the screen may be gone when a wait ends.
 */
#include "storage_picker_view_model.h"

#include "app/routes.h"
#include "components/engine_container.h"
#include "config/log_categories.h"
#include "config/log_text.h"
#include "platform/folder_listing.h"
#include "platform/folder_picker.h"
#include "services/library/storage_service.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "services/common/random_id.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

// Leaves the three dependencies null until classBegin() binds them.
StoragePickerViewModel::StoragePickerViewModel(QObject *parent) : QObject(parent), m_list(this) {}

StoragePickerViewModel::StoragePickerViewModel(state::StorageController &controller, app::Router &router,
                                               platform::FolderPicker &picker, QObject *parent)
    : StoragePickerViewModel(parent)
{
    bind(controller, router, picker);
}

void StoragePickerViewModel::classBegin()
{
    // Already bound by the other constructor: a second bind() would connect the state signal
    // twice.
    if (m_controller)
        return;
    state::ProviderContainer &c = components::EngineContainer::of(this);
    bind(c.read(state::storageControllerProvider), c.read(app::routerProvider), c.read(state::folderPickerProvider));
}

void StoragePickerViewModel::bind(state::StorageController &controller, app::Router &router,
                                  platform::FolderPicker &picker)
{
    m_controller = &controller;
    m_router = &router;
    m_picker = &picker;
    m_list.setStorages(m_controller->state().storages);
    connect(m_controller, &state::StorageController::stateChanged, this, [this](const models::StorageState &next) {
        // isEmpty() reads the list model, so the old answer must be taken before the new storages
        // go in.
        const bool wasEmpty = isEmpty();
        m_list.setStorages(next.storages);
        m_list.setMarked(m_selectedPaths);
        if (wasEmpty != isEmpty())
            Q_EMIT storagesChanged();
    });
}

void StoragePickerViewModel::setSelection(bool mode, QSet<QString> paths)
{
    // Without a real change nothing is emitted, so repeated calls cause no QML updates.
    if (mode == m_selectionMode && paths == m_selectedPaths)
        return;
    m_selectionMode = mode;
    m_selectedPaths = std::move(paths);
    m_list.setMarked(m_selectedPaths);
    Q_EMIT selectionChanged();
}

void StoragePickerViewModel::startSelect(const QString &path)
{
    QSet<QString> paths = m_selectedPaths;
    paths.insert(path);
    setSelection(true, std::move(paths));
}

void StoragePickerViewModel::toggleSelect(const QString &path)
{
    QSet<QString> paths = m_selectedPaths;
    // remove() returns false when the path was not selected, which makes this a toggle.
    if (!paths.remove(path))
        paths.insert(path);
    // Deselecting the last path leaves selection mode. Must be read before the set is moved away
    // in the next call.
    const bool mode = !paths.isEmpty();
    setSelection(mode, std::move(paths));
}

void StoragePickerViewModel::cancelSelection() { setSelection(false, {}); }

void StoragePickerViewModel::tapRow(int row)
{
    if (row < 0 || row >= m_list.storages().size())
        return;
    // A copy, because selectStorage can emit a new state that replaces the list this row lives in.
    const models::StorageInfo info = m_list.storages().at(row);
    if (m_selectionMode) {
        toggleSelect(info.path);
        return;
    }
    // Guards the navigation below: the state change emitted inside selectStorage may already close
    // this screen.
    QPointer<StoragePickerViewModel> self(this);
    // selectStorage emits the new selection before its first wait, so the redirect
    // already lets "/home" stand.
    m_controller->selectStorage(info).then([]() {},
                                           [](const std::exception &e) {
                                               qCWarning(lcStorage).noquote()
                                                   << "Selecting the storage failed:" << printableText(e.what());
                                           });
    if (self)
        m_router->go(u"/home"_s);
}

void StoragePickerViewModel::longPressRow(int row)
{
    if (row < 0 || row >= m_list.storages().size())
        return;
    startSelect(m_list.storages().at(row).path);
}

// QCoro tasks start at once and run on after the returned Task is dropped.
void StoragePickerViewModel::forgetSelected() { forgetSelectedAsync(); }

QCoro::Task<> StoragePickerViewModel::forgetSelectedAsync()
{
    QPointer<StoragePickerViewModel> self(this);
    co_await m_controller->forgetStorages(m_selectedPaths);
    // Selection mode ends only after the storages are forgotten; an exception from the controller
    // leaves it as it was.
    if (self)
        self->cancelSelection();
}

void StoragePickerViewModel::addFolder() { addFolderAsync(); }

QCoro::Task<> StoragePickerViewModel::addFolderAsync()
{
    QPointer<StoragePickerViewModel> self(this);
    // The registry keeps the folder chosen last at its end (adding a registered one moves it there).
    const QList<models::StorageInfo> registered = m_controller->state().storages;
    // With an empty registry the candidates are computed from an empty path.
    const QStringList start =
        platform::folderPickerStartCandidates(registered.isEmpty() ? QString() : registered.last().path);
    const std::optional<QString> path = co_await m_picker->pickDirectory(start);
    // No path means no folder was chosen: the flow ends without a notice.
    if (!self || !path)
        co_return;
    // Tested before the directory is prepared, so nothing is created for such a path.
    if (services::StorageService::isDocumentProviderPath(*path)) {
        Q_EMIT notice(u"storagePickInternalFolder"_s);
        co_return;
    }
    const services::StorageService &service = m_controller->storageService();
    try {
        // Comes before addStorage: a folder that cannot be prepared is reported and never
        // registered.
        service.ensureStorageDirectory(*path);
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "Cannot prepare the storage folder:" << printableText(e.what());
        Q_EMIT notice(u"storageCannotCreateMetaFolder"_s);
        co_return;
    }
    models::StorageInfo info;
    info.id = services::newUuid();
    info.path = *path;
    info.name = service.storageNameFromPath(*path);
    // Waits for the registration before going home, so the new storage is handed over first.
    co_await m_controller->addStorage(info);
    if (self)
        m_router->go(u"/home"_s);
}

} // namespace ondrel::screens
