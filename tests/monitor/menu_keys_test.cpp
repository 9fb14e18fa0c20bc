// The monitor window's menus as the keyboard reaches them: within one menu no two items answer
// to the same underlined letter (Alt+V then the letter would only cycle between them), and no
// two commands of the window share a shortcut (Qt runs neither of them and says it is
// ambiguous). Several features add items to the same two menus; this is where they meet.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "support/monitor_windows_qt.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vexlor {
namespace {

// The underlined letter of a caption (Qt's rule: the character after a single &), lower case;
// none: no letter.
QChar mnemonic(const QString &caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) {
            continue;
        }
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i; // "&&" is a plain ampersand
            continue;
        }
        return caption[i + 1].toLower();
    }
    return {};
}

// The two items of the original Action menu whose captions are fixed as they are ("&Clear log",
// "Send as AS&CII"): the one clash that is kept.
bool keptClash(const QString &a, const QString &b) {
    const std::set<QString> kept{QStringLiteral("&Clear log"), QStringLiteral("Send as AS&CII")};
    return kept.count(a) != 0 && kept.count(b) != 0;
}

// Every clash of underlined letters in menu and its submenus, as "menu: 'x' a / b".
void collectClashes(const QMenu &menu, std::vector<std::string> &clashes) {
    std::map<QChar, QString> seen;
    for (const QAction *item : menu.actions()) {
        if (item->isSeparator()) {
            continue;
        }
        const QChar letter = mnemonic(item->text());
        if (!letter.isNull()) {
            const auto [at, added] = seen.emplace(letter, item->text());
            if (!added && !keptClash(at->second, item->text())) {
                clashes.push_back(menu.title().toStdString() + ": '" +
                                  QString(letter).toStdString() + "' " + at->second.toStdString() +
                                  " / " + item->text().toStdString());
            }
        }
        if (item->menu() != nullptr) {
            collectClashes(*item->menu(), clashes);
        }
    }
}

class MenuKeysTest : public test::MonitorWindowsTest {};

TEST_F(MenuKeysTest, NoTwoItemsOfAMenuShareTheirUnderlinedLetter) {
    TFormCom &form = makeForm();
    // The sequence keys' items are made when a set is shown: fill the Decode As menu and the
    // Sequences menu as a user opening them would.
    for (QMenu *menu : {FormComView(form).MenuAction, FormComView(form).MenuView}) {
        for (QAction *item : menu->actions()) {
            if (item->menu() != nullptr) {
                emit item->menu()->aboutToShow();
            }
        }
    }
    std::vector<std::string> clashes;
    collectClashes(*FormComView(form).MenuAction, clashes);
    collectClashes(*FormComView(form).MenuView, clashes);
    for (const std::string &clash : clashes) {
        ADD_FAILURE() << clash;
    }
}

TEST_F(MenuKeysTest, NoTwoCommandsOfTheWindowShareAShortcut) {
    TFormCom &form = makeForm();
    std::map<QString, QString> owner; // shortcut -> the caption of the item that has it
    int shortcuts = 0;
    for (const QAction *item : form.findChildren<QAction *>()) {
        for (const QKeySequence &keys : item->shortcuts()) {
            ++shortcuts;
            const QString text = keys.toString();
            const auto [at, added] = owner.emplace(text, item->text());
            EXPECT_TRUE(added) << text.toStdString() << ": " << at->second.toStdString() << " / "
                               << item->text().toStdString();
        }
    }
    // The window's own keys were found at all (F2 to F11, End, Ctrl+B, Ctrl+F, ...).
    EXPECT_GE(shortcuts, 20);
}

} // namespace
} // namespace vexlor
