/*
 * Connects the player card to the playback controller. Each state the controller reports goes
 * through apply(), which stores it, feeds the seek bar and volume models and then signals QML to
 * read the properties again. Commands go the other way: a button or one of the two models starts a
 * controller task through run(), and the card changes only when a new state comes back. bind() has
 * to run before the card is used, since it creates both models.
 */
#include "player_card_view_model.h"

#include "components/engine_container.h"
#include "config/log_categories.h"
#include "platform/start_detached.h"
#include "state/providers.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

namespace {

// Only a ProviderError becomes null, which the card accepts as "no playback"; any other exception
// passes on to the caller.
state::PlaybackController *playbackIfAny(state::ProviderContainer &container)
{
    try {
        return &container.read(state::playbackControllerProvider);
    } catch (const state::ProviderError &error) {
        qCWarning(lcPlayback) << "The player card runs without playback:" << error.what();
        return nullptr;
    }
}

} // namespace

PlayerCardViewModel::PlayerCardViewModel(QObject *parent) : QObject(parent) {}

PlayerCardViewModel::PlayerCardViewModel(state::PlaybackController *playback, platform::Clock &clock, QObject *parent)
    : QObject(parent)
{
    bind(playback, clock);
}

PlayerCardViewModel::~PlayerCardViewModel() = default;

void PlayerCardViewModel::classBegin()
{
    // A seek bar already exists when the constructor with dependencies was used, and binding again
    // would replace models that QML reads as constant.
    if (m_seekBar)
        return;
    state::ProviderContainer &container = components::EngineContainer::of(this);
    bind(playbackIfAny(container), container.read(state::clockProvider));
}

void PlayerCardViewModel::bind(state::PlaybackController *playback, platform::Clock &clock)
{
    m_playback = playback;
    m_seekBar = std::make_unique<SeekBarModel>(
        clock,
        [this](std::chrono::milliseconds position) {
            if (m_playback)
                run(m_playback->seek(position), "Seek failed:");
        },
        this);
    m_volume = std::make_unique<VolumeControlModel>(
        clock,
        [this](double v) {
            if (m_playback)
                run(m_playback->setVolume(v), "Set volume failed:");
        },
        this);
    // Both models must exist by now, because apply() dereferences them.
    if (m_playback) {
        apply(m_playback->state());
        connect(m_playback, &state::PlaybackController::stateChanged, this,
                [this](const state::PlaybackViewState &next) { apply(next); });
        connect(m_playback, &state::PlaybackController::trackUnplayable, this,
                [this](const models::Track &track) { Q_EMIT cannotPlay(track.title); });
    } else {
        apply(state::PlaybackViewState::initial());
    }
}

QString PlayerCardViewModel::formatDuration(std::chrono::milliseconds d)
{
    // Part seconds are cut off, not rounded: 3,725,900 ms is 3725 s, so 62 minutes modulo 60 and 5
    // seconds give "02:05".
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
    return u"%1:%2"_s.arg((seconds / 60) % 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

double PlayerCardViewModel::progressOf(const state::PlaybackViewState &s)
{
    // A missing duration is treated like zero, which also keeps the division below from dividing
    // by zero. 30,000 of 120,000 ms gives 0.25.
    const qint64 duration = s.duration ? s.duration->count() : 0;
    if (duration <= 0)
        return 0.0;
    return std::clamp(double(s.position.count()) / double(duration), 0.0, 1.0);
}

std::chrono::milliseconds PlayerCardViewModel::duration() const
{
    return m_state.duration.value_or(std::chrono::milliseconds{0});
}

void PlayerCardViewModel::apply(const state::PlaybackViewState &s)
{
    // Stored before anything else because duration() reads m_state, not the argument.
    m_state = s;
    const bool track = s.currentTrack.has_value();
    m_seekBar->setInputs(track && duration().count() > 0, track ? progressOf(s) : 0.0, duration());
    m_volume->setInputVolume(s.volume);
    Q_EMIT changed();
}

QString PlayerCardViewModel::title() const { return m_state.currentTrack ? m_state.currentTrack->title : QString(); }

QString PlayerCardViewModel::artist() const
{
    return m_state.currentTrack ? m_state.currentTrack->artist.value_or(QString()) : QString();
}

bool PlayerCardViewModel::artistUnknown() const { return hasTrack() && artist().isEmpty(); }

QString PlayerCardViewModel::elapsedText() const { return formatDuration(m_state.position); }

// Without a duration the difference is zero or negative for any position from 0 up, so the text is
// "-00:00".
QString PlayerCardViewModel::remainingText() const { return u"-"_s + formatDuration(duration() - m_state.position); }

void PlayerCardViewModel::run(QCoro::Task<> task, const char *what)
{
    platform::startDetached(std::move(task), lcPlayback, what);
}

void PlayerCardViewModel::toggleShuffle()
{
    // Unlike the other commands this one needs no current track; only repeat mode "one" blocks it.
    if (m_playback && shuffleAvailable())
        run(m_playback->toggleShuffle(), "Toggle shuffle failed:");
}

void PlayerCardViewModel::previousTrack()
{
    if (m_playback && hasTrack())
        run(m_playback->previousTrack(), "Previous track failed:");
}

void PlayerCardViewModel::togglePlayPause()
{
    if (m_playback && hasTrack())
        run(m_playback->togglePlayPause(), "Play/pause failed:");
}

void PlayerCardViewModel::nextTrack()
{
    if (m_playback && hasTrack())
        run(m_playback->nextTrack(), "Next track failed:");
}

void PlayerCardViewModel::toggleRepeat()
{
    if (m_playback && hasTrack())
        run(m_playback->toggleRepeat(), "Toggle repeat failed:");
}

} // namespace ondrel::screens
