#pragma once

// The dock at the bottom of the main screen: the bar of buttons that opens the panels and sheets,
// the keyboard row of special and modifier keys that takes the bar's place while the keyboard is
// up, and the panel above either. It changes only state the main screen owns, sends through the
// main screen's road to the connection object, and ticks once per key it sends. Dock.qml lays it out.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/input/DockPanel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class ContentView;
class Haptics;
class RemoteClient;

// What the dock's faces depend on.
struct DockInput {
    bool connected = false;
    bool isTV = false;
    bool tvCursorReady = false;
    bool arrowsMode = false;                       // the TV's foreground application takes arrows
    std::optional<HostPlatform> selectedPlatform;  // the selected computer's, none for a TV or nothing
    bool screenMode = false;
    std::optional<DockPanel> panel;

    static DockInput of(const RemoteClient &client, std::optional<DockPanel> panel);
};

// One button of the bar; its action is named by its id.
struct DockButton {
    enum class Action { keyboard, shortcuts, tvRemote, arrows, media, apps, screen, settings };
    Action action = Action::keyboard;
    QString symbol;
    QString label;
    bool selected = false;

    friend bool operator==(const DockButton &, const DockButton &) = default;
};
QString toRaw(DockButton::Action action);
std::optional<DockButton::Action> dockActionFromRaw(QStringView raw);

// One key of the keyboard row.
struct KeyCap {
    enum class Action { toggleModifier, sendKey, hideKeyboard };
    QString text;     // the face when there is no symbol
    QString symbol;
    QString label;
    bool highlighted = false;
    Action action = Action::sendKey;
    KeyModifiers modifier;                 // toggleModifier
    SpecialKey key = SpecialKey::escape;   // sendKey

    friend bool operator==(const KeyCap &, const KeyCap &) = default;
};

class Dock : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DockModel)
    QML_UNCREATABLE("the main screen makes its dock")

    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(bool keyboardOn READ keyboardOn NOTIFY changed)
    Q_PROPERTY(QVariantList bar READ barModel NOTIFY changed)
    Q_PROPERTY(QVariantList keys READ keysModel NOTIFY changed)
    Q_PROPERTY(QVariantMap hideKey READ hideKeyModel CONSTANT)
    Q_PROPERTY(QString panel READ panelModel NOTIFY changed)   // "", "shortcuts", "media" or "tvRemote"
    Q_PROPERTY(QVariantList shortcutCells READ shortcutCellsModel NOTIFY changed)
    Q_PROPERTY(QVariantList mediaKeys READ mediaKeysModel NOTIFY changed)
    Q_PROPERTY(QVariantList tvKeys READ tvKeysModel CONSTANT)
    Q_PROPERTY(int taps READ taps NOTIFY tapsChanged)

public:
    static constexpr double disabledOpacity = 0.45;
    static constexpr double tickIntensity = 0.6;

    Dock(ContentView &screen, RemoteClient &client, QObject *parent = nullptr);

    // The bar's slots, left to right; absent slots are left out.
    static std::vector<DockButton> bar(const DockInput &input);
    // The modifier group (by the kind of the selected device) and the common keys, with the latched
    // modifiers highlighted; the hide key stands apart.
    static std::vector<KeyCap> keyboardRow(const DockInput &input, KeyModifiers latched);
    static KeyCap hideKey();

    // The dock's own operations; each counts one tap (one tick).
    void perform(const RemoteMessage &message);
    void pressTVKey(TVKey key);
    void sendKey(SpecialKey key);
    void toggleModifier(KeyModifiers member);

    // What its controls call.
    Q_INVOKABLE void tapButton(const QString &action);
    Q_INVOKABLE void tapKey(int index);
    Q_INVOKABLE void tapHideKey();
    Q_INVOKABLE void tapShortcut(int index);
    Q_INVOKABLE void tapMediaKey(int index);
    Q_INVOKABLE void tapTVKey(int index);

    // Where the tick goes; the process's shared recorder unless replaced.
    void setHapticsSink(Haptics *sink) { m_haptics = sink; }

    DockInput input() const;
    bool enabled() const;
    double opacity() const { return enabled() ? 1.0 : disabledOpacity; }
    bool keyboardOn() const;
    int taps() const { return m_taps; }

    QVariantList barModel() const;
    QVariantList keysModel() const;
    QVariantMap hideKeyModel() const;
    QString panelModel() const;
    QVariantList shortcutCellsModel() const;
    QVariantList mediaKeysModel() const;
    QVariantList tvKeysModel() const;

signals:
    void changed();
    void tapsChanged();

private:
    void tap(DockButton::Action action);
    void tick();

    ContentView &m_screen;
    QPointer<RemoteClient> m_client;
    Haptics *m_haptics = nullptr;
    int m_taps = 0;
};
