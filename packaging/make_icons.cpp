// Writes the application's icon for the desktop's icon theme: vexlor.svg and vexlor-<n>.png for
// every size given, into the folder given first. Run by the build; the drawing is the one the
// program shows in its windows.

#include "forms/app_icon.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons FOLDER SIZE...\n");
        return 2;
    }
    const QDir folder(QFile::decodeName(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make_icons: cannot create %s\n", argv[1]);
        return 1;
    }
    QFile svg(folder.filePath(QStringLiteral("vexlor.svg")));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(vexlor::forms::applicationIconSvg()) < 0 ||
        !svg.flush()) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString path = folder.filePath(QStringLiteral("vexlor-%1.png").arg(size));
        if (size <= 0 || !vexlor::forms::applicationIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
