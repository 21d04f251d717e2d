/*
 * Takes over the static OperatorPrompts handlers for its own lifetime, so warnings land in a list
 * and the file dialog returns a preset path without waiting for a user.
 */
#pragma once
// Answers the device functions' warning boxes and file dialog in tests, and
// records what they showed.
#include <QList>
#include <QPair>
#include <QString>

#include "OperatorPrompts.h"

class PromptRecorder {
public:
    PromptRecorder()
    {
        OperatorPrompts::setWarningHandler([this](const QString& title, const QString& text) {
            boxes.append(qMakePair(title, text));
        });
        OperatorPrompts::setOpenFileHandler([this](const QString& caption, const QString& dir, const QString& filter) {
            lastCaption = caption;
            lastDirectory = dir;
            lastFilter = filter;
            return fileToChoose;
        });
    }
    ~PromptRecorder()
    {
        OperatorPrompts::setWarningHandler({});
        OperatorPrompts::setOpenFileHandler({});
    }
    // The handlers capture this, and a copy's destructor would clear them early.
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    QList<QPair<QString, QString>> boxes;
    // Empty stands for a cancelled dialog.
    QString fileToChoose;
    QString lastCaption, lastDirectory, lastFilter;
};
