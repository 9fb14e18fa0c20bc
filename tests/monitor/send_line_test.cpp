// The send line over a pseudo-terminal: what the far end receives and what the log records for
// hex and ASCII input, long input in blocks, the history, the Enter and Escape keys, F8, the
// inactive session, a device that does not take the bytes, and sends ended by closing the
// window, Clear or the Active command while they wait for the queue (the port held off by XOFF,
// or by a far end that stopped reading).

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DialogCall;
using test::ScriptedDialogs;

constexpr int kWaitMs = 20000; // generous: a loaded machine, a sanitizer build
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
constexpr int kHandshakeXonXoff = 3; // "XON/XOFF" in ComboHS

// The data bytes of the log's entries with the given tag, in order.
Bytes logged(const TFormCom &form, std::uint8_t tag) {
    const LogView log = form.SerialThread().view();
    Bytes bytes;
    for (std::int32_t i = 0; i + 1 < log.length; i += 2) {
        if (log.data[i] == tag) {
            bytes.push_back(log.data[i + 1]);
        }
    }
    return bytes;
}

QStringList history(const TFormCom &form) {
    QStringList items;
    for (int i = 0; i < FormComView(form).EditSend->count(); ++i) {
        items << FormComView(form).EditSend->itemText(i);
    }
    return items;
}

Bytes bytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// A device on a pseudo-terminal as COM1 and a monitor window watching it.
struct Rig {
    test::PtyPair pty;
    test::ScopedComMapping com1{1, pty.devicePath()};
    std::unique_ptr<TFormCom> owned;
    TFormCom *form = nullptr;

    // Opens the window (unless one was placed in form already), makes it active on COM1 and
    // lets a tick enable the send line.
    void open(int handshake = 0) {
        if (form == nullptr) {
            owned = std::make_unique<TFormCom>();
            form = owned.get();
            form->show();
        }
        FormComView(*form).ComboHS->setCurrentIndex(handshake);
        FormComView(*form).ButtonActive->click();
        ASSERT_TRUE(form->SerialThread().active());
        form->tick().run();
        ASSERT_TRUE(FormComView(*form).EditSend->isEnabled());
    }

    void close() {
        if (owned && !owned->isClosed()) {
            owned->close();
        }
        owned.reset();
    }
    ~Rig() { close(); }

    void setMode(bool ascii) {
        (ascii ? FormComView(*form).ButtonSendASCII : FormComView(*form).ButtonSendHex)->click();
        ASSERT_EQ(FormComView(*form).ButtonSendASCII->downState(), ascii);
    }
    // Sends text as the user does. The blocks after the first go as the capture thread frees
    // its queue, handed over by the window's tick: unless told not to, wait for that here.
    void send(const QString &text, bool waitHandedOver = true) {
        FormComView(*form).EditSend->setEditText(text);
        FormComView(*form).ButtonSend->click();
        if (waitHandedOver) {
            EXPECT_TRUE(
                test::processEventsUntil([&] { return form->sendBytesWaiting() == 0; }, kWaitMs));
        }
    }
    Bytes receive(std::size_t count) { return pty.receive(count, kWaitMs); }
    bool waitLoggedOut(std::size_t count) {
        return test::processEventsUntil([&] { return logged(*form, LogOut).size() >= count; },
                                        kWaitMs);
    }

    // The device holds the monitored port off (XOFF; needs the XON/XOFF handshake): every write
    // to it waits and then gives up at its time-out, having written nothing. Returns once the
    // port has taken the XOFF, which the marker byte after it proves.
    void holdOff() {
        pty.send(Bytes{kXoff, 'M'});
        ASSERT_TRUE(
            test::processEventsUntil([&] { return logged(*form, LogIn) == Bytes{'M'}; }, kWaitMs));
    }

#ifndef _WIN32
    // The far end stops reading: the buffer toward it is filled to the brim through our own hold
    // on the near end, so the window's port finds no room for any byte. The kernel may still move
    // bytes on toward the far end after a write finds no room: the buffer counts as full once no
    // room has shown for a while.
    void fill() {
        const int fd = pty.nearFd();
        const int flags = ::fcntl(fd, F_GETFL);
        ASSERT_EQ(::fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
        const std::vector<std::uint8_t> block(4096, kFiller);
        std::size_t filled = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                FAIL() << "write: " << errno;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) {
                break;
            }
        }
        ::fcntl(fd, F_SETFL, flags);
        ASSERT_GT(filled, 0u);
        filled_ = filled;
    }
    // The far end reads again: what it gets is the filler (its port may have dropped part of it
    // at a purge), and nothing of what the window was asked to send.
    void readAgain() {
        const Bytes back = pty.receive(filled_, 3000);
        EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](std::uint8_t b) {
            return b == kFiller;
        })) << "a dropped byte came out";
    }
    static constexpr std::uint8_t kFiller = 'F';
    std::size_t filled_ = 0;
