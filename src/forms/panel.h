#pragma once
// A panel that reports its size changes, and a paint box whose owner draws its content.

#include <QFrame>
#include <QWidget>

#include <functional>

class QPainter;

namespace vexlor::forms {

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);

    std::function<void()> OnResize; // after every size change

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget *parent = nullptr);

    // Draws the box's content; the painter is clipped to the area being repainted. Without a
    // handler the box shows its parent's background.
    std::function<void(QPainter &, const QRect &dirty)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vexlor::forms
