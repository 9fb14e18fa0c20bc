#pragma once
// A fixture for tests of whole monitor windows: each test makes the windows it needs, 900 x 600
// and shown, with message boxes answered from a script; at the end every window still open is
// closed without asking about its capture (a test that wants the question asks for it itself).

#include "monitor/form_com.h"
#include "support/scripted_dialogs_qt.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vexlor::test {

class MonitorWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
    void TearDown() override {
        for (auto &form : forms_) {
            if (!form->isClosed()) {
                form->markCloseAnswered();
                form->close();
            }
        }
    }

    // A new window, shown and laid out; it lives until the fixture goes.
    TFormCom &makeForm() {
        forms_.push_back(std::make_unique<TFormCom>());
        forms_.back()->resize(900, 600);
        forms_.back()->show();
        QCoreApplication::processEvents();
        return *forms_.back();
    }

    ScriptedDialogs dialogs_;
    std::vector<std::unique_ptr<TFormCom>> forms_;
};

} // namespace vexlor::test