#endif
};

// Sends a key press and release to the line of EditSend.
void pressKey(TFormCom &form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              bool autoRepeat = false) {
    QLineEdit *edit = FormComView(form).EditSend->lineEdit();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
}

class SendLineTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
    ScriptedDialogs dialogs_;
};

TEST_F(SendLineTest, HexInputIsTokenisedAtSpacesAndRebuiltInUpperCase) {
    struct Case {
        const char *text;
        Bytes bytes;
        const char *shown;
    };
    const Case cases[] = {
        {"41 42 0d", {0x41, 0x42, 0x0D}, "41 42 0D"},
        {"1 2 3", {0x01, 0x02, 0x03}, "01 02 03"},
        {"41  42", {0x41, 0x00, 0x42}, "41 00 42"}, // two spaces: an empty token, the byte 0
        {"ZZ", {0x33}, "33"},                       // HexToInt gives 0x233
        {" \t 41 42 \r\n", {0x41, 0x42}, "41 42"},  // blanks at either end: no empty tokens
        {"ff Fe aB", {0xFF, 0xFE, 0xAB}, "FF FE AB"},
        {"141 FFF 12345678", {0x41, 0xFF, 0x78}, "41 FF 78"}, // only the last two digits count
        {"-1", {0xD1}, "D1"},                                 // HexToInt gives -47
        {"1G G", {0x10, 0x10}, "10 10"},
        {"41\t42", {0x42}, "42"}, // only the space separates: the tab is part of the token
    };
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    Bytes all;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        rig.send(QString::fromLatin1(c.text));
        EXPECT_EQ(rig.receive(c.bytes.size()), c.bytes);
        EXPECT_EQ(FormComView(*rig.form).EditSend->currentText(), QLatin1String(c.shown));
        EXPECT_EQ(FormComView(*rig.form).EditSend->itemText(0), QLatin1String(c.shown));
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_TRUE(rig.pty.receive(1, 300).empty()); // nothing more went out
    ASSERT_TRUE(rig.waitLoggedOut(all.size()));
    EXPECT_EQ(logged(*rig.form, LogOut), all);
    EXPECT_TRUE(logged(*rig.form, LogIn).empty());
}

TEST_F(SendLineTest, AsciiInputSendsEightBitCodesAndKeepsTheTextAsTyped) {
    struct Case {
        QString text;
        Bytes bytes;
    };
    const Case cases[] = {
        {QStringLiteral("  hello  "), bytesOf("hello")}, // trimmed, no line end added
        {QString::fromUtf8("\xC3\xA9\xC3\xBF\xC2\x80 x"), {0xE9, 0xFF, 0x80, 0x20, 'x'}},
        {QString::fromUtf8("\xC2\xA0"
                           "a\xC2\xA0"),
         {0xA0, 'a', 0xA0}}, // 160 is no blank
        {QString::fromUtf8("a\xE2\x82\xAC"
                           "b"),
         {'a', '?', 'b'}},                                    // the euro sign: no 8-bit code
        {QString::fromUtf8("\xF0\x9F\x98\x80!"), {'?', '!'}}, // two UTF-16 units, one "?"
        {QString::fromUtf8("41 42"), bytesOf("41 42")},
    };
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    rig.setMode(true);
    Bytes all;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        rig.send(c.text);
        EXPECT_EQ(rig.receive(c.bytes.size()), c.bytes);
        EXPECT_EQ(FormComView(*rig.form).EditSend->currentText(), c.text);
        EXPECT_EQ(FormComView(*rig.form).EditSend->itemText(0), c.text);
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_TRUE(rig.pty.receive(1, 300).empty());
    ASSERT_TRUE(rig.waitLoggedOut(all.size()));
    EXPECT_EQ(logged(*rig.form, LogOut), all);
}

