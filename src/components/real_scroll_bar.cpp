#include "components/real_scroll_bar.h"

#include "forms/application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtGlobal>

#include <utility>

namespace vexlor {

// How Qt's scroll requests reach the model.
//
// QAbstractSlider::triggerAction computes the slider's own idea of the new position, emits
// actionTriggered, and then applies that position with setValue. The slot turns the action into
// a ScrollCode, lets the model compute and apply the real position (which pushes the native
// thumb with signals blocked), and then puts the slider's pending position back to the model's
// native position, so the setValue that follows changes nothing and emits nothing. The native
// bar never decides a position of its own.
//
// The thumb: while it is dragged (tracking on) every move is a SliderMove action with the slider
// down: ScrollThumbTrack from the slider's 32-bit tracking position. Its release gives
// ScrollThumbPosition and ScrollEnd, as the system's bar sends them. A SliderMove with the slider
// up (a click that jumps to the pointer) is a ScrollThumbPosition.
//
// Whatever sets the native value directly instead of through an action (the context menu's
// "Scroll here") arrives as valueChanged; since every push of ours blocks the signal, such a
// change is taken as a ScrollThumbPosition request too.
//
// Repaints. A log view that follows a stream moves the range and the value many times a second,
// and most of those moves do not shift the thumb by a pixel. A change of range or value repaints
// the bar only when what is drawn differs from the last paint: the thumb's rectangle, or whether
// the value stands at either end (styles may draw an arrow disabled then). The comparison waits
// for the event loop, as the repaint would: a new range and then a new value (the usual pair)
// are judged together, not by the state between them. A creep of the thumb under a growing
// range waits for kCreepMs after the last paint (the header says why).
class TRealScrollBar::NativeBar : public QScrollBar {
public:
    explicit NativeBar(TRealScrollBar *owner)
        : QScrollBar(Qt::Horizontal, owner)
        , owner_(owner) {}

protected:
    void sliderChange(SliderChange change) override {
        if ((change != SliderRangeChange && change != SliderValueChange) || !painted_) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (lookPending_) {
            return;
        }
        lookPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookPending_ = false;
                const Looks now = looks();
                if (now == paintedLooks_) {
                    return;
                }
                // Unsigned difference: a wrap of the counter between the two readings does no harm.
                if (creeps(now) && clock_() - paintedAt_ < kCreepMs) {
                    creepHeld_ = true;
                    return;
                }
                QScrollBar::sliderChange(SliderValueChange);
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent *event) override {
        QScrollBar::paintEvent(event);
        paintedLooks_ = looks();
        paintedAt_ = clock_();
        painted_ = true;
        creepHeld_ = false;
    }

public:
    void settle() {
        if (creepHeld_ && !lookPending_) {
            creepHeld_ = false;
            if (looks() != paintedLooks_) {
                QScrollBar::sliderChange(SliderValueChange);
            }
        }
    }
    std::function<std::uint32_t()> clock_ = forms::tickCount;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        QScrollBar::mousePressEvent(event);
        scrolling_ = scrolling_ || event->isAccepted();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A thumb release reports itself through sliderReleased (position, then end).
        const bool thumb = isSliderDown();
        QScrollBar::mouseReleaseEvent(event);
        if (scrolling_ && event->buttons() == Qt::NoButton) {
            scrolling_ = false;
            if (!thumb) {
                owner_->DoScroll(ScrollEnd, sliderPosition());
            }
        }
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        QScrollBar::keyReleaseEvent(event);
        if (event->isAutoRepeat()) {
            return;
        }
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            owner_->DoScroll(ScrollEnd, sliderPosition());
            break;
        default:
            break;
        }
    }
    // A wheel notch (120 eighths of a degree) is the system's wheel-scroll lines of line
    // requests, so a step is SmallChange whatever Scale is; touchpads' smaller steps add up.
    void wheelEvent(QWheelEvent *event) override {
        const QPoint delta = event->angleDelta();
        wheelRest_ += delta.y() != 0 ? delta.y() : delta.x();
        const int notches = wheelRest_ / 120;
        wheelRest_ -= notches * 120;
        const int lines = qAbs(notches) * QApplication::wheelScrollLines();
        for (int i = 0; i < lines; ++i) {
            owner_->DoScroll(notches > 0 ? ScrollLineUp : ScrollLineDown, sliderPosition());
        }
        event->accept();
    }

