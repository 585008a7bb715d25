#include "home_key_map.h"

namespace ondrel::screens {

bool isPrintableCharacter(const QString &text)
{
    if (text.size() != 1)
        return false;
    const char16_t unit = text.at(0).unicode();
    return unit > 31 && unit != 127 && !text.trimmed().isEmpty();
}

HomeKeyAction resolveHomeKey(const KeyInput &key, TextFocus focus)
{
    using C = HomeKeyCommand;
    if (key.isRepeat)
        return {};
    if (key.key == PhysicalKey::Escape) {
        if (focus == TextFocus::SearchField)
            return {C::BlurSearch, true, true};
        return {};
    }
    if (focus == TextFocus::OtherEditor)
        return {};
    if (!key.command) {
        if (focus == TextFocus::SearchField)
            return {};
        if (key.key == PhysicalKey::Space)
            return {C::TogglePlayPause, true, false};
        if (isPrintableCharacter(key.text))
            return {C::InsertText, true, false};
        return {};
    }
    switch (key.key) {
    case PhysicalKey::Space:
        return {C::PlayFocused, true, false};
    case PhysicalKey::R:
        return {C::ToggleRepeat, true, false};
    case PhysicalKey::F:
        return {C::FocusSearch, true, false};
    case PhysicalKey::J:
    case PhysicalKey::Down:
        return {C::MoveDown, true, true};
    case PhysicalKey::K:
    case PhysicalKey::Up:
        return {C::MoveUp, true, true};
    case PhysicalKey::H:
    case PhysicalKey::Left:
        return {C::ColumnLeft, true, true};
    case PhysicalKey::L:
    case PhysicalKey::Right:
        return {C::ColumnRight, true, true};
    default:
        return {};
    }
}

} // namespace ondrel::screens
