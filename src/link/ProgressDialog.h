#pragma once
// Modal progress window of the firmware upgrade: one bar, 0 to 100.
#include <QDialog>

class QProgressBar;

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // Back to 0, value and bar.
    void resetProgress();
    // Adds `step` percent. A bar already at 100 closes the dialog (accept);
    // otherwise the bar shows the value, at most 100.
    void addProgress(double step);

    double progress() const { return m_progress; }
    int barValue() const;

private:
    double m_progress = 0.0;
    QProgressBar* m_bar = nullptr;
};
