/*
 * Supplies the Spanish interface text through the same virtual methods as the English class.
 * makeAppLocalizationsEs creates the object and returns it as AppLocalizations, so code that asks
 * for a phrase need not know which language it holds. Most methods return a fixed literal; those
 * with parameters place the caller's strings and numbers where Spanish word order wants them.
 * Nothing is stored between calls. Accented letters, inverted question marks and angle quotes
 * stand directly in the literals, so the source has to be read as UTF-8.
 */
#include "app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::l10n {
namespace {

// Being final, the class cannot be extended for a regional variant; such a variant would need its
// own class derived from AppLocalizations. There is no fallback to English here, so each text has
// to be complete in itself.
class AppLocalizationsEs final : public AppLocalizations
{
public:
    // Plain language code without a region, which matches the neutral form of the English "en".
    QString localeName() const override { return u"es"_s; }

    // Speaks to the user in the informal form (Revisa), as do Concede, Elige and Conecta in the
    // storage messages. New instructions read best in the same form.
    QString authCodeRequested() const override { return u"Código solicitado. Revisa tu correo."_s; }
    QString authLoggedIn() const override { return u"Sesión iniciada"_s; }
    QString authLoggedOut() const override { return u"Sesión cerrada"_s; }
    QString commonCancel() const override { return u"Cancelar"_s; }
    QString commonCouldNotOpenBrowser() const override { return u"No se pudo abrir el navegador"_s; }
    QString commonCreate() const override { return u"Crear"_s; }
    QString commonDelete() const override { return u"Eliminar"_s; }
    QString commonEmail() const override { return u"Correo electrónico"_s; }
    QString commonInvalidEmail() const override { return u"correo electrónico no válido"_s; }
    QString commonLink() const override { return u"Vincular"_s; }
    QString commonLogout() const override { return u"Cerrar sesión"_s; }
    QString commonOtpCode() const override { return u"Código OTP"_s; }
    QString commonPleaseWait() const override { return u"Espera, por favor..."_s; }
    QString commonRename() const override { return u"Renombrar"_s; }
    QString commonUnknownArtist() const override { return u"Artista desconocido"_s; }
    QString commonUnlink() const override { return u"Desvincular"_s; }
    QString commonVerify() const override { return u"Verificar"_s; }
    // Masculine, because it describes "cifrado". Passed to syncEncryptionLabel it reads "Cifrado:
    // Deshabilitado". It also has to differ from e2eeOff, which is "Desactivado", since the two
    // are separate states in the interface.
    QString e2eeDisabled() const override { return u"Deshabilitado"_s; }
    QString e2eeError() const override { return u"Error"_s; }
    QString e2eeLoading() const override { return u"Cargando..."_s; }
    QString e2eeOff() const override { return u"Desactivado"_s; }
    QString e2eeOn() const override { return u"Activado"_s; }
    QString homeAccountAndSync() const override { return u"Cuenta y sincronización"_s; }
    // "Playlist" stays in English and is treated as a feminine noun, as in "una nueva playlist"
    // and "la playlist" further down. Replacing the word means changing it in the search, delete
    // and keyboard texts as well.
    QString homeAddToNewPlaylist() const override { return u"Añadir a una nueva playlist"_s; }
    QString homeAddToPlaylist() const override { return u"Añadir a playlist"_s; }
    QString homeDeleteTracksBody() const override
    {
        // The passive "se quitarán" and "se eliminarán" keep the two effects apart: taken out of
        // playlists, and erased from storage. Using one verb for both would hide that the files go
        // too.
        return u"Las pistas se quitarán de todas las playlists y se eliminarán del almacenamiento."_s;
    }
    // Spanish questions open with an inverted mark, so both marks are part of the literal.
    // syncDeleteStorageDialogTitle follows the same rule.
    QString homeDeleteTracksTitle() const override { return u"¿Eliminar pistas?"_s; }
    QString homeLoggedIn() const override { return u"Sesión iniciada"_s; }
    QString homeNewPlaylistTitle() const override { return u"Nueva playlist"_s; }
    QString homeNoPlaylistsYet() const override { return u"Aún no hay playlists."_s; }
    QString homeNoPlaylistsYetPlain() const override { return u"Aún no hay playlists"_s; }
    QString homeNoTracksYet() const override { return u"Aún no hay pistas"_s; }
    QString homePlaylistNameHint() const override { return u"Nombre de la playlist"_s; }
    QString homeRenamePlaylistTitle() const override { return u"Renombrar playlist"_s; }
    QString homeSearchHint() const override { return u"Buscar pistas o playlists"_s; }
    QString homeSettings() const override { return u"Ajustes"_s; }
    QString homeSyncLimitsExceeded() const override { return u"Se han superado los límites de sincronización."_s; }
    QString homeTrackUnrecoverableNotice() const override
    {
        return u"Esta pista no se puede restaurar porque no se encontró ningún dispositivo en el que estuviera guardada."_s;
    }
    QString install() const override { return u"Instalar"_s; }
    QString languageSection() const override { return u"Idioma"_s; }
    // A shortened word whose full stop marks the abbreviation and is not the end of a sentence.
    // The full word "Aleatorio" is in playerShuffleTooltip, and this text is kept brief like the
    // English "rand".
    QString playerRandomShort() const override { return u"aleat."_s; }
    QString playlistOverlayNoTracks() const override { return u"No hay pistas en la playlist."_s; }
    QString playlistTracksTooltip() const override { return u"Pistas de la playlist"_s; }
    QString skip() const override { return u"Omitir"_s; }
    QString storageAddStorageFolder() const override { return u"Añadir carpeta de almacenamiento"_s; }
    QString storageCannotCreateMetaFolder() const override
    {
        // Only .ondrel stays untranslated, as it is the name of a folder on disk. The permission
        // is described in ordinary Spanish words and not by its English name.
        return u"No se puede crear .ondrel en esta carpeta. Concede acceso a todos los archivos o elige otra carpeta."_s;
    }
    QString storageForget() const override { return u"Olvidar"_s; }
    QString storageNoStoragesYet() const override { return u"Aún no hay almacenamientos"_s; }
    QString storagePickInternalFolder() const override
    {
        return u"Elige una carpeta del almacenamiento interno (no Documentos)."_s;
    }
    QString storageTitle() const override { return u"Almacenamiento"_s; }
    // The article "la" at the end agrees with "política", the first word of syncPrivacyPolicy. If
    // that phrase ever begins with a masculine noun, this piece has to change too. The outer
    // spaces separate it from its neighbours.
    QString syncAgreementAnd() const override { return u" y confirmo que he leído la "_s; }
    QString syncAgreementDot() const override { return u"."_s; }
    QString syncConnectedServerStorage() const override { return u"Almacenamiento del servidor conectado"_s; }
    QString syncCreateAndLinkHint() const override
    {
        return u"Para sincronizar tu música, crea un almacenamiento en el servidor y vincúlalo a la carpeta actual."_s;
    }
    QString syncCreateServerStorage() const override { return u"Crear almacenamiento en el servidor"_s; }
    QString syncCreateStorageDialogTitle() const override { return u"Crear almacenamiento en el servidor"_s; }
    QString syncCreating() const override { return u"Creando..."_s; }
    QString syncDeleteServerStorageTooltip() const override { return u"Eliminar almacenamiento del servidor"_s; }
    QString syncDeleteStorageDialogBody() const override
    {
        return u"Al eliminar un almacenamiento del servidor, todas las carpetas vinculadas a él dejarán de sincronizarse."_s;
    }
    QString syncDeleteStorageDialogTitle() const override { return u"¿Eliminar almacenamiento del servidor?"_s; }
    QString syncFailedToSetPassword() const override { return u"No se pudo establecer la contraseña"_s; }
    QString syncForgetPassword() const override { return u"Olvidar contraseña"_s; }
    QString syncLoginToAccessServerStorages() const override
    {
        return u"Inicia sesión para acceder a los almacenamientos del servidor"_s;
    }
    QString syncMasterPassword() const override { return u"Contraseña maestra"_s; }
    QString syncNow() const override { return u"Sincronizar ahora"_s; }
    QString syncPasswordOpensNothing() const override
    {
        return u"Esta contraseña no abre los datos del almacenamiento del servidor. Comprueba la contraseña maestra."_s;
    }
    QString syncPasswordSaved() const override { return u"Contraseña guardada"_s; }
    QString syncPleaseSelectServerStorage() const override
    {
        return u"Selecciona el almacenamiento del servidor con el que quieres sincronizar el actual."_s;
    }
    // Begins in lower case and without an article, because syncAgreementAnd already ends in "la ".
    QString syncPrivacyPolicy() const override { return u"política de tratamiento de datos personales"_s; }
    QString syncSectionAccount() const override { return u"Cuenta"_s; }
    QString syncSectionCurrentFolder() const override { return u"Carpeta actual"_s; }
    QString syncSectionSync() const override { return u"Sincronización"_s; }
    QString syncSelectStorageFirst() const override { return u"Primero selecciona un almacenamiento"_s; }
    QString syncSendCode() const override { return u"Enviar código"_s; }
    // Opens the consent sentence and keeps its trailing space. With the other four pieces in order
    // it reads "Otorgo consentimiento para el tratamiento de datos personales y confirmo que he
    // leído la política de tratamiento de datos personales."
    QString syncSendCodeAgreementPrefix() const override { return u"Otorgo "_s; }
    QString syncSending() const override { return u"Enviando..."_s; }
    QString syncServiceAddress() const override { return u"Dirección del servicio de sincronización"_s; }
    QString syncServiceAddressSave() const override { return u"Guardar dirección"_s; }
    QString syncServiceAddressSaved() const override
    {
        return u"Dirección del servicio guardada. Se aplicará en el próximo inicio de sesión."_s;
    }
    QString syncSetPassword() const override { return u"Establecer contraseña"_s; }
    // Feminine, to agree with "sincronización", whereas e2eeDisabled and e2eeOff are masculine.
    // This is why the two groups cannot share one text.
    QString syncStatusDisabled() const override { return u"Desactivada"_s; }
    QString syncStatusError() const override { return u"Error"_s; }
    QString syncStatusQuotaExceeded() const override { return u"Límites de sincronización agotados"_s; }
    QString syncStatusSyncing() const override { return u"Sincronizando"_s; }
    QString syncStatusUpToDate() const override { return u"Actualizado"_s; }
    QString syncStorageNameHint() const override { return u"Nombre del almacenamiento"_s; }
    // Follows the verb "Otorgo" directly, so it is a bare noun phrase in lower case with no
    // article and no full stop.
    QString syncUserAgreement() const override { return u"consentimiento para el tratamiento de datos personales"_s; }
    QString syncVerifying() const override { return u"Verificando..."_s; }
    QString trackSyncUnrecoverableTooltip() const override { return u"La pista no se puede recuperar por ahora"_s; }
    QString updateBannerMessage() const override
    {
        return u"Hay una nueva versión de la aplicación disponible, instala las actualizaciones"_s;
    }
    // Keyboard additions, context menus and track info.
    QString keyHelpTitle() const override { return u"Atajos de teclado"_s; }
    QString keyHelpCloseHint() const override { return u"F1, Esc o un clic cierra esta lista"_s; }
    QString keyHelpPlayPause() const override { return u"Reproducir o pausar"_s; }
    QString keyHelpPlayFocused() const override { return u"Reproducir la pista o playlist enfocada"_s; }
    QString keyHelpPlayFirstResult() const override
    {
        // The part before the colon limits the shortcut to the search field; outside it, the
        // neighbouring keyHelpPlayFocused text describes what is played.
        return u"En el campo de búsqueda: reproducir el primer resultado"_s;
    }
    QString keyHelpMoveFocus() const override { return u"Mover el foco arriba o abajo"_s; }
    QString keyHelpSwitchColumn() const override { return u"Cambiar entre pistas y playlists"_s; }
    QString keyHelpTypeToSearch() const override { return u"Escriba para buscar"_s; }
    QString keyHelpFocusSearch() const override { return u"Ir al campo de búsqueda"_s; }
    QString keyHelpRepeat() const override { return u"Cambiar el modo de repetición"_s; }
    QString keyHelpVolume() const override { return u"Subir o bajar el volumen"_s; }
    QString keyHelpDeleteSelected() const override { return u"Eliminar las pistas seleccionadas"_s; }
    QString keyHelpEscape() const override
    {
        // Lists three things that the key can leave. The list has to stay in step with the key
        // handling, and "de esta lista" means the shortcut help itself.
        return u"Salir del campo de búsqueda, del modo de selección o de esta lista"_s;
    }
    QString keyHelpToggle() const override { return u"Mostrar u ocultar esta lista"_s; }
    QString keyNameSpace() const override { return u"Espacio"_s; }
    // Stands for a whole group of keys and not for one, so it is a description in the plural.
    QString keyNameLetters() const override { return u"Letras y dígitos"_s; }
    QString menuPlay() const override { return u"Reproducir"_s; }
    QString menuSelect() const override { return u"Seleccionar"_s; }
    QString menuShowInFolder() const override { return u"Mostrar en la carpeta"_s; }
    QString menuTrackInfo() const override { return u"Información de la pista"_s; }
    QString trackInfoPath() const override { return u"Ruta"_s; }
    QString trackInfoFormat() const override { return u"Formato"_s; }
    QString trackInfoSize() const override { return u"Tamaño"_s; }
    QString trackInfoDuration() const override { return u"Duración"_s; }
    QString trackInfoTags() const override { return u"Etiquetas"_s; }
    QString trackInfoNoTags() const override { return u"Sin etiquetas"_s; }
    QString trackInfoUnreadable() const override { return u"No se pudo leer el archivo"_s; }
    QString trackInfoClose() const override { return u"Cerrar"_s; }
    QString trackInfoTagTitle() const override { return u"Título"_s; }
    QString trackInfoTagArtist() const override { return u"Artista"_s; }
    QString trackInfoTagAlbum() const override { return u"Álbum"_s; }
    QString trackInfoTagAlbumArtist() const override { return u"Artista del álbum"_s; }
    QString trackInfoTagTrackNumber() const override { return u"Número de pista"_s; }
    // Shows "Año", the year, in line with the English label, although the method name speaks of a
    // date.
    QString trackInfoTagDate() const override { return u"Año"_s; }
    QString trackInfoTagGenre() const override { return u"Género"_s; }

