#pragma once
// The application's icon, drawn at start-up: a dark tile with a green and a red trace.

#include <QIcon>

namespace vexlor::forms {

QIcon applicationIcon();

} // namespace vexlor::forms
