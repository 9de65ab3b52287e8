/*
 * Holds the settings in memory and writes changes through to the standard defaults. The
 * constructor fills the fields from the table; later each setter hands its table entry, field and
 * signal to store, which updates the field, writes the value and then signals. Speeds are clamped
 * and the address trimmed before they reach store.
 */
#include "Kelvor/core/Settings.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/TextRules.h"
#include "platform/Defaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The unnamed last parameter only selects the overload by the fallback's type, so read can be one
// template.
std::optional<double> stored(const Defaults &defaults, const QString &key, double) { return defaults.doubleValue(key); }
std::optional<bool> stored(const Defaults &defaults, const QString &key, bool) { return defaults.boolValue(key); }
std::optional<QString> stored(const Defaults &defaults, const QString &key, const QString &)
{
    return defaults.string(key);
}

bool put(const Defaults &defaults, const QString &key, double value) { return defaults.setDouble(key, value); }
bool put(const Defaults &defaults, const QString &key, bool value) { return defaults.setBool(key, value); }
bool put(const Defaults &defaults, const QString &key, const QString &value) { return defaults.setString(key, value); }

// A slider only gives values of its range; anything else (not a number) is not stored.
std::optional<double> speed(double value)
{
    // Infinity is turned away too, not clamped: 3.0 becomes 2.5, but infinity gives none.
    if (!std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, Settings::minimumSpeed(), Settings::maximumSpeed());
}

} // namespace

template <typename T>
T StoredSetting<T>::read() const
{
    return stored(Defaults::standard(), key, fallback).value_or(fallback);
}

template <typename T>
bool StoredSetting<T>::write(const T &value) const
{
    return AppLog::written(put(Defaults::standard(), key, value), key);
}

// The template bodies are visible only here, so a further value type needs a line here and its own
// stored and put overloads.
template struct StoredSetting<double>;
template struct StoredSetting<bool>;
template struct StoredSetting<QString>;

// Fills the fields directly, so loading neither writes back nor signals.
Settings::Settings(QObject *parent)
    : QObject(parent),
      m_pointerSpeed(pointerSpeedSetting.read()),
      m_scrollSpeed(scrollSpeedSetting.read()),
      m_haptics(hapticsSetting.read()),
      m_showTouches(showTouchesSetting.read()),
      m_hintsSeen(hintsSeenSetting.read()),
      m_volumeButtons(volumeButtonsSetting.read()),
      m_tailscaleManual(tailscaleManualSetting.read())
{
}

template <typename T>
void Settings::store(const StoredSetting<T> &setting, T &field, const T &value, void (Settings::*changed)())
{
    // When assign reports no change, nothing is written or signalled.
    if (!assign(field, value))
        return;
    // A failed write does not stop the signal: the field already has the new value and keeps it.
    setting.write(value);
    emit(this->*changed)();
}

void Settings::setPointerSpeed(double value)
{
    if (const auto v = speed(value))
        store(pointerSpeedSetting, m_pointerSpeed, *v, &Settings::pointerSpeedChanged);
}

void Settings::setScrollSpeed(double value)
{
    if (const auto v = speed(value))
        store(scrollSpeedSetting, m_scrollSpeed, *v, &Settings::scrollSpeedChanged);
}

void Settings::setHaptics(bool value) { store(hapticsSetting, m_haptics, value, &Settings::hapticsChanged); }
void Settings::setShowTouches(bool value) { store(showTouchesSetting, m_showTouches, value, &Settings::showTouchesChanged); }
void Settings::setHintsSeen(bool value) { store(hintsSeenSetting, m_hintsSeen, value, &Settings::hintsSeenChanged); }

void Settings::setVolumeButtons(bool value)
{
    store(volumeButtonsSetting, m_volumeButtons, value, &Settings::volumeButtonsChanged);
}

void Settings::setTailscaleManual(const QString &text)
{
    store(tailscaleManualSetting, m_tailscaleManual, TextRules::trimmedBlanks(text), &Settings::tailscaleManualChanged);
}
