#pragma once
// The monitor window's colour schemes: View > Colours > System, Light or Dark.
//
// System follows the desktop: a dark desktop (its palette's window colour darker than its window
// text; Qt 6.4 says no more than its palette) gets Dark, a light one keeps the window's look as it
// always was: the system's tooltip background under green received and red transmitted text, with
// nothing else to tell them apart. Light and Dark are chosen for legibility: the transmitted
// characters are also underlined, so that the two directions differ for a reader who cannot tell
// red from green, and Dark's colours are picked for their contrast (view_colours.cpp).
//
// A scheme colours the log view (its background, text, time column, find mark and the border it
// shows while it has the keyboard) and the status bar's panels; the rest of the window keeps the
// desktop's palette.

#include "monitor/log_view_rows.h"

#include <QColor>
#include <QObject>
#include <QPalette>

#include <functional>
#include <optional>
#include <string_view>

namespace vexlor {

enum class ColourChoice { System, Light, Dark };

// The choice as the settings keep it ("system", "light", "dark"), and back (none: unknown).
std::string_view colourChoiceName(ColourChoice choice);
std::optional<ColourChoice> colourChoiceNamed(std::string_view name);

// Whether a palette is a dark one: its window colour darker than its window text.
bool paletteIsDark(const QPalette &palette);

struct ViewColours {
    bool dark = false;
    RowColours rows;
    QColor background;      // the log view's (its ToolTipBase role)
    QColor focus;           // its border while it has the keyboard (its Highlight role)
    QColor panelBackground; // the status bar's; invalid: the desktop's
    QColor panelText;       //
};

// The colours of choice on a desktop whose palette is desktop.
ViewColours viewColours(ColourChoice choice, const QPalette &desktop);

// WCAG's contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Calls changed whenever the palette of the widget it watches changes, the desktop's
// (ApplicationPaletteChange) or the widget's own (PaletteChange), but not while changed runs:
// what it sets on the widget does not call it again.
class PaletteWatch : public QObject {
public:
    PaletteWatch(QObject *watched, std::function<void()> changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> changed_;
    bool inside_ = false;
};

} // namespace vexlor
