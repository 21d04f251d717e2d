#pragma once
// The blocking operator prompts of the device functions (warning boxes and the
// open-file dialog) go through these two calls, so that a headless caller can
// answer them. By default they show the real Qt dialogs.
#include <QString>
#include <functional>

namespace OperatorPrompts {

using WarningHandler = std::function<void(const QString& title, const QString& text)>;
using OpenFileHandler = std::function<QString(const QString& caption, const QString& directory,
                                              const QString& filter)>;

// A warning box with one OK button and no parent window. The text is always
// shown as plain text: it may come from the device.
void warning(const QString& title, const QString& text);

// The standard open-file dialog; an empty text when nothing was chosen.
QString openFileName(const QString& caption, const QString& directory, const QString& filter);

// Replace the prompts (an empty function restores the real dialogs).
void setWarningHandler(WarningHandler handler);
void setOpenFileHandler(OpenFileHandler handler);

} // namespace OperatorPrompts
