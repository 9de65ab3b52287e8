#pragma once

// The trackpad surface: a multi-touch item that feeds the gesture engine from Qt's touch, mouse
// and wheel events, drives its timers, receives the keyboard's text and draws the glows and
// ripples under the fingers. The main screen places it over the whole window and wires its
// callbacks; QML sees the options and the keyboard flag as properties.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/input/TouchSurface.h"
#include "Kelvor/input/TrackpadEngine.h"
#include "Kelvor/input/TrackpadGlows.h"
#include "Kelvor/input/TrackpadOptions.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Haptics;
namespace MainQueue { class WorkItem; }

// The keyboard's text-input traits. Everything that could rewrite what the user types is off,
// so each keystroke reaches the host as typed.
struct TextInputTraits {
    enum class KeyboardType { defaultKey };
    enum class KeyboardAppearance { defaultKey, light, dark };

    bool autocorrection = false;
    bool autocapitalization = false;
    bool spellChecking = false;
    bool smartQuotes = false;
    bool smartDashes = false;
    bool smartInsertDelete = false;
    bool inlinePrediction = false;
    KeyboardType keyboardType = KeyboardType::defaultKey;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::dark;   // no Qt equivalent; kept for the platform

    // What Qt's input methods understand of these.
    Qt::InputMethodHints hints() const;
    friend bool operator==(const TextInputTraits &, const TextInputTraits &) = default;
};

class TrackpadUIView : public TouchSurface {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double pointerSpeed READ pointerSpeed WRITE setPointerSpeed NOTIFY optionsChanged)
    Q_PROPERTY(double scrollSpeed READ scrollSpeed WRITE setScrollSpeed NOTIFY optionsChanged)
    Q_PROPERTY(bool naturalScroll READ naturalScroll WRITE setNaturalScroll NOTIFY optionsChanged)
    Q_PROPERTY(bool haptics READ haptics WRITE setHaptics NOTIFY optionsChanged)
    Q_PROPERTY(bool showTouches READ showTouches WRITE setShowTouches NOTIFY optionsChanged)
    Q_PROPERTY(bool keyboardOn READ keyboardOn WRITE setKeyboardOn NOTIFY keyboardOnChanged)
    Q_PROPERTY(QColor tintColor READ tintColor WRITE setTintColor NOTIFY tintColorChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool fastTouches READ fastTouches NOTIFY fastTouchesChanged)

public:
    explicit TrackpadUIView(QQuickItem *parent = nullptr);
    ~TrackpadUIView() override;

    // Outputs, wired by the main screen. Each may be left empty.
    std::function<void(const RemoteMessage &)> send;
    std::function<void()> onFirstTouch;
    // One pointer move event that carried this many samples: the connection's statistics add 1
    // to their `events` and `samples` to their `coalesced`.
    std::function<void(int samples)> stats;
    std::function<void(const QString &text)> onText;   // typed text, unchanged; Return arrives as "\n"
    std::function<void()> onDelete;                    // backspace, also with nothing typed

    // Where impacts go; the process's shared recorder unless replaced.
    void setHapticsSink(Haptics *sink) { m_haptics = sink; }

    // The bridge's update: takes new options and the keyboard flag at once, then applies the
    // keyboard rule (see setKeyboardOn).
    void bridgeUpdate(const TrackpadOptions &options, bool keyboardOn);

    TrackpadOptions options() const { return m_engine.options; }
    double pointerSpeed() const { return m_engine.options.pointerSpeed; }
    double scrollSpeed() const { return m_engine.options.scrollSpeed; }
    bool naturalScroll() const { return m_engine.options.naturalScroll; }
    bool haptics() const { return m_engine.options.haptics; }
    bool showTouches() const { return m_engine.options.showTouches; }
    void setPointerSpeed(double v);
    void setScrollSpeed(double v);
    void setNaturalScroll(bool v);
    void setHaptics(bool v);
    void setShowTouches(bool v);

    // The view holds the keyboard (keeps the active focus and asks for the input panel) exactly
    // while this is on. Every update re-applies the rule, so a focus the system took away comes
    // back on the next one.
    bool keyboardOn() const { return m_keyboardOn; }
    void setKeyboardOn(bool on);
    bool wantsKeyboard() const { return m_wantsKeyboard; }   // the last flag applied
    bool isFirstResponder() const { return hasActiveFocus(); }
    bool becomeFirstResponder();
    bool resignFirstResponder();

    TextInputTraits traits;

    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    // While fingers are down the view asks for frames (and touch delivery) at up to 120 Hz. Qt 6.4
    // cannot set a window's frame rate, so the request is only kept here.
    bool fastTouches() const { return m_fastTouches; }

    // For tests and the main screen's own checks.
    const TrackpadEngine &engine() const { return m_engine; }
    const TrackpadGlows &glows() const { return m_glows; }
    bool isWheelTimerRunning() const { return m_wheel != nullptr; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void optionsChanged();
    void keyboardOnChanged();
    void tintColorChanged();
    void reduceMotionChanged();
    void fastTouchesChanged();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void setOptions(const TrackpadOptions &options);
    template <typename T> void setOption(T TrackpadOptions::*field, T value);
    void applyKeyboardRule();
    void feedback(const TrackpadFeedbackEvent &event);
    void setFastTouches(bool on);

    TrackpadEngine m_engine;
    TrackpadGlows m_glows;
    std::shared_ptr<MainQueue::WorkItem> m_wheel;   // the wheel's quiet time on the main queue, while due
    Haptics *m_haptics = nullptr;
    bool m_keyboardOn = false;
    bool m_wantsKeyboard = false;
    bool m_reduceMotion = false;
    bool m_fastTouches = false;
    QColor m_tint;
};
