#pragma once

#include "screens/home/home_key_map.h"

#include <QList>
#include <QString>

namespace ondrel::l10n {
class AppLocalizations;
}

namespace ondrel::screens {

// One way to run a command: the key, where the focus is, what else is on screen, and the
// command that resolveHomeKey gives for them.
struct KeyHelpChord
{
    KeyInput key;
    TextFocus focus = TextFocus::None;
    HomeKeyScene scene;
    HomeKeyCommand command = HomeKeyCommand::None;
};

// One line of the list of keys (F1): its chords and the message that describes them. The
// chords are checked against resolveHomeKey by the tests, so the list cannot drift from the
// map.
struct KeyHelpEntry
{
    QList<KeyHelpChord> chords;
    QString (l10n::AppLocalizations::*description)() const;
};

// Every line, in the order shown.
const QList<KeyHelpEntry> &keyHelpEntries();

// A chord as printed on the list: "Ctrl+R", "Alt+↑", "Space"; any printable character is
// shown as the message for letters.
QString keyChordLabel(const KeyInput &key, const l10n::AppLocalizations &texts);

struct KeyHelpRow
{
    QString keys; // the entry's chords, without repeats, joined by " / "
    QString action;

    bool operator==(const KeyHelpRow &) const = default;
};

QList<KeyHelpRow> keyHelpRows(const l10n::AppLocalizations &texts);

} // namespace ondrel::screens
