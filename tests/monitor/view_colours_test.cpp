// View > Colours: the dark scheme's contrast, the choice remembered, System following the
// desktop's palette, Light staying light on a dark desktop, and received and transmitted text
// that differ by more than their hue in the chosen schemes.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "monitor/log_view.h"
#include "monitor/log_view_rows.h"
#include "monitor/view_colours.h"
#include "support/monitor_windows_qt.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexlor {
namespace {

// A desktop with a dark scheme, as a platform theme would hand it over.
QPalette darkDesktop() {
    QPalette palette(QColor(0x35, 0x35, 0x35), QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
    return palette;
}

// What the eye sees of a translucent tint laid over a background.
QColor over(const QColor &tint, const QColor &background) {
    const double a = tint.alphaF();
    const auto mix = [a](double top, double under) { return top * a + under * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(tint.redF(), background.redF())),
                            static_cast<float>(mix(tint.greenF(), background.greenF())),
                            static_cast<float>(mix(tint.blueF(), background.blueF())));
}

TEST(ViewColours, DarkTextKeepsItsContrastOnTheBackgroundAndTheMark) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);

    const ViewColours dark = viewColours(ColourChoice::Dark, QApplication::palette());
    ASSERT_TRUE(dark.dark);
    const struct {
        const char *what;
        QColor text;
        QColor on;
        double least;
    } pairs[] = {
        // Text in a small font: the strictest level on the background, ordinary text on the mark.
        {"received", dark.rows.received, dark.background, 7.0},
        {"transmitted", dark.rows.transmitted, dark.background, 7.0},
        {"time", dark.rows.time, dark.background, 7.0},
        {"received on the mark", dark.rows.received, dark.rows.mark, 4.5},
        {"transmitted on the mark", dark.rows.transmitted, dark.rows.mark, 4.5},
        {"time on the mark", dark.rows.time, dark.rows.mark, 4.5},
        {"the mark's band", dark.rows.mark, dark.background, 1.3},
        // The Decode column and the rows of a bad frame, and the marker rows of line events.
        {"a bad frame's summary", dark.rows.badSummary, over(dark.rows.badTint, dark.background),
         4.5},
        {"received in a bad frame", dark.rows.received, over(dark.rows.badTint, dark.background),
         4.5},
        {"transmitted in a bad frame", dark.rows.transmitted,
         over(dark.rows.badTint, dark.background), 4.5},
        {"the time column in a bad frame", dark.rows.time, over(dark.rows.badTint, dark.background),
         4.5},
        {"a marker row", dark.rows.marker, dark.background, 4.5},
        {"the keyboard's border", dark.focus, dark.background, 3.0},
        {"status panels", dark.panelText, dark.panelBackground, 7.0},
    };
    for (const auto &p : pairs) {
        EXPECT_GE(contrastRatio(p.text, p.on), p.least) << p.what;
    }
}

class ViewColoursWindowTest : public test::MonitorWindowsTest {
protected:
    static QColor background(TFormCom &form) {
        return FormComView(form).PanelIn->palette().color(QPalette::ToolTipBase);
    }
    static bool darkPanels(TFormCom &form) {
        return paletteIsDark(FormComView(form).StatusBar->palette());
    }
    // The desktop changes its scheme: Qt posts the news to the widgets.
    static void setDesktop(const QPalette &palette) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }
};

TEST_F(ViewColoursWindowTest, DarkIsRememberedSystemFollowsTheDesktopAndLightStaysLight) {
    const QPalette desktop = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
    ASSERT_FALSE(paletteIsDark(desktop));

    // System on a light desktop: the look as it always was.
    TFormCom &form = makeForm();
    EXPECT_TRUE(FormComView(form).MenuViewColoursSystem->isChecked());
    EXPECT_EQ(background(form), desktop.color(QPalette::ToolTipBase));
    EXPECT_EQ(FormComView(form).PanelIn->rowColours(), RowColours{});
    EXPECT_FALSE(darkPanels(form));

    FormComView(form).MenuViewColoursDark->trigger();
    EXPECT_TRUE(FormComView(form).MenuViewColoursDark->isChecked());
    EXPECT_FALSE(FormComView(form).MenuViewColoursSystem->isChecked());
    EXPECT_LT(background(form).lightness(), 64);
    EXPECT_TRUE(FormComView(form).PanelIn->rowColours().underlineTransmitted);
    EXPECT_TRUE(darkPanels(form));
    TFormCom &next = makeForm();
    EXPECT_EQ(next.colourChoice(), ColourChoice::Dark);
    EXPECT_LT(background(next).lightness(), 64);

    // System follows the desktop as its scheme changes, both ways.
    FormComView(form).MenuViewColoursSystem->trigger();
    EXPECT_EQ(forms::setting(forms::kColoursKey).toString(), QStringLiteral("system"));
    EXPECT_EQ(background(form), desktop.color(QPalette::ToolTipBase));
    setDesktop(darkDesktop());
    EXPECT_LT(background(form).lightness(), 64);
    EXPECT_TRUE(darkPanels(form));
    EXPECT_TRUE(FormComView(form).PanelIn->rowColours().underlineTransmitted);
    setDesktop(desktop);
    EXPECT_EQ(background(form), desktop.color(QPalette::ToolTipBase));
    EXPECT_EQ(FormComView(form).PanelIn->rowColours(), RowColours{});
    EXPECT_FALSE(darkPanels(form));

    // Light stays light on a dark desktop; Dark stays dark on a light one.
    FormComView(form).MenuViewColoursLight->trigger();
    setDesktop(darkDesktop());
    EXPECT_GT(background(form).lightness(), 192);
    EXPECT_FALSE(darkPanels(form));
    EXPECT_EQ(FormComView(form).PanelIn->rowColours().received, receivedTextColor());
    setDesktop(desktop);
    EXPECT_LT(background(next).lightness(), 64);
}

// What a reader who cannot tell the hues apart sees: where a cell has ink at all. The same byte
// received and transmitted must differ there in Light and Dark; System on a light desktop keeps
// today's look, where only the colour differs.
TEST_F(ViewColoursWindowTest, ReceivedAndTransmittedDifferByMoreThanHue) {
    TFormCom &form = makeForm();
    const std::uint8_t byte = 0x41;
    form.SerialThread().log().append(LogIn, &byte, 1);
    form.SerialThread().log().append(LogOut, &byte, 1);
    form.tick().run();
    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    // The ink of the two characters of hex cell k ("41"), one bit a pixel.
    auto shape = [&](int k) {
        QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
        FormComView(form).PaintIn->render(&image);
        const QColor bg = background(form);
        std::vector<bool> ink;
        for (int y = 0; y < rh; ++y) {
            for (int x = 3 * k * cw; x < (3 * k + 2) * cw; ++x) {
                ink.push_back(image.pixelColor(x, y) != bg);
            }
        }
        return ink;
    };
    const struct {
        QAction *choice;
        bool differ;
    } cases[] = {
        {FormComView(form).MenuViewColoursSystem, false},
        {FormComView(form).MenuViewColoursLight, true},
        {FormComView(form).MenuViewColoursDark, true},
    };
    for (const auto &c : cases) {
        c.choice->trigger();
        const std::vector<bool> received = shape(0);
        EXPECT_NE(std::count(received.begin(), received.end(), true), 0)
            << c.choice->text().toStdString();
        EXPECT_EQ(received != shape(1), c.differ) << c.choice->text().toStdString();
    }
}

} // namespace
} // namespace vexlor