TEST_F(SendLineTest, LongInputArrivesWholeAndInOrderAndIsLoggedAsSent) {
    // 1000 bytes: four hand-offs of at most 256 bytes. Every byte from 0x21 to 0xFF occurs,
    // in a sequence without a short period, so a lost, doubled or reordered block shows.
    QString text;
    Bytes expected;
    for (int i = 0; i < 1000; ++i) {
        const auto byte = static_cast<std::uint8_t>(0x21 + (i * 37 + i / 223) % 0xDF);
        text += QChar(byte);
        expected.push_back(byte);
    }
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    rig.setMode(true);
    rig.send(text);
    EXPECT_EQ(rig.receive(expected.size()), expected);
    ASSERT_TRUE(rig.waitLoggedOut(expected.size()));
    EXPECT_EQ(logged(*rig.form, LogOut), expected);
    EXPECT_EQ(history(*rig.form), QStringList{text});

    // The same as 1000 hex tokens.
    QString hex;
    for (std::uint8_t byte : expected) {
        hex += QStringLiteral("%1 ").arg(static_cast<uint>(byte), 2, 16, QLatin1Char('0'));
    }
    rig.setMode(false);
    rig.send(hex);
    EXPECT_EQ(rig.receive(expected.size()), expected);
    EXPECT_EQ(FormComView(*rig.form).EditSend->currentText(), hex.trimmed().toUpper());
}

TEST_F(SendLineTest, HistoryPutsTheNewestFirstWithoutExactDuplicates) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    rig.setMode(true);
    struct Step {
        bool ascii;
        const char *text;
        QStringList after;
    };
    const Step steps[] = {
        {true, "one", {"one"}},
        {true, "two", {"two", "one"}},
        {true, "one", {"one", "two"}},
        {true, "ONE", {"ONE", "one", "two"}}, // letter case makes another entry
        {true, " two ", {" two ", "ONE", "one", "two"}},
        {false, "0a", {"0A", " two ", "ONE", "one", "two"}},
        {false, "0A", {"0A", " two ", "ONE", "one", "two"}},
        {false, "00 0a", {"00 0A", "0A", " two ", "ONE", "one", "two"}},
        {true, "two", {"two", "00 0A", "0A", " two ", "ONE", "one"}},
        {true, "   ", {"two", "00 0A", "0A", " two ", "ONE", "one"}}, // nothing sent
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        rig.setMode(step.ascii);
        rig.send(QString::fromLatin1(step.text));
        EXPECT_EQ(history(*rig.form), step.after);
    }
    // The blank text stayed in the line and sent nothing: 22 bytes in all went out.
    EXPECT_EQ(FormComView(*rig.form).EditSend->currentText(), QStringLiteral("   "));
    Bytes expected = bytesOf("onetwooneONEtwo");
    expected.insert(expected.end(), {0x0A, 0x0A, 0x00, 0x0A, 't', 'w', 'o'});
    EXPECT_EQ(rig.receive(expected.size()), expected);
    EXPECT_TRUE(rig.pty.receive(1, 300).empty());
}