    // The folder dialog
    QString folderDialogTitle() const override { return u"Elige una carpeta de música"_s; }
    QString folderDialogPlaces() const override { return u"Lugares"_s; }
    // Means the user's personal folder. A literal translation of "Home" would suggest a house or a
    // start page.
    QString folderDialogHome() const override { return u"Carpeta personal"_s; }
    QString folderDialogMusic() const override { return u"Música"_s; }
    QString folderDialogComputer() const override { return u"Equipo"_s; }
    QString folderDialogUp() const override { return u"Subir un nivel"_s; }
    // The key is called Intro on Spanish keyboards, so the name differs from the English "Enter"
    // while the instruction is the same.
    QString folderDialogPathHint() const override { return u"Ruta de la carpeta: escríbela y pulsa Intro"_s; }
    QString folderDialogNoSuchFolder() const override { return u"No existe esa carpeta"_s; }
    QString folderDialogCannotRead() const override { return u"No se puede leer esta carpeta"_s; }
    QString folderDialogNoSubfolders() const override { return u"Sin subcarpetas"_s; }
    QString folderDialogWillAdd() const override { return u"Carpeta que se añadirá:"_s; }
    QString folderDialogOpen() const override { return u"Abrir"_s; }
    QString folderDialogLoading() const override { return u"Leyendo la carpeta…"_s; }