private:
    // What a paint of the bar depends on, as far as range and value go; the range itself only
    // tells a creep (below) from a scroll.
    struct Looks {
        QRect thumb;
        bool atMin = false;
        bool atMax = false;
        int minimum = 0;
        int maximum = 0;
        bool operator==(const Looks &other) const {
            return thumb == other.thumb && atMin == other.atMin && atMax == other.atMax;
        }
    };
    // The thumb crept under a new range: same size, a step of a pixel or two, no end reached.
    bool creeps(const Looks &now) const {
        const Looks &was = paintedLooks_;
        const QPoint step = now.thumb.topLeft() - was.thumb.topLeft();
        return (now.minimum != was.minimum || now.maximum != was.maximum) && !isSliderDown() &&
               now.atMin == was.atMin && now.atMax == was.atMax &&
               now.thumb.size() == was.thumb.size() && qAbs(step.x()) <= kCreepPixels &&
               qAbs(step.y()) <= kCreepPixels;
    }
    Looks looks() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum(), minimum(), maximum()};
    }

    TRealScrollBar *owner_;
    bool scrolling_ = false;
    int wheelRest_ = 0;
    bool painted_ = false;
    bool lookPending_ = false; // a comparison with the last paint is queued
    bool creepHeld_ = false;   // a creep of the thumb is not drawn yet
    Looks paintedLooks_;
    std::uint32_t paintedAt_ = 0; // clock_() at the last paint
};

TRealScrollBar::TRealScrollBar(QWidget *parent)
    : QWidget(parent)
    , native_(new NativeBar(this)) {
    native_->setRange(model_.nativeMin(), model_.nativeMax());
    native_->setValue(model_.nativePos());
    native_->setSingleStep(1);
    native_->setPageStep(1);
    native_->setTracking(true);
    native_->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(native_);
    setFocusPolicy(Qt::TabFocus);
    resize(121, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, native_));

    model_.callbacks.onNativeRange = [this](std::int32_t min, std::int32_t max) {
        const QSignalBlocker blocker(native_);
        native_->setRange(min, max);
    };
    model_.callbacks.onNativePos = [this](std::int32_t pos) {
        const QSignalBlocker blocker(native_);
        native_->setValue(pos);
    };
    model_.callbacks.onChange = [this] { Change(); };
    model_.callbacks.onScroll = [this](int code, double &position) {
        Scroll(static_cast<ScrollCode>(code), position);
    };

    connect(native_, &QAbstractSlider::actionTriggered, this, &TRealScrollBar::nativeAction);
    connect(native_, &QAbstractSlider::valueChanged, this, &TRealScrollBar::nativeValueChanged);
    connect(native_, &QAbstractSlider::sliderReleased, this, &TRealScrollBar::thumbReleased);
}

TRealScrollBar::~TRealScrollBar() {
    // The model's callbacks name the native bar, which QWidget destroys after this body.
    model_.callbacks = {};
}

QScrollBar *TRealScrollBar::nativeBar() const {
    return native_;
}

void TRealScrollBar::settle() {
    native_->settle();
}

void TRealScrollBar::setClock(std::function<std::uint32_t()> clock) {
    native_->clock_ = std::move(clock);
}

QSize TRealScrollBar::sizeHint() const {
    return native_->sizeHint();
}

bool TRealScrollBar::SetParams(double position, double min, double max) {
    if (!model_.setParams(position, min, max)) {
        qWarning("%s", kValueOutOfRangeText);
        return false;
    }
    return true;
}

void TRealScrollBar::setKind(TScrollBarKind kind) {
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    setGeometry(x(), y(), height(), width());
    const QSignalBlocker blocker(native_);
    native_->setOrientation(kind == TScrollBarKind::sbVertical ? Qt::Vertical : Qt::Horizontal);
}

void TRealScrollBar::DoScroll(ScrollCode code, std::int32_t trackingPos) {
    model_.doScroll(code, trackingPos);
    syncNativeThumb();
}

void TRealScrollBar::Change() {
    if (OnChange) {
        OnChange(*this);
    }
}

void TRealScrollBar::Scroll(ScrollCode code, double &scrollPos) {
    if (OnScroll) {
        OnScroll(*this, code, scrollPos);
    }
}

void TRealScrollBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    native_->setGeometry(rect());
}

void TRealScrollBar::nativeAction(int action) {
    ScrollCode code = ScrollEnd;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = ScrollLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = ScrollLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = ScrollPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = ScrollPageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = ScrollTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = ScrollBottom;
        break;
    case QAbstractSlider::SliderMove:
        code = native_->isSliderDown() ? ScrollThumbTrack : ScrollThumbPosition;
        break;
    default:
        return;
    }
    DoScroll(code, native_->sliderPosition());
}

void TRealScrollBar::nativeValueChanged(int value) {
    if (value != model_.nativePos()) {
        DoScroll(ScrollThumbPosition, value);
    }
}

void TRealScrollBar::thumbReleased() {
    const std::int32_t tracking = native_->sliderPosition();
    DoScroll(ScrollThumbPosition, tracking);
    DoScroll(ScrollEnd, tracking);
}

// The native bar's pending position (and value) become the model's native position again.
void TRealScrollBar::syncNativeThumb() {
    const QSignalBlocker blocker(native_);
    native_->setSliderPosition(model_.nativePos());
    if (native_->value() != model_.nativePos()) {
        native_->setValue(model_.nativePos());
    }
}

} // namespace vexlor