TEST_F(SendLineTest, EnterSendsAndEscapeClearsOnReleaseWhateverTheModifiers) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    TFormCom &form = *rig.form;
    QLineEdit *edit = FormComView(form).EditSend->lineEdit();

    edit->setText(QStringLiteral("41"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &press);
    EXPECT_TRUE(rig.pty.receive(1, 300).empty()); // the press sends nothing
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &release);
    EXPECT_EQ(rig.receive(1), Bytes{0x41});
    EXPECT_EQ(history(form), QStringList{"41"});

    pressKey(form, Qt::Key_Return, Qt::NoModifier, true); // a held key's repeat: nothing
    EXPECT_TRUE(rig.pty.receive(1, 300).empty());

    edit->setText(QStringLiteral("42 43"));
    pressKey(form, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(rig.receive(2), (Bytes{0x42, 0x43}));

    // The combo box does not swap the text for a history entry that differs in case.
    rig.setMode(true);
    rig.send(QStringLiteral("abc"));
    rig.send(QStringLiteral("xyz"));
    EXPECT_EQ(rig.receive(6), bytesOf("abcxyz"));
    edit->setText(QStringLiteral("ABC"));
    pressKey(form, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(rig.receive(3), bytesOf("ABC"));
    const QStringList sent{"ABC", "xyz", "abc", "42 43", "41"};
    EXPECT_EQ(history(form), sent);

    // Escape empties the line and keeps the history; other keys are not the send line's.
    edit->setText(QStringLiteral("pending"));
    pressKey(form, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_EQ(FormComView(form).EditSend->currentText(), QString());
    EXPECT_EQ(history(form), sent);
    EXPECT_FALSE(form.EditSendKeyUp(Qt::Key_A));
    EXPECT_TRUE(rig.pty.receive(1, 300).empty());
}

TEST_F(SendLineTest, EnterDataFocusesTheLineAndSelectsItsText) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    TFormCom &form = *rig.form;
    FormComView(form).EditSend->setEditText(QStringLiteral("41 42"));
    ASSERT_TRUE(FormComView(form).MenuActionEnterData->isEnabled());
    FormComView(form).MenuActionEnterData->trigger(); // F8
    QWidget *focus = form.focusWidget();
    EXPECT_TRUE(focus == FormComView(form).EditSend ||
                focus == FormComView(form).EditSend->lineEdit());
    EXPECT_EQ(FormComView(form).EditSend->lineEdit()->selectedText(), QStringLiteral("41 42"));
    EXPECT_EQ(FormComView(form).MenuActionEnterData->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(FormComView(form).MenuActionSend->shortcut(), QKeySequence(Qt::Key_F9));
}

TEST_F(SendLineTest, ModeFromTheMenuIsTheModeTheSendUses) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    TFormCom &form = *rig.form;
    FormComView(form).MenuActionSendASCII->trigger(); // F11
    EXPECT_TRUE(FormComView(form).MenuActionSendASCII->isChecked());
    FormComView(form).EditSend->setEditText(QStringLiteral("41"));
    FormComView(form).MenuActionSend->trigger(); // F9
    EXPECT_EQ(rig.receive(2), bytesOf("41"));
    FormComView(form).MenuActionSendHex->trigger(); // F10
    EXPECT_TRUE(FormComView(form).ButtonSendHex->downState());
    FormComView(form).MenuActionSend->trigger();
    // Behind the first send, it goes once the window's tick finds the queue free.
    ASSERT_TRUE(test::processEventsUntil([&] { return form.sendBytesWaiting() == 0; }, kWaitMs));
    EXPECT_EQ(rig.receive(1), Bytes{0x41});
}

TEST_F(SendLineTest, NothingIsSentWhileTheSessionIsInactive) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open());
    TFormCom &form = *rig.form;
    FormComView(form)
        .ButtonActive->click(); // inactive; no tick yet, so the controls are still enabled
    ASSERT_FALSE(form.SerialThread().active());
    ASSERT_TRUE(FormComView(form).ButtonSend->isEnabled());

    rig.send(QStringLiteral("41"));
    FormComView(form).EditSend->setEditText(QStringLiteral("42"));
    pressKey(form, Qt::Key_Return);
    form.ButtonSendClick();
    EXPECT_EQ(form.SerialThread().queuedSend().size(), 0u); // nothing queued for the next open
    EXPECT_TRUE(history(form).isEmpty());
    EXPECT_EQ(FormComView(form).EditSend->currentText(), QStringLiteral("42"));

    form.tick().run();
    EXPECT_FALSE(FormComView(form).ButtonSend->isEnabled());
    EXPECT_FALSE(FormComView(form).MenuActionSend->isEnabled());

    FormComView(form).ButtonActive->click(); // active again: nothing was left pending
    ASSERT_TRUE(form.SerialThread().active());
    EXPECT_TRUE(rig.pty.receive(1, 600).empty());
    EXPECT_TRUE(logged(form, LogOut).empty());
}

