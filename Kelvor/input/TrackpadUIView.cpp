/*
 * Turns Qt events into calls on the gesture engine, and the engine's callbacks, hooked up in the
 * constructor, into messages, haptics, timers and pictures. Option and keyboard changes pass
 * through bridgeUpdate, which ends by matching the focus to the keyboard flag. Drawing is a loop
 * that feeds itself: a feedback event changes m_glows and asks for a frame, then updatePaintNode
 * builds the sprites and queues a prune and another frame until nothing is left. m_glows changes
 * on the GUI thread and is read while that thread waits for the scene graph's sync.
 */
#include "Kelvor/input/TrackpadUIView.h"

#include "Kelvor/core/Assign.h"
#include "platform/Haptics.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPalette>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGTransformNode>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Typed text only: Ctrl and Super combinations and control characters are shortcuts, not text for the host.
bool isTypedText(const QKeyEvent *event)
{
    // One refused character refuses the whole text. Tab passes; Escape (0x1b) and Delete (0x7f) do
    // not. Shift and Alt are not tested.
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7f); });
}

QImage glowImage(const QColor &tint, TrackpadGlows::Look look, qreal dpr)
{
    // In device pixels, rounded up: 120 points at a ratio of 1.33 give 159.6, so 160. Scale and
    // fade come later from the scene graph nodes, so one image serves all glows of a look.
    const int side = int(std::ceil(TrackpadGlows::glowSize * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // From the centre to the middle of each edge: the gradient's ellipse spans the whole square.
    QRadialGradient gradient(QPointF(side / 2.0, side / 2.0), side / 2.0);
    const auto stops = TrackpadGlows::stops(look);
    const auto at = [&](double alpha) {
        QColor c = tint;
        c.setAlphaF(float(tint.alphaF() * alpha));
        return c;
    };
    gradient.setColorAt(0, at(stops.at0));
    gradient.setColorAt(0.45, at(stops.at45));
    gradient.setColorAt(1, at(stops.at1));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Drawn at the ripple's largest scale, so it stays sharp as it grows.
constexpr double ringResolution = TrackpadGlows::rippleScaleTo;
// The pen is centred on the circle's edge, so half its width falls outside on each side: 52 + 2 =
// 54 points. Without that the stroke would be cut off at the edges.
constexpr double ringSide = TrackpadGlows::rippleDiameter + TrackpadGlows::rippleLineWidth;

QImage ringImage(const QColor &tint, qreal dpr)
{
    // At a ratio of 2 the scale is 3: a 162 pixel square, a 6 pixel pen and a 156 pixel circle,
    // leaving the 3 pixel margin that the outer half of the pen needs.
    const double scale = dpr * ringResolution;
    const int side = int(std::ceil(ringSide * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QColor stroke = tint;
    stroke.setAlphaF(float(tint.alphaF() * TrackpadGlows::rippleOpacity));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, TrackpadGlows::rippleLineWidth * scale));
    painter.setBrush(Qt::NoBrush);
    const double d = TrackpadGlows::rippleDiameter * scale;
    painter.drawEllipse(QRectF((side - d) / 2, (side - d) / 2, d, d));
    return image;
}

// The feedback's node tree keeps its textures, so they live and die on the render thread.
class FeedbackNode : public QSGNode {
public:
    QColor tint;
    qreal dpr = 0;
    std::unique_ptr<QSGTexture> normal, drag, ring;
};

} // namespace

Qt::InputMethodHints TextInputTraits::hints() const
{
    Qt::InputMethodHints h;
    if (!autocapitalization)
        h |= Qt::ImhNoAutoUppercase;
    // One hint stands for all three, so a single one left on keeps prediction.
    if (!autocorrection && !spellChecking && !inlinePrediction)
        h |= Qt::ImhNoPredictiveText;
    return h;
}

TrackpadUIView::TrackpadUIView(QQuickItem *parent) : TouchSurface(m_engine, parent), m_haptics(&Haptics::shared())
{
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    m_tint = QGuiApplication::palette().color(QPalette::Highlight);

    // A wheel scroll under way ends with the touches when the surface stops taking them.
    connect(this, &TouchSurface::acceptsTouchesChanged, this, [this] {
        if (!acceptsTouches())
            m_engine.endWheelScroll();
    });

    // This hook and the next two look up the view's callback when they fire, so the owner may set
    // or replace it after construction. The test matters: calling an empty std::function throws.
    m_engine.send = [this](const RemoteMessage &m) {
        if (send)
            send(m);
    };
    m_engine.onFirstTouch = [this] {
        if (onFirstTouch)
            onFirstTouch();
    };
    m_engine.stats = [this](int samples) {
        if (stats)
            stats(samples);
    };
    m_engine.haptic = [this](const HapticRequest &request) {
        if (m_haptics)
            m_haptics->play(request);
    };
    m_engine.prepareHaptic = [this](HapticRequest::ImpactStyle style) {
        if (m_haptics)
            m_haptics->prepare(style);
    };
    m_engine.feedback = [this](const TrackpadFeedbackEvent &event) { feedback(event); };
    m_engine.fastTouches = [this](bool on) { setFastTouches(on); };
    m_engine.holdTimerChanged = [this](std::optional<double> deadline) {
        setHoldTimer(deadline, TrackpadEngine::holdDelay);
    };
    m_engine.wheelTimerChanged = [this](std::optional<double> deadline) {
        runTimer(m_wheel, deadline, TrackpadEngine::wheelQuietTime, [this] { m_engine.fireWheelTimer(); });
    };
}

TrackpadUIView::~TrackpadUIView()
{
    // The scheduled work calls into this view, so it must not fire once the view is gone.
    if (m_wheel)
        m_wheel->cancel();
}

// ---- the bridge -------------------------------------------------------------------------------

void TrackpadUIView::bridgeUpdate(const TrackpadOptions &options, bool keyboardOn)
{
    setOptions(options);
    if (m_keyboardOn != keyboardOn) {
        m_keyboardOn = keyboardOn;
        emit keyboardOnChanged();
    }
    // Runs even when nothing changed. keyboardOnChanged has already gone out, so its handlers
    // still see the old wantsKeyboard.
    applyKeyboardRule();
}

void TrackpadUIView::setOptions(const TrackpadOptions &options)
{
    if (assign(m_engine.options, options))
        emit optionsChanged();
}

template <typename T> void TrackpadUIView::setOption(T TrackpadOptions::*field, T value)
{
    // Sends the whole set with one field changed, so even a new pointer speed re-applies the
    // keyboard rule and can take the focus back.
    TrackpadOptions o = m_engine.options;
    o.*field = value;
    bridgeUpdate(o, m_keyboardOn);
}

void TrackpadUIView::setPointerSpeed(double v) { setOption(&TrackpadOptions::pointerSpeed, v); }
void TrackpadUIView::setScrollSpeed(double v) { setOption(&TrackpadOptions::scrollSpeed, v); }
void TrackpadUIView::setNaturalScroll(bool v) { setOption(&TrackpadOptions::naturalScroll, v); }
void TrackpadUIView::setHaptics(bool v) { setOption(&TrackpadOptions::haptics, v); }
void TrackpadUIView::setShowTouches(bool v) { setOption(&TrackpadOptions::showTouches, v); }

void TrackpadUIView::setKeyboardOn(bool on)
{
    bridgeUpdate(m_engine.options, on);
}

// Compares with the actual focus too, so an update with an unchanged flag still brings the
// keyboard back (or away) when something else moved the focus.
void TrackpadUIView::applyKeyboardRule()
{
    const bool old = m_wantsKeyboard;
    // Stored whether or not the focus follows: if becoming first responder fails, the focus test
    // below makes the next update try again.
    m_wantsKeyboard = m_keyboardOn;
    if (old == m_keyboardOn && isFirstResponder() == m_keyboardOn)
        return;
    if (m_keyboardOn)
        becomeFirstResponder();
    else
        resignFirstResponder();
}

bool TrackpadUIView::becomeFirstResponder()
{
    forceActiveFocus(Qt::OtherFocusReason);
    if (hasActiveFocus())
        QGuiApplication::inputMethod()->show();
    return hasActiveFocus();
}

bool TrackpadUIView::resignFirstResponder()
{
    // Must come before the focus is given up, while the test can still tell whether the panel is
    // ours; hiding it without the focus could close it for another item.
    if (hasActiveFocus())
        QGuiApplication::inputMethod()->hide();
    setFocus(false);
    return true;
}

void TrackpadUIView::setTintColor(const QColor &color)
{
    if (!assign(m_tint, color))
        return;
    emit tintColorChanged();
    update();
}

void TrackpadUIView::setReduceMotion(bool on)
{
    if (assign(m_reduceMotion, on))
        emit reduceMotionChanged();
}

void TrackpadUIView::setFastTouches(bool on)
{
    if (assign(m_fastTouches, on))
        emit fastTouchesChanged();
}

// ---- the wheel as two fingers -----------------------------------------------------------------

void TrackpadUIView::wheelEvent(QWheelEvent *event)
{
    if (const auto step = wheelStep(event, m_engine.isWheelScrolling()))
        m_engine.wheelScrolled(event->phase(), step->movement, step->time);
}

// ---- keyboard ---------------------------------------------------------------------------------

void TrackpadUIView::keyPressEvent(QKeyEvent *event)
{
    // These keys come first because their text is a control character, which isTypedText would
    // refuse. Modifiers are not looked at, so Ctrl+Return also sends a line break.
    switch (event->key()) {
    case Qt::Key_Backspace:
        event->accept();
        if (onDelete)
            onDelete();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (onText)
            onText(u"\n"_qs);
        return;
    default:
        break;
    }
    if (!isTypedText(event)) {
        event->ignore();
        return;
    }
    event->accept();
    if (onText)
        onText(event->text());
}

// On-screen keyboards deliver what was typed as committed text; the view shows no text of its
// own, so there is never anything composed to replace.
void TrackpadUIView::inputMethodEvent(QInputMethodEvent *event)
{
    event->accept();
    // An event that only updates a composition has an empty commit string and sends nothing.
    // Committed text skips isTypedText, so it may hold a line break.
    const QString text = event->commitString();
    if (!text.isEmpty() && onText)
        onText(text);
}

QVariant TrackpadUIView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(traits.hints());
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    default:
        return QQuickItem::inputMethodQuery(query);
    }
}

