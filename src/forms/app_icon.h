#pragma once
// The application's icon: a dark tile with a green and a red square-wave trace (received above,
// transmitted below). Drawn from one description, both on screen and as the SVG the desktop's
// icon theme installs, so the two cannot differ.

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace vexlor::forms {

QIcon applicationIcon();
// The icon drawn at size × size pixels on a transparent background.
QImage applicationIconImage(int size);
// The same drawing as scalable vector graphics.
QByteArray applicationIconSvg();

} // namespace vexlor::forms
