#pragma once
// A toolbar button of the docking toolbars: 80 x 22 pixels, caption as text only, with a group
// index and a down state.
//
// Group rules (a group = the buttons of one toolbar with the same group index above 0):
// - putting a button down releases the other buttons of its group;
// - a group button that may be released (setAllowAllUp) toggles with each click; the others stay
//   down when clicked again, until another button of their group goes down;
// - a button without group (index 0) does not stay down.
// The click changes the down state by these rules before clicked() is emitted.

#include <QToolButton>

namespace vexlor::forms {

class TToolbarButton : public QToolButton {
    Q_OBJECT
public:
    explicit TToolbarButton(const QString &caption, QWidget *parent = nullptr);

    void setGroupIndex(int group);
    int groupIndex() const { return group_; }
    void setAllowAllUp(bool allow) { allowAllUp_ = allow; }
    bool allowAllUp() const { return allowAllUp_; }
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

    bool downState() const { return down_; }
    // Down releases the rest of the group. Up is ignored for a group button that may not be
    // released, so that its group keeps one button down.
    void setDownState(bool down);

    // Bold caption while down, regular while up. Touches the font only when the down state
    // differs from what the font last showed, so calling it often costs next to nothing.
    void updateCaptionFont();
    bool captionBold() const { return fontBold_; }

protected:
    void nextCheckState() override;
    void checkStateSet() override;

private:
    void releaseGroup();

    int group_ = 0;
    bool allowAllUp_ = false;
    int tag_ = 0;
    bool down_ = false; // mirrors the checked state, read on every refresh tick
    bool fontBold_ = false;
};

} // namespace vexlor::forms