TEST_F(SendLineTest, DeviceThatTakesNothingTimesTheWriteOutAndTheWindowStaysResponsive) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open(kHandshakeXonXoff));
    TFormCom &form = *rig.form;
    rig.setMode(true);
    ASSERT_NO_FATAL_FAILURE(rig.holdOff());
    int ticks = 0;
    form.tick().setClock([&] {
        ++ticks;
        return forms::tickCount();
    });

    // The first send goes to the queue at once; its write then waits on the held-off port.
    rig.send(QString(256, QLatin1Char('A')));
    ASSERT_EQ(form.SerialThread().queuedSend().size(), 256u);
    // The second waits for the queue behind it, and the send returns at once: the window goes on
    // processing messages (the refresh tick goes on), and Enter pressed meanwhile queues its text
    // behind the second.
    const int ticksBefore = ticks;
    rig.setMode(false);
    rig.send(QStringLiteral("42"), false);
    EXPECT_EQ(form.sendBytesWaiting(), 1u);
    FormComView(form).EditSend->setEditText(QStringLiteral("44"));
    pressKey(form, Qt::Key_Return);
    EXPECT_EQ(form.sendBytesWaiting(), 2u);
    EXPECT_EQ(FormComView(form).EditSend->currentText(), QStringLiteral("44"));
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return form.SerialThread().sendQueueFree() && form.sendBytesWaiting() == 0; },
        kWaitMs));
    EXPECT_GT(ticks, ticksBefore);

    // Both writes gave up having written nothing: nothing is logged, and nothing comes out
    // once the device lets the port send again.
    EXPECT_TRUE(logged(form, LogOut).empty());
    EXPECT_EQ(history(form), (QStringList{"44", "42", QString(256, QLatin1Char('A'))}));
    rig.pty.send(Bytes{kXon});
    EXPECT_TRUE(rig.pty.receive(1, 600).empty());
    rig.send(QStringLiteral("43"));
    EXPECT_EQ(rig.receive(1), Bytes{0x43});
    ASSERT_TRUE(rig.waitLoggedOut(1));
    EXPECT_EQ(logged(form, LogOut), Bytes{0x43});
}

