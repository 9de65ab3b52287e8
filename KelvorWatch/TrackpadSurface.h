#pragma once

// The trackpad page's touch area: one finger (or the mouse) drags from where it went down, and the
// mouse wheel stands for the crown. It keeps the pointer to itself, so the page view does not
// take a drag on the trackpad for a page turn.

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class TrackpadPage;

class TrackpadSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TrackpadPage *model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit TrackpadSurface(QQuickItem *parent = nullptr);

    TrackpadPage *model() const { return m_model; }
    void setModel(TrackpadPage *model);

signals:
    void modelChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<TrackpadPage> m_model;
    QPointF m_origin;
    bool m_dragging = false;
};
