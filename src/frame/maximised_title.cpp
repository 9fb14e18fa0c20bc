#include "frame/maximised_title.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>

namespace vexlor {

namespace {

// Answers the one text the workspace asks for and leaves every other text alone (an empty
// answer means "not translated here").
class MaximisedTitle final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override {
        if (context != nullptr && sourceText != nullptr &&
            std::strcmp(context, "QMdiSubWindow") == 0 &&
            std::strcmp(sourceText, "%1 - [%2]") == 0) {
            return QStringLiteral("%1 \u2014 [%2]");
        }
        return {};
    }
};

} // namespace

void installMaximisedTitle() {
    static MaximisedTitle *installed = nullptr;
    if (installed == nullptr) {
        installed = new MaximisedTitle(QCoreApplication::instance());
        QCoreApplication::installTranslator(installed);
    }
}

} // namespace vexlor