    // Library that cannot be opened (ui-resume)
    QString homeLibraryFolderUnavailable() const override
    {
        // "Su carpeta" points back to the library named by homeLibraryOpenFailed, so the message
        // is incomplete without that heading. The advice covers both causes: connect the drive, or
        // choose another storage.
        return u"Su carpeta no existe o no está accesible. Conecta la unidad en la que está o elige otro almacenamiento."_s;
    }
    QString homeLibraryMetadataUnusable() const override
    {
        // Angle quotes set off the folder name, as Spanish typography prefers. The dot is part of
        // the name and not punctuation.
        return u"No se puede crear ni escribir su carpeta «.ondrel». Comprueba los permisos de la carpeta."_s;
    }
    QString homeLibraryDatabaseUnreadable() const override
    {
        return u"Su base de datos de la biblioteca está dañada o la creó una versión más reciente de la aplicación."_s;
    }
    // The ending "-la" in "abrirla" stands for "biblioteca", the feminine noun in the heading.
    // Rewording homeLibraryOpenFailed with a masculine noun would break the agreement.
    QString homeLibraryOpenFailedOther() const override { return u"Se produjo un error inesperado al abrirla."_s; }
    QString homeLibraryRetry() const override { return u"Reintentar"_s; }

    // Playing-track marks, volume and tooltips:
    QString homeClearSearchTooltip() const override { return u"Borrar búsqueda"_s; }
    QString playerPreviousTooltip() const override { return u"Pista anterior"_s; }
    QString playerPlayTooltip() const override { return u"Reproducir"_s; }
    QString playerPauseTooltip() const override { return u"Pausa"_s; }
    QString playerNextTooltip() const override { return u"Pista siguiente"_s; }
    QString playerRepeatAllTooltip() const override { return u"Repetir: todas las pistas"_s; }
    QString playerRepeatOneTooltip() const override { return u"Repetir: esta pista"_s; }
    QString playerShuffleTooltip() const override { return u"Aleatorio"_s; }
    QString playerVolumeTooltip() const override { return u"Volumen (cambia con la rueda del ratón)"_s; }
    QString playerShowPlayingTooltip() const override { return u"Mostrar en la lista de pistas"_s; }
    QString playlistOverlayRemoveTooltip() const override { return u"Quitar de la playlist"_s; }
    QString commonBack() const override { return u"Atrás"_s; }