// A send waiting for the queue is ended by closing the window (directly or through its
// subwindow, which frees it), by Clear and by the Active command. Its later blocks never reach
// the queue, nothing waits for a capture loop that has gone, and no freed object is touched.
TEST_F(SendLineTest, ClosingClearingOrDeactivatingEndsAWaitingSend) {
    enum class Action { Close, CloseSubwindow, Clear, Deactivate };
    enum class HeldOff { Xoff, FarEndStopsReading };
    struct Case {
        const char *what;
        Action action;
    };
    const Case actions[] = {
        {"close the window", Action::Close},
        {"close the subwindow, which frees the window", Action::CloseSubwindow},
        {"Clear", Action::Clear},
        {"Active off", Action::Deactivate},
    };
    std::vector<HeldOff> holds{HeldOff::Xoff};
#ifndef _WIN32
    holds.push_back(HeldOff::FarEndStopsReading);
#endif
    std::vector<std::pair<HeldOff, Case>> cases;
    for (const HeldOff held : holds) {
        for (const Case &c : actions) {
            cases.emplace_back(held, c);
        }
    }
    for (const auto &entry : cases) {
        const HeldOff held = entry.first;
        const Case &c = entry.second;
        SCOPED_TRACE(held == HeldOff::Xoff ? "XOFF" : "the far end stops reading");
        SCOPED_TRACE(c.what);
        Rig rig;
        std::unique_ptr<QMdiArea> area;
        QPointer<QMdiSubWindow> sub;
        if (c.action == Action::CloseSubwindow) {
            area = std::make_unique<QMdiArea>();
            rig.form = new TFormCom;
            sub = area->addSubWindow(rig.form);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            area->show();
            sub->show();
        }
        ASSERT_NO_FATAL_FAILURE(rig.open(held == HeldOff::Xoff ? kHandshakeXonXoff : 0));
        const QPointer<TFormCom> form(rig.form);
        const TSerial *capture = &form->SerialThread();
        rig.setMode(true);
        if (held == HeldOff::Xoff) {
            ASSERT_NO_FATAL_FAILURE(rig.holdOff());
        } else {
#ifndef _WIN32
            ASSERT_NO_FATAL_FAILURE(rig.fill());
#endif
        }
        rig.send(QString(256, QLatin1Char('A'))); // in the queue, its write held off
        ASSERT_EQ(form->SerialThread().queuedSend().size(), 256u);

        // The action comes while the second send waits for the queue.
        bool acted = false;
        bool waitingWhenActed = false;
        QByteArray queueAtClear;
        dialogs_.onShow = [&](const DialogCall &call) {
            if (call.kind == DialogCall::Confirm) {
                queueAtClear =
                    QByteArray(reinterpret_cast<const char *>(form->SerialThread().sendData()), 4);
            }
        };
        if (c.action == Action::Clear) {
            dialogs_.answer(true);
        }
        QTimer::singleShot(0, form, [&] {
            acted = true;
            waitingWhenActed =
                form->sendBytesWaiting() > 0 && !form->SerialThread().queuedSend().empty();
            switch (c.action) {
            case Action::Close:
                form->close();
                break;
            case Action::CloseSubwindow:
                sub->close();
                break;
            case Action::Clear:
                FormComView(*form).ButtonClear->click();
                break;
            case Action::Deactivate:
                FormComView(*form).ButtonActive->click();
                break;
            }
        });
        rig.send(QString(300, QLatin1Char('B')), false);
        ASSERT_TRUE(test::processEventsUntil([&] { return acted; }));
        EXPECT_TRUE(waitingWhenActed);

        switch (c.action) {
        case Action::Close:
            EXPECT_TRUE(form->isClosed());
            EXPECT_TRUE(form->SerialThread().finished());
            EXPECT_EQ(form->SerialThread().queuedSend().size(), 0u);
            // No block of "B" was handed off.
            EXPECT_EQ(form->SerialThread().sendData()[0], 'A');
            break;
        case Action::CloseSubwindow:
            ASSERT_TRUE(test::processEventsUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return form.isNull();
            }));
            rig.form = nullptr;
            break;
        case Action::Clear:
            EXPECT_EQ(queueAtClear, QByteArray("AAAA"));
            EXPECT_EQ(&form->SerialThread(), capture);         // the same capture thread
            EXPECT_EQ(form->SerialThread().log().length(), 0); // with its log emptied
            EXPECT_TRUE(form->SerialThread().active());        // reopened, as it was active
            break;
        case Action::Deactivate:
            EXPECT_FALSE(form->SerialThread().active());
            EXPECT_EQ(form->SerialThread().queuedSend().size(), 0u);
            EXPECT_EQ(form->SerialThread().sendData()[0], 'A');
            break;
        }
        if (form) {
            EXPECT_EQ(form->sendBytesWaiting(), 0u);
            EXPECT_TRUE(logged(*form, LogOut).empty());
        }

        // The device lets the port send again (with the port open, so that the XON is taken as
        // such): none of the dropped bytes come out, and a window still open sends as before.
        if (c.action == Action::Deactivate) {
            FormComView(*form).ButtonActive->click();
            ASSERT_TRUE(form->SerialThread().active());
            form->tick().run();
        }
        if (held == HeldOff::Xoff) {
            rig.pty.send(Bytes{kXon});
        } else {
#ifndef _WIN32
            rig.readAgain();
#endif
        }
        EXPECT_TRUE(rig.pty.receive(1, 600).empty());
        if (c.action == Action::Clear || c.action == Action::Deactivate) {
            rig.setMode(false);
            rig.send(QStringLiteral("43"));
            EXPECT_EQ(rig.receive(1), Bytes{0x43});
            ASSERT_TRUE(rig.waitLoggedOut(1));
            EXPECT_EQ(logged(*form, LogOut), Bytes{0x43});
        }
        dialogs_.onShow = nullptr;
    }
}

} // namespace
} // namespace vexlor
