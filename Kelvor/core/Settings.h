#pragma once

// The stored settings the user changes on the settings sheet and the main screen applies at once:
// the pointer and scroll speeds, the switches, the first-run hint and the manual address. Each is
// one key of the standard defaults with what it reads as while missing, in the table below; the
// object reads them once and writes a new value through at once. Other readers (the sheets that
// only look at a switch, the connection object dialling the manual address) read the table's keys
// afresh when they need them.

#include <QObject>
#include <QString>

// One stored setting: its key in the standard defaults, and what it reads as while the key is
// missing or holds a value of another type.
template <typename T>
struct StoredSetting {
    QString key;
    T fallback;

    // The stored value as it is now.
    T read() const;
    // Stores value; a write that fails is logged and given back as false.
    bool write(const T &value) const;
};

extern template struct StoredSetting<double>;
extern template struct StoredSetting<bool>;
extern template struct StoredSetting<QString>;

class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(double pointerSpeed READ pointerSpeed WRITE setPointerSpeed NOTIFY pointerSpeedChanged)
    Q_PROPERTY(double scrollSpeed READ scrollSpeed WRITE setScrollSpeed NOTIFY scrollSpeedChanged)
    Q_PROPERTY(bool haptics READ haptics WRITE setHaptics NOTIFY hapticsChanged)
    Q_PROPERTY(bool showTouches READ showTouches WRITE setShowTouches NOTIFY showTouchesChanged)
    Q_PROPERTY(bool hintsSeen READ hintsSeen WRITE setHintsSeen NOTIFY hintsSeenChanged)
    Q_PROPERTY(bool volumeButtons READ volumeButtons WRITE setVolumeButtons NOTIFY volumeButtonsChanged)
    Q_PROPERTY(QString tailscaleManual READ tailscaleManual WRITE setTailscaleManual NOTIFY tailscaleManualChanged)
    Q_PROPERTY(double minimumSpeed READ minimumSpeed CONSTANT)
    Q_PROPERTY(double maximumSpeed READ maximumSpeed CONSTANT)

public:
    static inline const StoredSetting<double> pointerSpeedSetting{QStringLiteral("pointerSpeed"), 1.0};
    static inline const StoredSetting<double> scrollSpeedSetting{QStringLiteral("scrollSpeed"), 1.0};
    static inline const StoredSetting<bool> hapticsSetting{QStringLiteral("haptics"), true};
    static inline const StoredSetting<bool> showTouchesSetting{QStringLiteral("showTouches"), true};
    static inline const StoredSetting<bool> hintsSeenSetting{QStringLiteral("hintsSeen"), false};
    static inline const StoredSetting<bool> volumeButtonsSetting{QStringLiteral("volumeButtons"), true};
    static inline const StoredSetting<QString> tailscaleManualSetting{QStringLiteral("tailscaleManual"), QString()};

    // The speed sliders' range; a speed beyond it is stored at its end.
    static constexpr double minimumSpeed() { return 0.4; }
    static constexpr double maximumSpeed() { return 2.5; }

    // Reads every setting as it is stored now.
    explicit Settings(QObject *parent = nullptr);

    double pointerSpeed() const { return m_pointerSpeed; }
    double scrollSpeed() const { return m_scrollSpeed; }
    bool haptics() const { return m_haptics; }
    bool showTouches() const { return m_showTouches; }
    bool hintsSeen() const { return m_hintsSeen; }
    bool volumeButtons() const { return m_volumeButtons; }
    const QString &tailscaleManual() const { return m_tailscaleManual; }

    // A speed that is not a number is not stored.
    void setPointerSpeed(double value);
    void setScrollSpeed(double value);
    void setHaptics(bool value);
    void setShowTouches(bool value);
    void setHintsSeen(bool value);
    void setVolumeButtons(bool value);
    // Stored without blanks and tabs at its ends; a line break is the user's to keep.
    void setTailscaleManual(const QString &text);

signals:
    void pointerSpeedChanged();
    void scrollSpeedChanged();
    void hapticsChanged();
    void showTouchesChanged();
    void hintsSeenChanged();
    void volumeButtonsChanged();
    void tailscaleManualChanged();

private:
    template <typename T>
    void store(const StoredSetting<T> &setting, T &field, const T &value, void (Settings::*changed)());

    double m_pointerSpeed;
    double m_scrollSpeed;
    bool m_haptics;
    bool m_showTouches;
    bool m_hintsSeen;
    bool m_volumeButtons;
    QString m_tailscaleManual;
};