// ---- glows and ripples ------------------------------------------------------------------------

void TrackpadUIView::feedback(const TrackpadFeedbackEvent &event)
{
    const double now = MediaClock::now();
    // Frames prune too, but while the window draws none, this keeps finished entries from piling
    // up.
    m_glows.prune(now);
    m_glows.apply(event, now, m_reduceMotion);
    update();
}

QSGNode *TrackpadUIView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const double now = MediaClock::now();
    auto *root = static_cast<FeedbackNode *>(oldNode);
    const bool anything = !m_glows.glows().empty() || !m_glows.ripples().empty();
    if (!anything || !m_tint.isValid() || !window()) {
        // Deleting the node frees its textures as well; the next touch makes all three again.
        delete root;
        return nullptr;
    }
    if (!root)
        root = new FeedbackNode;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    // A new node has no ring yet, and the ratio can change when the window moves to another
    // screen. Other frames reuse the textures.
    if (root->tint != m_tint || root->dpr != dpr || !root->ring) {
        root->tint = m_tint;
        root->dpr = dpr;
        root->normal.reset(window()->createTextureFromImage(glowImage(m_tint, TrackpadGlows::Look::normal, dpr)));
        root->drag.reset(window()->createTextureFromImage(glowImage(m_tint, TrackpadGlows::Look::drag, dpr)));
        root->ring.reset(window()->createTextureFromImage(ringImage(m_tint, dpr)));
    }
    // Sprites are rebuilt for each frame. After a texture change the old image nodes have to go in
    // any case, as they still point at the deleted textures. Deleting a child frees its subtree.
    while (QSGNode *child = root->firstChild()) {
        root->removeChildNode(child);
        delete child;
    }
    const auto addSprite = [&](QSGTexture *texture, double side, const TrackpadGlows::Sprite &s) {
        if (s.opacity <= 0)
            return;
        auto *transform = new QSGTransformNode;
        QMatrix4x4 m;
        // The scale applies first, around the sprite's centre at the origin, then the move: a 120
        // point glow at x = 100 with scale 0.7 spans 58 to 142. The other order would scale the
        // position too.
        m.translate(float(s.point.x()), float(s.point.y()));
        m.scale(float(s.scale));
        transform->setMatrix(m);
        auto *opacity = new QSGOpacityNode;
        opacity->setOpacity(s.opacity);
        QSGImageNode *image = window()->createImageNode();
        image->setTexture(texture);
        // Sprites share these textures and FeedbackNode keeps them across frames; an owning image
        // node would delete them with itself.
        image->setOwnsTexture(false);
        image->setFiltering(QSGTexture::Linear);
        image->setRect(QRectF(-side / 2, -side / 2, side, side));
        opacity->appendChildNode(image);
        transform->appendChildNode(opacity);
        root->appendChildNode(transform);
    };
    for (const auto &glow : m_glows.glows())
        addSprite(glow.look == TrackpadGlows::Look::drag ? root->drag.get() : root->normal.get(),
                  TrackpadGlows::glowSize, TrackpadGlows::sprite(glow, now));
    for (const auto &ripple : m_glows.ripples())
        addSprite(root->ring.get(), ringSide, TrackpadGlows::sprite(ripple, now));

    // The next frame, from the GUI thread: drop what has finished and draw again while anything moves.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Being queued, this is dropped if the view is destroyed first. Once prune has emptied
            // the lists, the frame asked for here returns early and queues nothing, which ends the
            // loop.
            m_glows.prune(MediaClock::now());
            update();   // with nothing left, the next frame removes the last faded sprites
        },
        Qt::QueuedConnection);
    return root;
}
