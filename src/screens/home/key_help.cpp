/*
 * Holds the table of key chords for the key help and renders it into rows of text. Each entry
 * pairs its chords with a pointer to a member function of the translations, which keyHelpRows
 * calls on the texts it is given, so the static table holds no translated text and survives a
 * change of language. A chord also names the focus, scene and command it belongs to, but rendering
 * reads only its key.
 */
#include "key_help.h"

#include "l10n/app_localizations.h"

using namespace Qt::StringLiterals;

namespace ondrel::screens {

namespace {

using L = l10n::AppLocalizations;
using C = HomeKeyCommand;
using P = PhysicalKey;

KeyHelpChord plain(P key, C command, QString text = {})
{
    return {KeyInput{key, std::move(text)}, TextFocus::None, {}, command};
}
// The KeyInput values are positional: the third sets command, the fifth alt. Reordering those bool
// fields would still compile but change the chords.
KeyHelpChord withCommand(P key, C command) { return {KeyInput{key, {}, true, false}, TextFocus::None, {}, command}; }
KeyHelpChord withAlt(P key, C command) { return {KeyInput{key, {}, false, false, true}, TextFocus::None, {}, command}; }
KeyHelpChord inSearch(P key, C command) { return {KeyInput{key, {}}, TextFocus::SearchField, {}, command}; }
KeyHelpChord selecting(P key, C command)
{
    // Only the scene's second flag is set here; the Escape chord for HideKeyHelp sets only the
    // fourth.
    return {KeyInput{key, {}}, TextFocus::None, HomeKeyScene{false, true, false, false}, command};
}

QString keyName(P key, const L &texts)
{
    // There is no default case, so the compiler can warn about a PhysicalKey added without a name.
    switch (key) {
    case P::Escape:
        return u"Esc"_s;
    case P::Space:
        return texts.keyNameSpace();
    case P::R:
        return u"R"_s;
    case P::F:
        return u"F"_s;
    case P::J:
        return u"J"_s;
    case P::K:
        return u"K"_s;
    case P::H:
        return u"H"_s;
    case P::L:
        return u"L"_s;
    case P::Up:
        return u"↑"_s;
    case P::Down:
        return u"↓"_s;
    case P::Left:
        return u"←"_s;
    case P::Right:
        return u"→"_s;
    case P::Enter:
        return u"Enter"_s;
    case P::Delete:
        return u"Delete"_s;
    case P::F1:
        return u"F1"_s;
    case P::Other:
        break;
    }
    return {};
}

} // namespace

const QList<KeyHelpEntry> &keyHelpEntries()
{
    // Built once, on the first call. The order here is the order of the help rows, and of the
    // labels within a row.
    static const QList<KeyHelpEntry> entries{
        {{plain(P::Space, C::TogglePlayPause, u" "_s)}, &L::keyHelpPlayPause},
        {{plain(P::Enter, C::PlayFocused), withCommand(P::Space, C::PlayFocused)}, &L::keyHelpPlayFocused},
        {{inSearch(P::Enter, C::PlayFirstResult)}, &L::keyHelpPlayFirstResult},
        {{plain(P::Up, C::MoveUp), plain(P::Down, C::MoveDown), withCommand(P::K, C::MoveUp),
          withCommand(P::J, C::MoveDown), withCommand(P::Up, C::MoveUp), withCommand(P::Down, C::MoveDown)},
         &L::keyHelpMoveFocus},
        {{withCommand(P::H, C::ColumnLeft), withCommand(P::L, C::ColumnRight), withCommand(P::Left, C::ColumnLeft),
          withCommand(P::Right, C::ColumnRight)},
         &L::keyHelpSwitchColumn},
        {{plain(P::Other, C::InsertText, u"a"_s)}, &L::keyHelpTypeToSearch},
        {{withCommand(P::F, C::FocusSearch)}, &L::keyHelpFocusSearch},
        {{withCommand(P::R, C::ToggleRepeat)}, &L::keyHelpRepeat},
        {{withAlt(P::Up, C::VolumeUp), withAlt(P::Down, C::VolumeDown)}, &L::keyHelpVolume},
        {{selecting(P::Delete, C::DeleteSelected)}, &L::keyHelpDeleteSelected},
        {{inSearch(P::Escape, C::BlurSearch),
          selecting(P::Escape, C::LeaveSelection),
          {KeyInput{P::Escape, {}}, TextFocus::None, HomeKeyScene{false, false, false, true}, C::HideKeyHelp}},
         &L::keyHelpEscape},
        {{plain(P::F1, C::ToggleKeyHelp)}, &L::keyHelpToggle},
    };
    return entries;
}

QString keyChordLabel(const KeyInput &key, const L &texts)
{
    // Other has no name of its own, so its text decides: the "a" chord stands for typing in
    // general and gets the label for letters.
    if (key.key == P::Other)
        return isPrintableCharacter(key.text) ? texts.keyNameLetters() : QString();
    QString label;
    if (key.command) {
#ifdef Q_OS_MACOS
        label += u"⌘"_s;
#else
        label += u"Ctrl+"_s;
#endif
    }
    if (key.alt)
        label += u"Alt+"_s;
    return label + keyName(key.key, texts);
}

QList<KeyHelpRow> keyHelpRows(const L &texts)
{
    QList<KeyHelpRow> rows;
    for (const KeyHelpEntry &entry : keyHelpEntries()) {
        QStringList labels;
        for (const KeyHelpChord &chord : entry.chords) {
            const QString label = keyChordLabel(chord.key, texts);
            // Labels leave out focus and scene, so chords differing only in those would repeat:
            // the three Escape chords yield a single "Esc", while Enter and command+Space give
            // "Enter / Ctrl+" followed by the name of Space outside macOS.
            if (!labels.contains(label))
                labels << label;
        }
        rows.append({labels.join(u" / "_s), (texts.*entry.description)()});
    }
    return rows;
}

} // namespace ondrel::screens
