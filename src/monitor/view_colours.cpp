#include "monitor/view_colours.h"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexlor {

namespace {

// Dark, by WCAG contrast ratio against its background #1E1E1E: received #7EE087 10.2:1,
// transmitted #FFA88C 8.9:1 (both above the 7:1 of the strictest level, for text in a small
// font), the time column and frame columns #B0B0B0 7.7:1. On the find mark #1A3D66 (1.5:1 to
// the background, enough to see the band) the text keeps 6.8:1, 5.9:1 and 5.1:1, above the 4.5:1
// that ordinary text needs. The keyboard's border #4A9EFF 6.1:1; the status panels' text
// #E6E6E6 on #2B2B2B 11.3:1. Received is the lighter of the two directions, and transmitted is
// underlined besides. The light scheme's dark red summary of a bad frame and its blue-grey marker
// rows would all but vanish here: a bad frame's summary is #FF8A80 (6.4:1 on the bad frames' tint
// over the background, #481818), a marker row's text #A8B4FF (8.4:1).
const QColor kDarkBackground(0x1E, 0x1E, 0x1E);
const QColor kDarkReceived(0x7E, 0xE0, 0x87);
const QColor kDarkTransmitted(0xFF, 0xA8, 0x8C);
const QColor kDarkTime(0xB0, 0xB0, 0xB0);
const QColor kDarkMark(0x1A, 0x3D, 0x66);
const QColor kDarkFocus(0x4A, 0x9E, 0xFF);
const QColor kDarkPanel(0x2B, 0x2B, 0x2B);
const QColor kDarkPanelText(0xE6, 0xE6, 0xE6);
const QColor kDarkBadSummary(0xFF, 0x8A, 0x80);
// An answer's mark: the light scheme's dark magenta would sink into the background; #F08CF0.
const QColor kDarkAnswerMark(0xF0, 0x8C, 0xF0);
const QColor kDarkMarker(0xA8, 0xB4, 0xFF);
// Light on a dark desktop, whose tooltip colours are dark too: the light tooltip yellow that the
// green (5.0:1) and red (3.9:1) text was made for, and light panels.
const QColor kLightBackground(0xFF, 0xFF, 0xDC);
const QColor kLightPanel(0xF0, 0xF0, 0xF0);
const QColor kLightPanelText(0x00, 0x00, 0x00);

double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

std::string_view colourChoiceName(ColourChoice choice) {
    switch (choice) {
    case ColourChoice::Light:
        return "light";
    case ColourChoice::Dark:
        return "dark";
    case ColourChoice::System:
        break;
    }
    return "system";
}

std::optional<ColourChoice> colourChoiceNamed(std::string_view name) {
    for (const ColourChoice choice :
         {ColourChoice::System, ColourChoice::Light, ColourChoice::Dark}) {
        if (name == colourChoiceName(choice)) {
            return choice;
        }
    }
    return std::nullopt;
}

bool paletteIsDark(const QPalette &palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

ViewColours viewColours(ColourChoice choice, const QPalette &desktop) {
    const bool darkDesktop = paletteIsDark(desktop);
    ViewColours colours;
    colours.dark = choice == ColourChoice::Dark || (choice == ColourChoice::System && darkDesktop);
    if (colours.dark) {
        colours.rows = RowColours{kDarkReceived, kDarkTransmitted, kDarkTime, kDarkMark, true};
        colours.rows.badSummary = kDarkBadSummary;
        colours.rows.marker = kDarkMarker;
        colours.rows.answerMark = kDarkAnswerMark;
        colours.background = kDarkBackground;
        colours.focus = kDarkFocus;
        colours.panelBackground = kDarkPanel;
        colours.panelText = kDarkPanelText;
        return colours;
    }
    // The window's look as it always was: the desktop's own colours around today's text.
    colours.background = desktop.color(QPalette::ToolTipBase);
    colours.focus = desktop.color(QPalette::Highlight);
    if (choice == ColourChoice::Light) {
        colours.rows.underlineTransmitted = true;
        if (darkDesktop) {
            colours.background = kLightBackground;
            colours.panelBackground = kLightPanel;
            colours.panelText = kLightPanelText;
        }
    }
    return colours;
}

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PaletteWatch::PaletteWatch(QObject *watched, std::function<void()> changed)
    : QObject(watched)
    , changed_(std::move(changed)) {
    watched->installEventFilter(this);
}

bool PaletteWatch::eventFilter(QObject *watched, QEvent *event) {
    const bool palette =
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
    if (palette && !inside_) {
        inside_ = true;
        changed_();
        inside_ = false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vexlor