    // Album, track number and sorting of the track list.
    QString homeSortTracks() const override { return u"Ordenar pistas"_s; }
    QString homeSortAddedDate() const override { return u"Fecha de adición"_s; }
    QString homeSortTitle() const override { return u"Título"_s; }
    QString homeSortArtist() const override { return u"Artista"_s; }
    QString homeSortAlbum() const override { return u"Álbum"_s; }

    // The label, colon and space come first and the status follows unchanged, so the status has to
    // be translated already: "Sincronizando" gives "Estado: Sincronizando".
    QString syncStatusLabel(const QString &status) const override { return u"Estado: "_s + status; }
    QString syncEncryptionLabel(const QString &status) const override { return u"Cifrado: "_s + status; }
    QString homeLoginWithStatus(const QString &status) const override { return u"Iniciar sesión • "_s + status; }
    QString homeLoggedInWithStatus(const QString &account, const QString &status) const override
    {
        // Needs no Spanish words, since it holds only the two arguments and the bullet. A caller
        // without a status would be left with a trailing bullet, so homeLoggedIn suits that case
        // better.
        return account + u" • "_s + status;
    }
    QString homeSelectedCount(int count) const override { return QString::number(count) + u" seleccionados"_s; }
    QString playlistTracksCount(int count) const override { return QString::number(count) + u" pistas"_s; }
    QString syncResendIn(const QString &time) const override { return u"Reenviar en "_s + time; }
    QString homeLimitsUpdatedAt(const QString &time) const override
    {
        // The time is appended exactly as received, so its format and language are decided by the
        // caller and not by this class.
        return u"Los límites se actualizarán: "_s + time;
    }
    QString playerCannotPlay(const QString &title) const override
    {
        // The closing quote is a separate literal because the title sits in the middle: "Luna"
        // gives "No se pudo reproducir «Luna»". An empty title leaves an empty pair of quotes.
        return u"No se pudo reproducir «"_s + title + u"»"_s;
    }
    // Library that cannot be opened (ui-resume)
    QString homeLibraryOpenFailed(const QString &name) const override
    {
        // Ends without a full stop, as a heading does, while the homeLibrary reasons that can
        // follow are full sentences. The name is placed between the quotes without shortening.
        return u"No se pudo abrir la biblioteca de «"_s + name + u"»"_s;
    }
    // Playing-track marks, volume and tooltips:
    QString playerVolumeLevel(int percent) const override { return QString::number(percent) + u"\u00A0%"_s; }
    // The parameter order is fixed by the base method and matches the English one, so the same
    // call works for either language. A translation may arrange the six values differently in the
    // text, but not in this list.
    QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown, int filesDownTotal,
                         const QString &bytesDown) const override
    {
        // Values 3, 10, "1.2 MB", 0, 4 and "0 B" give "Subidos 3 de 10 archivos (1.2 MB) ·
        // Descargados 0 de 4 archivos (0 B)". "Subidos" and "Descargados" are plural and masculine
        // to agree with "archivos". The spaces lie inside the literals, so each must be kept when
        // a piece is edited.
        return u"Subidos "_s + QString::number(filesUp) + u" de "_s + QString::number(filesUpTotal) + u" archivos ("_s
               + bytesUp + u") · Descargados "_s + QString::number(filesDown) + u" de "_s
               + QString::number(filesDownTotal) + u" archivos ("_s + bytesDown + u")"_s;
    }
    // Album, track number and sorting of the track list.
    QString homeTrackNumber(int number) const override { return u"n.º "_s + QString::number(number); }
};

} // namespace

// The only name here that other source files can link to, since the class lies in an unnamed
// namespace. The returned unique_ptr owns a fresh object, and text already fetched stays valid
// after that object is gone because the methods return QString by value.
std::unique_ptr<AppLocalizations> makeAppLocalizationsEs() { return std::make_unique<AppLocalizationsEs>(); }

} // namespace ondrel::l10n
