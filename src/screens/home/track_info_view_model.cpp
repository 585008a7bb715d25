/*
 * Feeds a dialog with the properties and tags of one file, read off the UI thread. showAsync()
 * clears the old result, announces the loading state, runs the reader on a pool thread and stores
 * the outcome; rows() and tags() build their label and value maps from it on each call. No
 * translated text is kept, so a language change needs only the changed() signal. A request
 * counter, raised when a dialog is shown or closed, decides whether a finished reading may still
 * be stored.
 */
#include "track_info_view_model.h"

#include "config/log_categories.h"
#include "l10n/app_localizations.h"
#include "screens/home/player_card_view_model.h"

#include <QCoroFuture>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

namespace {

QVariantMap row(const QString &label, const QString &value)
{
    return QVariantMap{{u"label"_s, label}, {u"value"_s, value}};
}

// The message for one of the usual tag fields; other fields keep TagLib's name.
QString tagLabel(const QString &field, const l10n::AppLocalizations &texts)
{
    using L = l10n::AppLocalizations;
    // The table holds pointers to the message functions, not their texts, so it is built once and
    // still answers in whichever language `texts` has.
    static const QList<std::pair<QString, QString (L::*)() const>> known{
        {u"TITLE"_s, &L::trackInfoTagTitle},
        {u"ARTIST"_s, &L::trackInfoTagArtist},
        {u"ALBUM"_s, &L::trackInfoTagAlbum},
        {u"ALBUMARTIST"_s, &L::trackInfoTagAlbumArtist},
        {u"TRACKNUMBER"_s, &L::trackInfoTagTrackNumber},
        {u"DATE"_s, &L::trackInfoTagDate},
        {u"GENRE"_s, &L::trackInfoTagGenre},
    };
    // The comparison is case-sensitive: "TITLE" is translated, while "title" falls through and is
    // shown as it stands.
    for (const auto &[name, message] : known) {
        if (name == field)
            return (texts.*message)();
    }
    return field;
}

// "m:ss" as on the player card, with the hours in front when there are any.
QString durationText(qint64 ms)
{
    const auto d = std::chrono::milliseconds(ms);
    // Cut to whole hours: 3,599,999 ms counts as 0 and gets no prefix, 3,600,000 ms counts as 1.
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(d);
    const QString rest = PlayerCardViewModel::formatDuration(d);
    return hours.count() > 0 ? QString::number(hours.count()) + u':' + rest : rest;
}

} // namespace

TrackInfoViewModel::TrackInfoViewModel(QObject *parent)
    : QObject(parent), m_reader(&services::readTrackFileInfo), m_localeCode(u"en"_s)
{}

void TrackInfoViewModel::setLocaleCode(const QString &code)
{
    // An unsupported code leaves the previous language in place, without a signal.
    if (code == m_localeCode || !l10n::AppLocalizationsDelegate::isSupported(code))
        return;
    m_localeCode = code;
    Q_EMIT changed();
}

QVariantList TrackInfoViewModel::rows() const
{
    if (!m_info)
        return {};
    const auto texts = l10n::AppLocalizationsDelegate::load(m_localeCode);
    const QLocale locale(m_localeCode);
    QVariantList list;
    list << row(texts->trackInfoPath(), m_info->path);
    list << row(texts->trackInfoFormat(), m_info->format.toUpper());
    // The size appears rounded and exact, both in the chosen locale: 1,500,000 bytes read "1.43
    // MiB (1,500,000)" in English.
    list << row(texts->trackInfoSize(),
                locale.formattedDataSize(m_info->sizeBytes) + u" ("_s + locale.toString(m_info->sizeBytes) + u')');
    list << row(texts->trackInfoDuration(), m_info->durationMs ? durationText(*m_info->durationMs) : u"—"_s);
    return list;
}

QVariantList TrackInfoViewModel::tags() const
{
    if (!m_info)
        return {};
    const auto texts = l10n::AppLocalizationsDelegate::load(m_localeCode);
    QVariantList list;
    for (const auto &[field, value] : m_info->tags)
        list << row(tagLabel(field, *texts), value);
    return list;
}

void TrackInfoViewModel::close()
{
    if (!m_open)
        return;
    ++m_request; // a reading still under way is dropped
    m_open = false;
    m_failed = false;
    m_info.reset();
    Q_EMIT changed();
}

QCoro::Task<> TrackInfoViewModel::showAsync(QString title, QString absolutePath)
{
    const quint64 request = ++m_request;
    m_open = true;
    m_failed = false;
    m_info.reset();
    m_title = title;
    Q_EMIT changed();

    const QPointer<TrackInfoViewModel> self(this);
    // The worker gets copies of the reader and the path and never touches this object, which may
    // be destroyed or given another reader meanwhile.
    const Reader reader = m_reader;
    auto work = [reader, absolutePath]() -> std::optional<services::TrackFileInfo> {
        try {
            return reader(absolutePath);
        } catch (const std::exception &e) {
            // A failure is logged here and travels on as an empty optional, which becomes m_failed
            // below.
            qCWarning(lcLibrary).noquote() << "Reading the track info failed:" << e.what();
            return std::nullopt;
        }
    };
    QFuture<std::optional<services::TrackFileInfo>> future = QtConcurrent::run(work);
    std::optional<services::TrackFileInfo> info = co_await future;
    // `self` must be tested first, since m_request can't be read once the object is gone. If
    // request 4 ends after request 5 began, 4 != 5 drops its result.
    if (!self || request != m_request)
        co_return;
    m_info = std::move(info);
    // Either m_info or m_failed is set from here on, and that is what ends isLoading().
    m_failed = !m_info;
    Q_EMIT changed();
}

} // namespace ondrel::screens
