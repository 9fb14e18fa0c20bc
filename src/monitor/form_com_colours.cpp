// The monitor window's colours: View > Colours (System, Light, Dark), remembered for the windows
// opened later, and System following the desktop when its palette changes (view_colours.h).

#include "monitor/form_com.h"

#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "monitor/log_view.h"
#include "monitor/view_colours.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>

namespace vexlor {

void TFormCom::composeColours() {
    MenuViewColours = MenuView->addMenu(QStringLiteral("&Colours"));
    auto *group = new QActionGroup(this);
    auto addChoice = [this, group](const QString &title, ColourChoice choice) {
        QAction *item = MenuViewColours->addAction(title);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, choice] {
            setColourChoice(choice);
            forms::storeSetting(
                forms::kColoursKey,
                QString::fromLatin1(colourChoiceName(choice).data(),
                                    static_cast<qsizetype>(colourChoiceName(choice).size())));
        });
        return item;
    };
    MenuViewColoursSystem = addChoice(QStringLiteral("&System"), ColourChoice::System);
    MenuViewColoursLight = addChoice(QStringLiteral("&Light"), ColourChoice::Light);
    MenuViewColoursDark = addChoice(QStringLiteral("&Dark"), ColourChoice::Dark);
    // The desktop changed its scheme (or this window's palette changed): System follows it, and
    // the others take the desktop's colours they keep (the window face, Light's background). Qt
    // posts the change: the log view hears of it at the next pass of the event loop.
    new PaletteWatch(PanelIn, [this] { showColours(); });
    const QByteArray stored = forms::setting(forms::kColoursKey).toString().toLatin1();
    setColourChoice(colourChoiceNamed(std::string_view(stored.constData(),
                                                       static_cast<std::size_t>(stored.size())))
                        .value_or(ColourChoice::System));
}

void TFormCom::setColourChoice(ColourChoice choice) {
    colourChoice_ = choice;
    MenuViewColoursSystem->setChecked(choice == ColourChoice::System);
    MenuViewColoursLight->setChecked(choice == ColourChoice::Light);
    MenuViewColoursDark->setChecked(choice == ColourChoice::Dark);
    showColours();
}

void TFormCom::showColours() {
    const QPalette desktop = QGuiApplication::palette();
    const ViewColours colours = viewColours(colourChoice_, desktop);
    // The window's face is the desktop's button colour, as it was made with.
    QPalette face = palette();
    face.setColor(QPalette::Window, desktop.color(QPalette::Button));
    setPalette(face);

    QPalette view = PanelIn->palette();
    view.setColor(QPalette::ToolTipBase, colours.background);
    view.setColor(QPalette::Highlight, colours.focus);
    PanelIn->setPalette(view);
    PanelIn->setRowColours(colours.rows);
    PanelIn->paintIn()->update();

    if (colours.panelBackground.isValid()) {
        QPalette panels = StatusBar->palette();
        panels.setColor(QPalette::Window, colours.panelBackground);
        panels.setColor(QPalette::WindowText, colours.panelText);
        StatusBar->setPalette(panels);
        StatusBar->setAutoFillBackground(true);
    } else {
        StatusBar->setPalette(QPalette()); // the window's, as it always was
        StatusBar->setAutoFillBackground(false);
    }
}

} // namespace vexlor
