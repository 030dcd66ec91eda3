// Compiled only by the CoreRejectsQtIncludes test, with the core's settings: it
// must fail, because the core is built without Qt on its include path.
#include <QString>

int QtIncludeProbe() { return QString("x").size(); }
