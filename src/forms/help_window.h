#pragma once
// The help window: the user guide (HTML pages in the guide's folder) in a text browser with
// Contents, Back and Forward. One help window per top-level window; a further help request
// reuses it, brings it to the front and turns it to the requested page.

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace vexlor::forms {

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    // Shows topic ("page.html#anchor", relative to folder) in owner's help window, made now if
    // owner's top-level window has none yet. With no owner the window stands on its own.
    static HelpWindow *showTopic(QWidget *owner, const QString &folder, const QString &topic);

    QTextBrowser *browser() const { return browser_; }
    // The page and anchor shown, as a file URL.
    QUrl source() const;

private:
    explicit HelpWindow(QWidget *parent);
    void open(const QString &folder, const QString &topic);
    void placeOver(const QWidget *top);
    void updateTitle();

    QTextBrowser *browser_ = nullptr;
    QToolButton *back_ = nullptr;
    QToolButton *forward_ = nullptr;
    QString folder_;
};

} // namespace vexlor::forms
