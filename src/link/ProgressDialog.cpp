/*
 * Adds up fractional steps in a double and shows whole percents, so small steps are not lost.
 */
#include "ProgressDialog.h"

#include <QProgressBar>
#include <QVBoxLayout>

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    setWindowTitle(QStringLiteral("Progress"));
    setModal(true);
    resize(300, 80);
}

void ProgressDialog::resetProgress()
{
    m_progress = 0.0;
    m_bar->setValue(0);
}

void ProgressDialog::addProgress(double step)
{
    m_progress += step;
    // Tested before the bar is updated: two steps of 50 show 50 and 100, and only a third call
    // closes the dialog.
    if (m_bar->value() >= 100) {
        accept();
        return;
    }
    const int shown = m_progress >= 100.0 ? 100 : static_cast<int>(m_progress);
    m_bar->setValue(shown);
}

int ProgressDialog::barValue() const
{
    return m_bar->value();
}
