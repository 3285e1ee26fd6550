#include "ui/dialogs/HistoryProgressWidget.h"

#include <QProgressBar>
#include <QVBoxLayout>

HistoryProgressWidget::HistoryProgressWidget(QWidget* parent)
    : QWidget(parent)
    , progressBar(new QProgressBar(this))
{
    setWindowTitle(tr("Sync chat history"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progressBar);
}

void HistoryProgressWidget::setProgress(int maximum, int p)
{
    progressBar->setMaximum(maximum);
    progressBar->setValue(p);
}

void HistoryProgressWidget::setFinished()
{
    progressBar->setValue(progressBar->maximum());
}
