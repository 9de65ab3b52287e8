#pragma once

// The watch's trackpad page: a drag moves the pointer (each step times 3.2), a touch that travels
// less than 6 points is a tap (a left click, or a right click when held over 0.5 s) with the click
// haptic, and the crown scrolls (each change of its value, times 18, is one scroll message). Its
// status line and icon follow the link. The page's surface feeds it the drag and the crown.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class WatchLink;

class TrackpadPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TrackpadModel)
    QML_UNCREATABLE("the watch app makes its pages")
    Q_PROPERTY(QString icon READ icon NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static constexpr double gain = 3.2;
    static constexpr double tapTravel = 6;          // points
    static constexpr double rightClickHeld = 0.5;   // seconds
    static constexpr double crownGain = 18;
    static constexpr double crownLimit = 1'000'000;
    // A mouse wheel notch (120 eighths of a degree) stands for this much crown.
    static constexpr double crownPerNotch = 0.1;

    explicit TrackpadPage(WatchLink &link, QObject *parent = nullptr);

    // The drag's translation from where it began, on each update (the first at the touch itself).
    void dragChanged(QPointF translation);
    void dragEnded();
    // The drag was taken away (the window lost the pointer): it ends without a tap.
    void dragCancelled();
    // The crown's value moved to this (the range is the caller's); only its differences are sent.
    void crownChanged(double value);
    double crown() const { return m_crown; }
    // The wheel turned by so many eighths of a degree: the crown turns with it, within its range.
    void wheel(int angleDelta);

    QString icon() const;
    bool connected() const;
    QString status() const;

signals:
    void statusChanged();

private:
    WatchLink &m_link;
    QPointF m_last;
    double m_travel = 0;
    double m_started;
    double m_crown = 0;
    double m_lastCrown = 0;
};
