#pragma once

// The scene phase of the app: active (in front, taking input), inactive (visible but not taking
// input) or background (hidden), from the application state the windowing system reports.

#include <QObject>

#include <functional>

class SceneState : public QObject {
    Q_OBJECT
public:
    enum class Phase { active, inactive, background };

    // Follows the running QGuiApplication.
    explicit SceneState(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    // Called with the new phase on every change (never for an unchanged one).
    std::function<void(Phase)> onChange;

    static Phase phaseOf(Qt::ApplicationState state);

private:
    void applicationStateChanged(Qt::ApplicationState state);

    Phase m_phase;
};
