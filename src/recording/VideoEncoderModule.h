#pragma once
// Finds and loads the MP4 encoder module (see VideoEncoderApi.h).
#include <QString>
#include <QStringList>

#include "VideoEncoderApi.h"

namespace videomodule {

// The encoder's interface, the module loaded on the first call (from any
// thread) and kept for the life of the program. Null when the module cannot
// be found or loaded; `error` then says why.
const SonarVideoEncoderApi* encoderApi(QString* error = nullptr);

// Where the module is looked for, in this order: the installed library
// folder relative to the program, beside the program, and, for programs run
// from their build tree only, the build tree's library folder.
QStringList searchPaths();

} // namespace videomodule
